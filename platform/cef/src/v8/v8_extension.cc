// The extensions registered with CefRegisterExtension(). The page engine
// reads them through the seam and installs each into every frame's context.
#include <mutex>
#include <vector>

#include "include/cef_v8.h"
#include "include/testing/cef_v8_testing.h"

namespace {

struct Registry {
  std::mutex lock;
  std::vector<cef_layer::testing::RegisteredExtension> extensions;
};

Registry& GetRegistry() {
  // Never destroyed: handlers must not be released during static teardown.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

bool CefRegisterExtension(const CefString& extension_name,
                          const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  // An extension needs a name and code; names are unique.
  if (extension_name.empty() || javascript_code.empty())
    return false;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (const auto& extension : registry.extensions) {
    if (extension.name == extension_name)
      return false;
  }
  cef_layer::testing::RegisteredExtension extension;
  extension.name = extension_name;
  extension.javascript_code = javascript_code;
  extension.handler = handler;
  registry.extensions.push_back(extension);
  return true;
}

namespace cef_layer {
namespace testing {

std::vector<RegisteredExtension> GetRegisteredExtensions() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.extensions;
}

void ClearRegisteredExtensions() {
  std::vector<RegisteredExtension> dropped;
  {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    dropped.swap(registry.extensions);
  }
}

}  // namespace testing
}  // namespace cef_layer
