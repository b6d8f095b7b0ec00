// schemes/file_identity.h on its own: which paths have an identity, what it
// is made of, and that every kind of change to a file changes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "schemes/file_identity.h"
#include "test_schemes_fixtures.h"

namespace {

using namespace zarvel_scheme_tests;

// Writes real files into a temporary folder, reads a FileIdentity from each by path, and compares
// the result with stat or with an identity read earlier. One test pins the value of the fields,
// one lists paths that must yield no identity, one alters a file between two reads, and the last
// compares identities built in memory without touching the disk. SetModified gives the tests a
// known modification time. Its ASSERT ends this helper alone, so a caller goes on after a failure
// that gtest has already recorded.
void SetModified(const fs::path& path, time_t seconds, long nanoseconds) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value. The status change time cannot be chosen this way: the kernel moves it to the present on
  // such a call.
  const struct timespec times[2] = {{seconds, nanoseconds},
                                    {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FileIdentity, ARegularFileIsKnownBySizeTimesDeviceAndInode) {
  TempDir dir;
  const fs::path file = dir.path() / "Tool.zarvel";
  WriteBytes(file, PatternBytes(1234));
  SetModified(file, 1500000000, 123456789);
  FileIdentity identity;
  ASSERT_TRUE(ReadFileIdentity(file.string(), &identity));
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The size comes from the 1234 bytes written; the time below is 1500000000 s * 1000000000 +
  // 123456789 ns in one signed 64-bit number.
  EXPECT_EQ(identity.size, 1234u);
  // Full resolution: nanoseconds, not seconds.
  EXPECT_EQ(identity.modified, 1500000000123456789ll);
  EXPECT_EQ(identity.device, static_cast<uint64>(info.st_dev));
  EXPECT_EQ(identity.file_id, static_cast<uint64>(info.st_ino));
  // The kernel sets this time, so the test can only ask that it was filled in.
  EXPECT_NE(identity.changed, 0);

  // A link is followed to the file it names.
  fs::create_symlink(file, dir.path() / "link.zarvel");
  FileIdentity through_link;
  ASSERT_TRUE(
      ReadFileIdentity((dir.path() / "link.zarvel").string(), &through_link));
  EXPECT_EQ(through_link, identity);
}

TEST(FileIdentity, OnlyRegularFilesHaveOne) {
  TempDir dir;
  fs::create_directories(dir.path() / "folder.zarvel");
  fs::create_symlink(dir.path() / "folder.zarvel", dir.path() / "to_folder");
  WriteBytes(dir.path() / "real", "x");
  // The last row needs the explicit length 2, or the string would end at the NUL. A reader that
  // passed the path on as a C string would see only "real", which is a regular file, and wrongly
  // succeed.
  const struct {
    const char* what;
    std::string path;
  } rows[] = {
      {"empty path", ""},
      {"missing", (dir.path() / "missing.zarvel").string()},
      {"folder", (dir.path() / "folder.zarvel").string()},
      {"link to a folder", (dir.path() / "to_folder").string()},
      {"embedded NUL", (dir.path() / "real").string() + std::string("\0x", 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FileIdentity identity;
    EXPECT_FALSE(ReadFileIdentity(row.path, &identity));
  }
}

TEST(FileIdentity, EveryKindOfChangeChangesIt) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool differs;
  };
  const std::string content = PatternBytes(100);
  // The "nothing" row is the control: it shows that neither the wait nor a second read alters an
  // identity by itself.
  const Row rows[] = {
      {"nothing", [](const fs::path&) {}, false},
      {"a byte appended",
       [&](const fs::path& file) { WriteBytes(file, content + "!"); }, true},
      {"the modification time set back",
       [](const fs::path& file) { SetModified(file, 1000000000, 0); }, true},
      // Same size, same modification time: only the status change moves.
      {"rewritten in place, its time restored",
       [&](const fs::path& file) {
         // The old time has to be read before WriteBytes, which moves it.
         struct stat info;
         ASSERT_EQ(stat(file.c_str(), &info), 0);
         WriteBytes(file, PatternBytes(100, 2));
         SetModified(file, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
       },
       true},
      // Same bytes and time under a new inode, as an editor's save does.
      {"replaced by a copy",
       [&](const fs::path& file) {
         struct stat info;
         ASSERT_EQ(stat(file.c_str(), &info), 0);
         // The copy exists beside the original until the rename, so the two cannot share an inode
         // number.
         const fs::path copy = file.string() + ".new";
         WriteBytes(copy, content);
         SetModified(copy, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
         fs::rename(copy, file);
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path file = dir.path() / "Tool.zarvel";
    WriteBytes(file, content);
    FileIdentity before;
    ASSERT_TRUE(ReadFileIdentity(file.string(), &before));
    // Past the file system clock's granularity.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    row.change(file);
    FileIdentity after;
    ASSERT_TRUE(ReadFileIdentity(file.string(), &after));
    // Both operators are checked, so that they cannot drift apart.
    EXPECT_EQ(after != before, row.differs);
    EXPECT_EQ(after == before, !row.differs);
  }
}

TEST(FileIdentity, EachFieldAloneMakesIdentitiesDiffer) {
  const std::function<void(FileIdentity*)> changes[] = {
      [](FileIdentity* id) { ++id->size; },
      [](FileIdentity* id) { ++id->modified; },
      [](FileIdentity* id) { ++id->changed; },
      [](FileIdentity* id) { ++id->device; },
      [](FileIdentity* id) { ++id->file_id; },
  };
  // Each pass copies this base and raises one field by one, so a field left out of the comparison
  // fails at its own index.
  FileIdentity base;
  base.size = 10;
  base.modified = 20;
  base.changed = 30;
  base.device = 40;
  base.file_id = 50;
  for (size_t i = 0; i < sizeof(changes) / sizeof(changes[0]); ++i) {
    SCOPED_TRACE(i);
    FileIdentity other = base;
    EXPECT_TRUE(other == base);
    changes[i](&other);
    EXPECT_FALSE(other == base);
    EXPECT_TRUE(other != base);
  }
}

}  // namespace
