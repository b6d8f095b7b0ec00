#include "schemes/internal_folder.h"

#include <string.h>

#include <mutex>

#include "common/process_environment.h"

namespace zarvel {

const char kInternalFolderVariable[] = "CEF_ZARVEL_INTERNAL";

namespace {

std::string ReadFromEnvironment() {
  std::string folder;
  ReadNarrowEnvironmentVariable(kInternalFolderVariable, &folder);
  return folder;
}

#if !defined(OS_WIN)
struct KeptSetting {
  std::mutex mutex;
  std::string folder;
};

KeptSetting& Kept() {
  // Never destroyed: requests may still be served while the process exits.
  static KeptSetting* kept = new KeptSetting();
  return *kept;
}
#endif

}  // namespace

#if defined(OS_WIN)

std::string InternalFolderSetting() {
  return ReadFromEnvironment();
}

void LoadInternalFolderSetting() {}

void NoteEnvironmentWrite(const char* name, const char* value) {}

#else

std::string InternalFolderSetting() {
  KeptSetting& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  return kept.folder;
}

void LoadInternalFolderSetting() {
  std::string folder = ReadFromEnvironment();
  KeptSetting& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.folder.swap(folder);
}

void NoteEnvironmentWrite(const char* name, const char* value) {
  if (!name || strcmp(name, kInternalFolderVariable) != 0)
    return;
  KeptSetting& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  // An empty value reads as unset, as from the environment.
  kept.folder = value ? value : "";
}

#endif

}  // namespace zarvel
