// URL parsing and composition, and small text encoders.
#ifndef CEF_INCLUDE_CEF_PARSER_H_
#define CEF_INCLUDE_CEF_PARSER_H_
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_values.h"

// Splits |url| into canonical parts. Returns false, with every part empty,
// when the URL is empty or cannot be parsed.
bool CefParseURL(const CefString& url, CefURLParts& parts);

// Builds a canonical URL from |parts|: from |parts.spec| when it is set,
// otherwise from the scheme, userinfo, host, port, path and query. Returns
// false when the parts do not make a valid URL.
bool CefCreateURL(const CefURLParts& parts, CefString& url);

// Standard base64 (with padding) of |data_size| bytes at |data|.
CefString CefBase64Encode(const void* data, size_t data_size);

// The bytes that base64 text |data| stands for (padding optional); NULL
// when the text is empty or not valid base64.
CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data);

// Percent-escapes |text| (as UTF-8) for use as a query value: everything
// except letters, digits and -_.!~*'() is escaped; with |use_plus| a blank
// becomes "+".
CefString CefURIEncode(const CefString& text, bool use_plus);

#endif  // CEF_INCLUDE_CEF_PARSER_H_
