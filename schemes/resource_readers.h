// Readers behind the "client" scheme: members of tool archives, files of the
// internal folder, and the folder's setting.
#ifndef ZARVEL_SCHEMES_RESOURCE_READERS_H_
#define ZARVEL_SCHEMES_RESOURCE_READERS_H_

#include <string>

// Copies the member |member_path| (matched without regard to case) of the
// ZIP archive at |archive_path| into |body|. False, with |body| untouched,
// when the archive cannot be opened or read, when the member is missing or
// has no bytes, and when |archive_path| does not name a ".zarvel" file.
bool ReadArchiveMember(const std::string& archive_path,
                       const std::string& member_path,
                       std::string* body);

// Reads the whole file at |file_path| into |body| and sets |mime_type| from
// its name. False, with both untouched, when the file cannot be opened or
// its first read fails (a folder, for instance). A read error later on ends
// the body at the bytes read until then.
bool ReadInternalFile(const std::string& file_path,
                      std::string* mime_type,
                      std::string* body);

// The current value of CEF_ZARVEL_INTERNAL, whatever its length; empty when
// the variable is unset or empty.
std::string ReadInternalFolderSetting();

#endif  // ZARVEL_SCHEMES_RESOURCE_READERS_H_
