#ifndef CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
#define CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
#pragma once

#include "include/base/cef_build.h"

#if defined(COMPILER_MSVC)
#define CEF_EXPORT __declspec(dllimport)
#define CEF_CALLBACK __stdcall
#else
#define CEF_EXPORT __attribute__((visibility("default")))
#define CEF_CALLBACK
#endif

#endif  // CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
