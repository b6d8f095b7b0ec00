// The identity of a file on disk, as far as the file system tells it: what
// a cached reading of the file is keyed by, so that a changed, replaced or
// deleted file is never answered from an old reading.
#ifndef ZARVEL_SCHEMES_FILE_IDENTITY_H_
#define ZARVEL_SCHEMES_FILE_IDENTITY_H_

#include <string>

#include "include/base/cef_basictypes.h"

struct FileIdentity {
  uint64 size = 0;
  // Times in the file system's own units and full resolution
  // (nanoseconds on POSIX, 100-nanosecond ticks on Windows).
  int64 modified = 0;
  int64 changed = 0;   // status change: moves with every write, cannot be set
  uint64 device = 0;   // device or volume serial number
  uint64 file_id = 0;  // inode or file index; 0 where there is none

  bool operator==(const FileIdentity& other) const {
    return size == other.size && modified == other.modified &&
           changed == other.changed && device == other.device &&
           file_id == other.file_id;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Fills |identity| for the regular file at |path| (UTF-8). False when there
// is no such file, it is a folder, or the path holds a NUL.
bool ReadFileIdentity(const std::string& path, FileIdentity* identity);

#endif  // ZARVEL_SCHEMES_FILE_IDENTITY_H_
