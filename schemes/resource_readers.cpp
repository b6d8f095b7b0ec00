#include "schemes/resource_readers.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "schemes/archive_index.h"
#include "schemes/client_routes.h"
#include "schemes/mime_types.h"
#include "schemes/real_path.h"

namespace {

using zarvel::kArchiveSuffix;
const size_t kArchiveSuffixLength = sizeof(kArchiveSuffix) - 1;
const size_t kReadChunkSize = 65536;

bool EndsWithArchiveSuffix(const std::string& path) {
  return path.size() >= kArchiveSuffixLength &&
         path.compare(path.size() - kArchiveSuffixLength, kArchiveSuffixLength,
                      kArchiveSuffix) == 0;
}

}  // namespace

PreparedMember::PreparedMember() {}
PreparedMember::~PreparedMember() {}

namespace {

// Reads the opened member whole; false if it is damaged.
bool ReadWhole(ArchiveMemberReader* reader, std::string* body) {
  std::string content;
  // The declared size is not trusted for the allocation.
  content.reserve(
      static_cast<size_t>(std::min<int64>(reader->size(), 1 << 20)));
  std::vector<char> chunk(std::min<int64>(reader->size(), kReadChunkSize));
  for (;;) {
    const int count = reader->Read(&chunk[0], chunk.size());
    if (count < 0)
      return false;
    if (count == 0)
      break;
    content.append(&chunk[0], static_cast<size_t>(count));
  }
  if (!reader->Finish())
    return false;
  body->swap(content);
  return true;
}

}  // namespace

bool PrepareArchiveMember(const std::string& archive_path,
                          const std::string& member_path,
                          int64 whole_limit,
                          PreparedMember* prepared) {
  // The router only ever hands over ".zarvel" names; checking again here
  // keeps this reader from opening anything else whoever calls it. An
  // embedded NUL would cut the name short when it reaches the file system.
  if (!EndsWithArchiveSuffix(archive_path) ||
      archive_path.find('\0') != std::string::npos || member_path.empty() ||
      member_path.find('\0') != std::string::npos) {
    return false;
  }
  // An archive replaced between its indexing and the member's opening is
  // indexed again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<const ArchiveIndex> index = GetArchiveIndex(archive_path);
    if (!index)
      return false;
    const ArchiveIndex::Range candidates = index->Find(member_path);
    if (candidates.empty())
      return false;
    bool changed = false;
    for (const IndexedMember* candidate = candidates.begin;
         candidate != candidates.end && !changed; ++candidate) {
      const IndexedMember& member = *candidate;
      std::unique_ptr<ArchiveMemberReader> reader(new ArchiveMemberReader());
      const ArchiveMemberReader::OpenResult opened =
          reader->Open(archive_path, *index, member);
      if (opened == ArchiveMemberReader::kArchiveChanged) {
        changed = true;
        break;
      }
      if (opened != ArchiveMemberReader::kOpened)
        continue;
      if (member.size > whole_limit) {
        prepared->size = member.size;
        prepared->reader = std::move(reader);
        return true;
      }
      std::string body;
      if (ReadWhole(reader.get(), &body)) {
        prepared->size = static_cast<int64>(body.size());
        prepared->body.swap(body);
        return true;
      }
      // Damaged: a whole reading leaves it out, and a later member of the
      // same name takes its place.
    }
    if (!changed)
      return false;
    ForgetArchiveIndex(archive_path);
  }
  return false;
}

bool ReadArchiveMemberForTesting(const std::string& archive_path,
                                 const std::string& member_path,
                                 std::string* body) {
  PreparedMember prepared;
  if (!PrepareArchiveMember(archive_path, member_path,
                            std::numeric_limits<int64>::max(), &prepared)) {
    return false;
  }
  body->swap(prepared.body);
  return true;
}

namespace {

// The whole file at |file_path| into |body|; see ReadInternalFile.
bool ReadWholeFile(const std::string& file_path, std::string* body) {
  if (file_path.empty() || file_path.find('\0') != std::string::npos)
    return false;

  FILE* file = fopen(file_path.c_str(), "rb");
  if (!file)
    return false;

  std::string content;
  std::vector<char> chunk(kReadChunkSize);
  bool first_read = true;
  for (;;) {
    const size_t count = fread(&chunk[0], 1, chunk.size(), file);
    if (count == 0) {
      // A folder opens on some systems but fails its first read: it is not
      // a file that can be served. An empty file ends without an error.
      if (first_read && ferror(file)) {
        fclose(file);
        return false;
      }
      break;
    }
    content.append(&chunk[0], count);
    first_read = false;
  }
  fclose(file);
  body->swap(content);
  return true;
}

}  // namespace

bool ReadInternalFile(const std::string& file_path,
                      std::string* mime_type,
                      std::string* body) {
  if (!ReadWholeFile(file_path, body))
    return false;
  *mime_type = MimeTypeForName(file_path);
  return true;
}

bool ReadInternalFileInside(const std::string& folder,
                            const std::string& file_path,
                            std::string* mime_type,
                            std::string* body) {
  std::string real_folder;
  std::string real_file;
  if (!zarvel::ResolveRealPath(folder, &real_folder) ||
      !zarvel::ResolveRealPath(file_path, &real_file) ||
      !zarvel::LiesBelow(real_folder, real_file) ||
      !ReadWholeFile(real_file, body))
    return false;
  *mime_type = MimeTypeForName(file_path);
  return true;
}
