// schemes/internal_folder.h: the internal folder's setting, kept apart
// from the environment that requests must not read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "schemes/internal_folder.h"

namespace {

// Loading reads the environment itself, whoever wrote it.
TEST(FolderSetting, LoadingReadsTheEnvironment) {
  const struct {
    const char* value;  // null: unset
    const char* expected;
  } rows[] = {{nullptr, ""}, {"", ""}, {"D:/res", "D:/res"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    zarvel::NoteEnvironmentWrite("CEF_ZARVEL_INTERNAL", "stale");
    if (row.value)
      setenv("CEF_ZARVEL_INTERNAL", row.value, 1);
    else
      unsetenv("CEF_ZARVEL_INTERNAL");
    zarvel::LoadInternalFolderSetting();
    EXPECT_EQ(zarvel::InternalFolderSetting(), row.expected);
  }
  unsetenv("CEF_ZARVEL_INTERNAL");
  zarvel::LoadInternalFolderSetting();
}

}  // namespace
