// schemes/real_path.h: when a resolved path lies inside a folder.
#include <gtest/gtest.h>

#include <string>

#include "schemes/real_path.h"

namespace {

// Checks LiesBelow on pairs of folder and path given as plain text. A shared prefix is not enough:
// /resource/a begins with /res but lies outside it, and the folder itself, with or without a final
// slash, is not below itself.
TEST(RealPath, BelowMeansStrictlyInsideTheFolder) {
  const struct {
    const char* folder;
    const char* path;
    bool below;
  } rows[] = {
      {"/res", "/res/a", true},         {"/res", "/res/a/b", true},
      {"/res", "/res", false},          {"/res", "/resource/a", false},
      {"/res", "/re", false},           {"/res/", "/res/a", true},
      {"/", "/etc/passwd", true},       {"/res", "/other/res/a", false},
      {"/res", "/res/", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.folder) + " " + row.path);
    EXPECT_EQ(zarvel::LiesBelow(row.folder, row.path), row.below);
  }
}

}  // namespace
