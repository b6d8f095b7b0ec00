// Tool archives read once per process: an index of the members a whole
// reading of the archive would make visible, kept in a small cache keyed
// by the archive's identity on disk, and a reader that inflates one
// member at a time.
#ifndef ZARVEL_SCHEMES_ARCHIVE_INDEX_H_
#define ZARVEL_SCHEMES_ARCHIVE_INDEX_H_

#include <memory>
#include <string>
#include <vector>

#include "include/base/cef_basictypes.h"
#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"
#include "schemes/file_identity.h"
#include "schemes/zip_directory.h"

// Names are offsets into ArchiveIndex::names, for the reason given at
// ZipDirectoryEntry: an index is a handful of large buffers, which the
// allocator gives back to the system whole when the index goes.
struct IndexedMember {
  int64 ordinal = 0;     // place in the directory walk, from 0
  int64 size = 0;        // declared uncompressed size, never 0
  uint64 name_offset = 0;  // as the runtime's reader names it
  uint32 name_length = 0;
  bool located = false;  // |entry| says where the member lies; its name
                         // (as stored) is in ArchiveIndex::names too
  ZipDirectoryEntry entry;
};

struct ArchiveIndex {
  // The members named alike without regard to case, in archive order. A
  // whole reading keeps the first that reads intact, so later ones stand
  // in for a damaged first.
  struct Range {
    const IndexedMember* begin = nullptr;
    const IndexedMember* end = nullptr;
    bool empty() const { return begin == end; }
  };

  FileIdentity identity;
  int64 archive_size = 0;
  // Sorted by lower-cased name, then by ordinal.
  std::vector<IndexedMember> members;
  std::string names;
  size_t memory = 0;  // bytes held by the two buffers

  // The members named |member_path| without regard to case; empty if none.
  Range Find(const std::string& member_path) const;
  std::string Name(const IndexedMember& member) const;
  std::string StoredName(const IndexedMember& member) const;
};

// The index of the archive at |path|, from the cache while the archive on
// disk is the one it was read from, otherwise read afresh (blocking).
// Null when no regular file is there (a deleted archive is not found).
// A file that is no ZIP archive gets an index without members.
std::shared_ptr<const ArchiveIndex> GetArchiveIndex(const std::string& path);

// Drops the cached index of |path| (one found out of date).
void ForgetArchiveIndex(const std::string& path);

struct ArchiveIndexCacheStats {
  size_t archives = 0;
  size_t memory = 0;
  uint64 reads = 0;  // indexes read from disk since the process started
};
ArchiveIndexCacheStats GetArchiveIndexCacheStatsForTesting();

// Limits of the cache; the least recently used index goes first. An index
// larger than |max_memory| alone is used for its request and not kept.
void SetArchiveIndexCacheLimitsForTesting(size_t max_archives,
                                          size_t max_memory);
void ClearArchiveIndexCacheForTesting();

// Inflates one indexed member. Blocking; use from one thread at a time.
class ArchiveMemberReader {
 public:
  enum OpenResult { kOpened, kFailed, kArchiveChanged };

  ArchiveMemberReader();
  ~ArchiveMemberReader();

  OpenResult Open(const std::string& path,
                  const ArchiveIndex& index,
                  const IndexedMember& member);

  // Up to |size| bytes of the member; 0 after exactly its declared size;
  // -1 on a read error or when the member ends short. Never more than the
  // declared size: a member that inflates past it is cut there, and its
  // checksum then fails in Finish.
  int Read(void* buffer, size_t size);

  // After the last read: true when the declared size came out whole and
  // the checksum matched. Closes the reader.
  bool Finish();

  int64 size() const { return size_; }
  int64 delivered() const { return delivered_; }

 private:
  CefRefPtr<CefZipReader> reader_;
  int64 size_;
  int64 delivered_;
  bool failed_;

  ArchiveMemberReader(const ArchiveMemberReader&) = delete;
  ArchiveMemberReader& operator=(const ArchiveMemberReader&) = delete;
};

#endif  // ZARVEL_SCHEMES_ARCHIVE_INDEX_H_
