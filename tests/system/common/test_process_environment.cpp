// common/process_environment.h: reading and writing the process's
// environment variables as CEF strings.
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/process_environment.h"
#include "include/internal/cef_string.h"
#include "support/scoped_env.h"

namespace {

using zarvel_test::ScopedEnv;

// The fixture of the application's policy tests, where this test began.
class PolicyTest : public ::testing::Test {};

TEST_F(PolicyTest, EnvironmentSeamReadsAndWritesVariables) {
  const char kName[] = "CEF_ZARVEL_TEST_VARIABLE";
  ScopedEnv variable(kName, nullptr);
  // The old content shows that a failed read also clears the output instead of leaving it as it
  // was.
  CefString value("stale");
  EXPECT_FALSE(zarvel::ReadEnvironmentVariable(kName, &value));
  EXPECT_TRUE(value.empty());

  const CefString written("a b \xC3\xA9");
  EXPECT_TRUE(zarvel::WriteEnvironmentVariableForTesting(kName, &written));
  // getenv shows that the write reached the real process environment, as UTF-8 bytes.
  EXPECT_STREQ(std::getenv(kName), "a b \xC3\xA9");
  ASSERT_TRUE(zarvel::ReadEnvironmentVariable(kName, &value));
  EXPECT_EQ(value.ToString(), "a b \xC3\xA9");

  // A pointer to an empty string sets the variable to nothing, while a null pointer, further down,
  // removes it. The read's return value is what tells the two apart, as the text is empty in both
  // cases.
  const CefString empty;
  EXPECT_TRUE(zarvel::WriteEnvironmentVariableForTesting(kName, &empty));
  EXPECT_TRUE(zarvel::ReadEnvironmentVariable(kName, &value));  // set, empty
  EXPECT_TRUE(value.empty());

  EXPECT_TRUE(zarvel::WriteEnvironmentVariableForTesting(kName, nullptr));
  EXPECT_EQ(std::getenv(kName), nullptr);
  EXPECT_TRUE(
      zarvel::WriteEnvironmentVariableForTesting(kName, nullptr));  // again

  // A null or empty name, or a null output, is answered with false and not a crash.
  EXPECT_FALSE(zarvel::ReadEnvironmentVariable(nullptr, &value));
  EXPECT_FALSE(zarvel::ReadEnvironmentVariable("", &value));
  EXPECT_FALSE(zarvel::ReadEnvironmentVariable(kName, nullptr));
  EXPECT_FALSE(zarvel::WriteEnvironmentVariableForTesting("", &written));
}

}  // namespace
