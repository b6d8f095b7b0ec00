#include "schemes/archive_index.h"

#include <stdio.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/ascii.h"
#include "common/host_thread.h"

namespace {

int64 StreamSize(CefRefPtr<CefStreamReader> stream) {
  if (stream->Seek(0, SEEK_END) != 0)
    return -1;
  const int64 size = stream->Tell();
  if (stream->Seek(0, SEEK_SET) != 0)
    return -1;
  return size;
}

// Orders names byte by byte with A-Z folded: the map key the runtime's
// reader uses, without making a lower-cased copy of every name.
int CompareFolded(const char* a, size_t a_length, const char* b,
                  size_t b_length) {
  const size_t common = std::min(a_length, b_length);
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(zarvel::AsciiToLower(a[i]));
    const unsigned char y = static_cast<unsigned char>(zarvel::AsciiToLower(b[i]));
    if (x != y)
      return x < y ? -1 : 1;
  }
  return a_length == b_length ? 0 : (a_length < b_length ? -1 : 1);
}

// Appends |text| to the index's names; where it starts.
uint64 AppendName(ArchiveIndex* index, const std::string& text) {
  const uint64 offset = index->names.size();
  index->names += text;
  return offset;
}

void AddMember(ArchiveIndex* index,
               IndexedMember member,
               const std::string& name) {
  member.name_offset = AppendName(index, name);
  member.name_length = static_cast<uint32>(name.size());
  index->members.push_back(member);
}

// Sorts the members for Find and gives back what the buffers do not use.
void Seal(ArchiveIndex* index) {
  const std::string& names = index->names;
  std::sort(index->members.begin(), index->members.end(),
            [&names](const IndexedMember& a, const IndexedMember& b) {
              const int order = CompareFolded(
                  names.data() + a.name_offset, a.name_length,
                  names.data() + b.name_offset, b.name_length);
              return order != 0 ? order < 0 : a.ordinal < b.ordinal;
            });
  index->members.shrink_to_fit();
  index->names.shrink_to_fit();
  index->memory = index->members.capacity() * sizeof(IndexedMember) +
                  index->names.capacity() + sizeof(ArchiveIndex);
}

// Decides as a whole reading of the archive does: entries of size zero are
// skipped, and of names differing only in case the first comes first
// (later ones stay, in order, for a damaged first). An entry that cannot be
// opened without a password, or that claims more than the archive can
// hold, is left out on its own: the entries after it stay visible.
std::shared_ptr<ArchiveIndex> ReadIndex(const std::string& path) {
  CefRefPtr<CefStreamReader> stream =
      CefStreamReader::CreateForFile(CefString(path));
  if (!stream)
    return nullptr;
  std::shared_ptr<ArchiveIndex> index = std::make_shared<ArchiveIndex>();
  index->archive_size = StreamSize(stream);
  if (index->archive_size <= 0) {
    Seal(index.get());
    return index;
  }
  ZipDirectory directory;
  ReadZipDirectory(stream, index->archive_size, &directory);
  CefRefPtr<CefZipReader> reader;
  if (stream->Seek(0, SEEK_SET) == 0)
    reader = CefZipReader::Create(stream);
  if (!reader) {
    // The runtime's reader sees no archive: nothing visible.
    Seal(index.get());
    return index;
  }
  if (!directory.entries.empty() && reader->MoveToFirstFile() &&
      reader->GetFileName().ToString() ==
          CefString(directory.Name(directory.entries[0])).ToString()) {
    // The directory read agrees with the runtime's reader: decide from it,
    // without walking the archive entry by entry through the reader.
    reader->Close();
    index->members.reserve(directory.entries.size());
    index->names.reserve(directory.names.size());
    for (size_t i = 0; i < directory.entries.size(); ++i) {
      const ZipDirectoryEntry& entry = directory.entries[i];
      if (entry.uncompressed_size == 0 || !entry.opens)
        continue;  // folders, empty files, and entries that cannot be served
      const std::string stored = directory.Name(entry);
      // The runtime's reader names members through its own text type.
      const std::string name = CefString(stored).ToString();
      IndexedMember member;
      member.ordinal = static_cast<int64>(i);
      member.size = static_cast<int64>(entry.uncompressed_size);
      member.located = true;
      member.entry = entry;
      member.entry.name_offset = AppendName(index.get(), stored);
      if (name == stored) {  // valid UTF-8: one copy serves as both
        member.name_offset = member.entry.name_offset;
        member.name_length = member.entry.name_length;
        index->members.push_back(member);
      } else {
        AddMember(index.get(), member, name);
      }
    }
    Seal(index.get());
    return index;
  }
  // Otherwise walk with the runtime's reader, member by member.
  int64 ordinal = 0;
  if (reader->MoveToFirstFile()) {
    do {
      const int64 size = reader->GetFileSize();
      if (size <= 0)
        continue;  // folders and empty files
      // The reader tells no compressed size; no member can inflate to more
      // than the whole archive could.
      if (static_cast<uint64>(size) / kMaxDeflateRatio >
          static_cast<uint64>(index->archive_size))
        continue;
      if (!reader->OpenFile(CefString()))
        continue;  // encrypted or unreadable: left out alone
      reader->CloseFile();
      IndexedMember member;
      member.ordinal = ordinal;
      member.size = size;
      AddMember(index.get(), member, reader->GetFileName().ToString());
    } while (++ordinal, reader->MoveToNextFile());
  }
  reader->Close();
  Seal(index.get());
  return index;
}

