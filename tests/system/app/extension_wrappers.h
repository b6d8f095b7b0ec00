// Reads the page's wrappers back out of an extension's script text, so
// tests can check and call them without a JavaScript engine.
#ifndef ZARVEL_TESTS_SYSTEM_APP_EXTENSION_WRAPPERS_H_
#define ZARVEL_TESTS_SYSTEM_APP_EXTENSION_WRAPPERS_H_

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace app_test {

struct Wrapper {
  std::vector<std::string> parameters;
  std::string native_name;
  std::vector<std::string> forwarded;  // argument expressions
};

inline std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  std::stringstream stream(text);
  std::string name;
  while (std::getline(stream, name, ',')) {
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    if (first != std::string::npos)
      names.push_back(name.substr(first, last - first + 1));
  }
  return names;
}

inline std::map<std::string, Wrapper> ReadWrappers(const std::string& code) {
  const std::regex pattern(
      R"(maya\.(\w+) = function\(([^)]*)\) \{ *native function (\w+)\(\); *)"
      R"(return (\w+)\(([^)]*)\); *\};)");
  std::map<std::string, Wrapper> wrappers;
  for (std::sregex_iterator it(code.begin(), code.end(), pattern), end;
       it != end; ++it) {
    const std::smatch& match = *it;
    Wrapper wrapper;
    wrapper.parameters = SplitNames(match[2]);
    wrapper.native_name = match[3];
    // The wrapper calls the native function it declares.
    EXPECT_EQ(match[3].str(), match[4].str());
    wrapper.forwarded = SplitNames(match[5]);
    wrappers[match[1]] = wrapper;
  }
  return wrappers;
}

}  // namespace app_test

#endif  // ZARVEL_TESTS_SYSTEM_APP_EXTENSION_WRAPPERS_H_
