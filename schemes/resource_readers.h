// Readers behind the "client" scheme: members of tool archives and files of
// the internal folder.
#ifndef ZARVEL_SCHEMES_RESOURCE_READERS_H_
#define ZARVEL_SCHEMES_RESOURCE_READERS_H_

#include <memory>
#include <string>

#include "include/base/cef_basictypes.h"

class ArchiveMemberReader;

// Copies the member |member_path| (matched without regard to case) of the
// ZIP archive at |archive_path| into |body|. False, with |body| untouched,
// when the archive cannot be opened or read, when the member is missing or
// has no bytes, and when |archive_path| does not name a ".zarvel" file.
bool ReadArchiveMemberForTesting(const std::string& archive_path,
                                 const std::string& member_path,
                                 std::string* body);

// A member ready to be served: small ones whole and checked, larger ones
// as an opened reader to stream from.
struct PreparedMember {
  std::string body;                             // when |reader| is null
  std::unique_ptr<ArchiveMemberReader> reader;  // a member above the limit
  int64 size = 0;                               // bytes to serve
  PreparedMember();
  ~PreparedMember();
};

// Finds |member_path| in the archive at |archive_path| through the
// process's archive index (blocking). A member of at most |whole_limit|
// bytes is read whole and its checksum tested; a damaged one gives way to
// a later member of the same name, as in a whole reading of the archive.
// A larger member is only opened. False under the same conditions as
// ReadArchiveMemberForTesting.
bool PrepareArchiveMember(const std::string& archive_path,
                          const std::string& member_path,
                          int64 whole_limit,
                          PreparedMember* prepared);

// Reads the whole file at |file_path| into |body| and sets |mime_type| from
// its name. False, with both untouched, when the file cannot be opened or
// its first read fails (a folder, for instance). A read error later on ends
// the body at the bytes read until then.
bool ReadInternalFile(const std::string& file_path,
                      std::string* mime_type,
                      std::string* body);

// ReadInternalFile for a file of |folder|: links are followed only while
// they stay inside the folder's real path, the file opened is the one
// checked, and the type comes from |file_path| (the name asked for), not
// from a link's target.
bool ReadInternalFileInside(const std::string& folder,
                            const std::string& file_path,
                            std::string* mime_type,
                            std::string* body);

#endif  // ZARVEL_SCHEMES_RESOURCE_READERS_H_
