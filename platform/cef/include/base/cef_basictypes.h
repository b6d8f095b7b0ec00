// Fixed-width integer names and the 16-bit character type of the runtime.
#ifndef CEF_INCLUDE_BASE_CEF_BASICTYPES_H_
#define CEF_INCLUDE_BASE_CEF_BASICTYPES_H_
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "include/base/cef_build.h"

typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

#if defined(WCHAR_T_IS_UTF16)
typedef wchar_t char16;
#else
typedef uint16_t char16;
#endif

#endif  // CEF_INCLUDE_BASE_CEF_BASICTYPES_H_
