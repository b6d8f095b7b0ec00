// Tool archives read once per process: an index of the members a whole
// reading of the archive would make visible, kept in a small cache keyed
// by the archive's identity on disk, and a reader that inflates one
// member at a time.
#ifndef ZARVEL_SCHEMES_ARCHIVE_INDEX_H_
#define ZARVEL_SCHEMES_ARCHIVE_INDEX_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/base/cef_basictypes.h"
#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"
#include "schemes/file_identity.h"
#include "schemes/zip_directory.h"

struct IndexedMember {
  int64 ordinal = 0;     // place in the directory walk, from 0
  int64 size = 0;        // declared uncompressed size, never 0
  std::string name;      // as the runtime's reader names it
  bool located = false;  // |entry| says where the member lies
  ZipDirectoryEntry entry;
};

struct ArchiveIndex {
  FileIdentity identity;
  int64 archive_size = 0;
  // Lower-cased name -> the members of that name in archive order. A
  // whole reading keeps the first that reads intact, so later ones stand
  // in for a damaged first.
  std::map<std::string, std::vector<IndexedMember>> members;
  size_t memory = 0;  // approximate bytes held

  // The members named |member_path| without regard to case, or null.
  const std::vector<IndexedMember>* Find(const std::string& member_path) const;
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
ArchiveIndexCacheStats GetArchiveIndexCacheStats();

// Limits of the cache; the least recently used index goes first. An index
// larger than |max_memory| alone is used for its request and not kept.
void SetArchiveIndexCacheLimits(size_t max_archives, size_t max_memory);
void ClearArchiveIndexCache();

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
