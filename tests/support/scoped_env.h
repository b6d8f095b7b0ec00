// An environment variable set or removed for one test, restored after.
#ifndef ZARVEL_TESTS_SUPPORT_SCOPED_ENV_H_
#define ZARVEL_TESTS_SUPPORT_SCOPED_ENV_H_

#include <cstdlib>
#include <string>

namespace zarvel_test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }

  void Set(const char* value) {
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace zarvel_test

#endif  // ZARVEL_TESTS_SUPPORT_SCOPED_ENV_H_
