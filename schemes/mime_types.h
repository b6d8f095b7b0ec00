// MIME types of the resources served through the "client" scheme.
#ifndef ZARVEL_SCHEMES_MIME_TYPES_H_
#define ZARVEL_SCHEMES_MIME_TYPES_H_

#include <string>

// The MIME type for a resource named |name| (a member path or a file path).
// Only the extension of the last path segment counts, without regard to
// case; a name without a known extension is served as "text/html".
std::string MimeTypeForName(const std::string& name);

#endif  // ZARVEL_SCHEMES_MIME_TYPES_H_
