// Where a path really leads, for keeping the internal folder's files inside
// it: links are followed, so a link inside the folder must not reach
// outside it.
#ifndef ZARVEL_SCHEMES_REAL_PATH_H_
#define ZARVEL_SCHEMES_REAL_PATH_H_

#include <string>

namespace zarvel {

// |path| with every link, "." and ".." resolved against the file system as
// it is now, absolute. False when |path| does not exist (or cannot be
// resolved).
bool ResolveRealPath(const std::string& path, std::string* real);

// True when |real_path| lies strictly below |real_folder|, both resolved
// by ResolveRealPath. Compared as the file system compares names.
bool LiesBelow(const std::string& real_folder, const std::string& real_path);

}  // namespace zarvel

#endif  // ZARVEL_SCHEMES_REAL_PATH_H_