class IndexCache {
 public:
  static IndexCache& Get() {
    // Never destroyed: requests may still run while the process exits.
    static IndexCache* cache = new IndexCache();
    return *cache;
  }

  std::shared_ptr<const ArchiveIndex> Find(const std::string& path,
                                           const FileIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(path);
    if (it == slots_.end())
      return nullptr;
    if (it->second.index->identity != identity) {
      EraseLocked(it);
      return nullptr;
    }
    order_.splice(order_.begin(), order_, it->second.order);
    return it->second.index;
  }

  void Insert(const std::string& path,
              std::shared_ptr<const ArchiveIndex> index) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reads_;
    auto it = slots_.find(path);
    if (it != slots_.end())
      EraseLocked(it);
    if (index->memory > max_memory_ || max_archives_ == 0)
      return;
    order_.push_front(path);
    Slot slot;
    slot.index = std::move(index);
    slot.order = order_.begin();
    memory_ += slot.index->memory;
    slots_.emplace(path, std::move(slot));
    EvictLocked();
  }

  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(path);
    if (it != slots_.end())
      EraseLocked(it);
  }

  void SetLimits(size_t max_archives, size_t max_memory) {
    std::lock_guard<std::mutex> lock(mutex_);
    max_archives_ = max_archives;
    max_memory_ = max_memory;
    EvictLocked();
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.clear();
    order_.clear();
    memory_ = 0;
  }

  ArchiveIndexCacheStats Stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    ArchiveIndexCacheStats stats;
    stats.archives = slots_.size();
    stats.memory = memory_;
    stats.reads = reads_;
    return stats;
  }

 private:
  struct Slot {
    std::shared_ptr<const ArchiveIndex> index;
    std::list<std::string>::iterator order;
  };
  typedef std::unordered_map<std::string, Slot> SlotMap;

  void EraseLocked(SlotMap::iterator it) {
    // An underflow would leave the cache evicting everything from then on.
    ZARVEL_DCHECK(memory_ >= it->second.index->memory);
    memory_ -= it->second.index->memory;
    order_.erase(it->second.order);
    slots_.erase(it);
  }

  void EvictLocked() {
    while (!order_.empty() &&
           (slots_.size() > max_archives_ || memory_ > max_memory_)) {
      EraseLocked(slots_.find(order_.back()));
    }
  }

  std::mutex mutex_;
  SlotMap slots_;
  std::list<std::string> order_;  // most recently used first
  size_t memory_ = 0;
  size_t max_archives_ = 32;
  size_t max_memory_ = 32u << 20;
  uint64 reads_ = 0;
};

}  // namespace

ArchiveIndex::Range ArchiveIndex::Find(const std::string& member_path) const {
  // Orders a member against the name asked for, either way round.
  struct Folded {
    const std::string& names;
    bool operator()(const IndexedMember& member, const std::string& name) const {
      return CompareFolded(names.data() + member.name_offset,
                           member.name_length, name.data(), name.size()) < 0;
    }
    bool operator()(const std::string& name, const IndexedMember& member) const {
      return CompareFolded(name.data(), name.size(),
                           names.data() + member.name_offset,
                           member.name_length) < 0;
    }
  };
  const auto found = std::equal_range(members.begin(), members.end(),
                                      member_path, Folded{names});
  Range range;
  if (found.first != found.second) {
    range.begin = &*found.first;
    range.end = range.begin + (found.second - found.first);
  }
  return range;
}

