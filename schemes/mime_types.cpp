#include "schemes/mime_types.h"

#include <stddef.h>

#include "common/ascii.h"

namespace {

struct MimeEntry {
  const char* extension;  // lower case, without the dot
  const char* mime_type;
};

// Types a browser checks strictly (scripts, modules, style sheets,
// WebAssembly) must be exact; the others follow the registered names.
const MimeEntry kMimeTable[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "application/javascript"},
    {"mjs", "application/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
};

const char kFallbackMimeType[] = "text/html";

}  // namespace

std::string MimeTypeForName(const std::string& name) {
  // The last segment: both separators count, since an internal file path
  // may use either on Windows.
  const size_t separator = name.find_last_of("/\\");
  const size_t segment_start =
      separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < segment_start)
    return kFallbackMimeType;

  const std::string extension = zarvel::AsciiToLower(name.substr(dot + 1));

  for (size_t i = 0; i < sizeof(kMimeTable) / sizeof(kMimeTable[0]); ++i) {
    if (extension == kMimeTable[i].extension)
      return kMimeTable[i].mime_type;
  }
  return kFallbackMimeType;
}
