// Where the entries of a ZIP archive lie. The runtime's CefZipReader can
// only walk an archive's directory from its first entry on, so reaching
// one entry costs a walk over all that come before it. This reads the
// central directory once and records each entry's place, so that a later
// request can hand the runtime's reader a stream holding that one entry
// (the archive's bytes from the entry on, then a one-entry directory) and
// inflate it with the runtime's own reader.
#ifndef ZARVEL_SCHEMES_ZIP_DIRECTORY_H_
#define ZARVEL_SCHEMES_ZIP_DIRECTORY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "include/base/cef_basictypes.h"
#include "include/cef_stream.h"

// Deflate cannot produce more than 258 bytes from a code of two bits.
const uint64 kMaxDeflateRatio = 1032;

// No string of its own: an archive may hold a million entries, and one
// allocation per name would stay behind in the heap as fragments long after
// the directory is gone. Names live back to back in one buffer.
struct ZipDirectoryEntry {
  uint64 name_offset = 0;  // in the buffer that holds the names
  uint16_t name_length = 0;
  uint16_t version_made = 0;
  uint16_t version_needed = 0;
  uint16_t flag = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32 crc = 0;
  uint64 compressed_size = 0;  // ZIP64 fields resolved
  uint64 uncompressed_size = 0;
  uint64 local_header = 0;  // offset in the stream, leading bytes included
  // Can be served: not encrypted, a method a ZIP reader knows, a local
  // header that agrees with this record, and sizes the archive can hold.
  // Decided for every non-empty entry on its own.
  bool opens = false;
  // Where the entry's data ends (known when |opens|; 0 otherwise).
  uint64 data_end = 0;
};

struct ZipDirectory {
  std::vector<ZipDirectoryEntry> entries;  // in directory order
  std::string names;                       // as stored (bytes)

  std::string Name(const ZipDirectoryEntry& entry) const {
    return names.substr(static_cast<size_t>(entry.name_offset),
                        entry.name_length);
  }
};

// Reads the central directory of the archive in |stream| (|stream_size|
// bytes) into |directory|, as ZIP readers locate it
// (the last end record; a ZIP64 end record when its locator precedes it;
// bytes in front of the archive allowed). Stops quietly at the first
// record it cannot read. False when no directory is found. Reads the
// local headers too, to tell which entries open.
//
// Every size and offset in an archive is a claim: an entry opens only if
// its compressed data lies inside the archive and its uncompressed size is
// one that data can produce (stored data as long as itself, deflated data
// at most kMaxDeflateRatio times as long).
bool ReadZipDirectory(CefRefPtr<CefStreamReader> stream,
                      int64 stream_size,
                      ZipDirectory* directory);

// A stream that shows the runtime's ZIP reader an archive of one entry,
// |entry|, stored as |name|: the bytes of |archive| (|archive_size| long)
// from the entry's local header on, followed by a directory naming only
// that entry. Null when the entry lies outside the archive.
CefRefPtr<CefStreamReader> CreateSingleEntryStream(
    CefRefPtr<CefStreamReader> archive,
    int64 archive_size,
    const ZipDirectoryEntry& entry,
    const std::string& name);

#endif  // ZARVEL_SCHEMES_ZIP_DIRECTORY_H_
