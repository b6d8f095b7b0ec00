// Readers shared by the stream and zip archive implementations.
#ifndef CEF_SRC_STREAM_STREAM_INTERNAL_H_
#define CEF_SRC_STREAM_STREAM_INTERNAL_H_

#include <stddef.h>

#include "include/cef_stream.h"

namespace cef_stream_internal {

// A reader over |size| bytes at |data| that it does not copy: |owner| is
// kept alive for as long as the reader and must keep the bytes unchanged.
CefRefPtr<CefStreamReader> CreateReaderForSharedBytes(
    const unsigned char* data,
    size_t size,
    CefRefPtr<const CefBaseRefCounted> owner);

}  // namespace cef_stream_internal

#endif  // CEF_SRC_STREAM_STREAM_INTERNAL_H_