std::string ArchiveIndex::Name(const IndexedMember& member) const {
  return names.substr(static_cast<size_t>(member.name_offset),
                      member.name_length);
}

std::string ArchiveIndex::StoredName(const IndexedMember& member) const {
  return names.substr(static_cast<size_t>(member.entry.name_offset),
                      member.entry.name_length);
}

std::shared_ptr<const ArchiveIndex> GetArchiveIndex(const std::string& path) {
  // A file replaced while it is read is read again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FileIdentity before;
    if (!ReadFileIdentity(path, &before)) {
      IndexCache::Get().Forget(path);
      return nullptr;
    }
    std::shared_ptr<const ArchiveIndex> cached =
        IndexCache::Get().Find(path, before);
    if (cached)
      return cached;
    std::shared_ptr<ArchiveIndex> index = ReadIndex(path);
    FileIdentity after;
    if (!index || !ReadFileIdentity(path, &after))
      return nullptr;
    if (after != before)
      continue;
    index->identity = before;
    IndexCache::Get().Insert(path, index);
    return index;
  }
  return nullptr;
}

void ForgetArchiveIndex(const std::string& path) {
  IndexCache::Get().Forget(path);
}

ArchiveIndexCacheStats GetArchiveIndexCacheStatsForTesting() {
  return IndexCache::Get().Stats();
}

void SetArchiveIndexCacheLimitsForTesting(size_t max_archives,
                                          size_t max_memory) {
  IndexCache::Get().SetLimits(max_archives, max_memory);
}

void ClearArchiveIndexCacheForTesting() {
  IndexCache::Get().Clear();
}

ArchiveMemberReader::ArchiveMemberReader()
    : size_(0), delivered_(0), failed_(false) {}

ArchiveMemberReader::~ArchiveMemberReader() {
  if (reader_)
    reader_->Close();
}

ArchiveMemberReader::OpenResult ArchiveMemberReader::Open(
    const std::string& path,
    const ArchiveIndex& index,
    const IndexedMember& member) {
  CefRefPtr<CefStreamReader> stream =
      CefStreamReader::CreateForFile(CefString(path));
  FileIdentity identity;
  if (!stream || !ReadFileIdentity(path, &identity) ||
      identity != index.identity) {
    return kArchiveChanged;
  }
  CefRefPtr<CefZipReader> reader;
  if (member.located) {
    // Straight to the member: the runtime's reader sees an archive that
    // holds it alone.
    CefRefPtr<CefStreamReader> single = CreateSingleEntryStream(
        stream, index.archive_size, member.entry, index.StoredName(member));
    if (single)
      reader = CefZipReader::Create(single);
    if (!reader)  // on the first (only) entry once created
      return kFailed;
  } else {
    // Walk to it; the directory walk reads no member data.
    reader = CefZipReader::Create(stream);
    if (!reader || !reader->MoveToFirstFile())
      return kFailed;
    for (int64 i = 0; i < member.ordinal; ++i) {
      if (!reader->MoveToNextFile())
        return kFailed;
    }
  }
  if (reader->GetFileName().ToString() != index.Name(member) ||
      !reader->OpenFile(CefString())) {
    reader->Close();
    return kFailed;
  }
  reader_ = reader;
  size_ = member.size;
  delivered_ = 0;
  failed_ = false;
  return kOpened;
}

int ArchiveMemberReader::Read(void* buffer, size_t size) {
  if (!reader_ || failed_ || !buffer)
    return -1;
  const int64 remaining = size_ - delivered_;
  if (remaining <= 0)
    return 0;
  const size_t wanted = static_cast<size_t>(std::min<int64>(
      remaining, static_cast<int64>(std::min<size_t>(size, 1u << 30))));
  const int count = reader_->ReadFile(buffer, wanted);
  if (count <= 0 || static_cast<size_t>(count) > wanted) {
    failed_ = true;  // an error, or the member ends before its size
    return -1;
  }
  delivered_ += count;
  return count;
}

bool ArchiveMemberReader::Finish() {
  if (!reader_)
    return false;
  const bool whole = !failed_ && delivered_ == size_;
  // Closing checks the checksum of a member read to its end.
  const bool closed = reader_->CloseFile();
  reader_->Close();
  reader_ = NULL;
  return whole && closed;
}
