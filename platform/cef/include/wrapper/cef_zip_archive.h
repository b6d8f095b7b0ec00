// An in-memory copy of the files of one or more ZIP archives, looked up by
// lower-case name.
#ifndef CEF_INCLUDE_WRAPPER_CEF_ZIP_ARCHIVE_H_
#define CEF_INCLUDE_WRAPPER_CEF_ZIP_ARCHIVE_H_
#pragma once

#include <map>

#include "include/base/cef_lock.h"
#include "include/base/cef_macros.h"
#include "include/base/cef_ref_counted.h"
#include "include/cef_base.h"

class CefStreamReader;

class CefZipArchive : public base::RefCountedThreadSafe<CefZipArchive> {
 public:
  // One loaded file. Its data never changes, so any thread holding a
  // reference may read it.
  class File : public CefBaseRefCounted {
   public:
    virtual const unsigned char* GetData() const = 0;
    virtual size_t GetDataSize() const = 0;
    // A reader over the data; it keeps this File alive.
    virtual CefRefPtr<CefStreamReader> GetStreamReader() const = 0;
  };

  typedef std::map<CefString, CefRefPtr<File>> FileMap;

  CefZipArchive();

  // Reads every entry of non-zero size into memory, keyed by its name in
  // lower case. With |overwriteExisting| false a name already present is
  // kept, otherwise replaced. Stops at the first entry that cannot be opened
  // with |password|. Returns the number of files added or replaced.
  size_t Load(CefRefPtr<CefStreamReader> stream,
              const CefString& password,
              bool overwriteExisting);

  void Clear();

  size_t GetFileCount() const;

  // Lookups ignore case.
  bool HasFile(const CefString& fileName) const;
  CefRefPtr<File> GetFile(const CefString& fileName) const;
  bool RemoveFile(const CefString& fileName);

  // Replaces |map| with a copy of all files; returns their number.
  size_t GetFiles(FileMap& map) const;

 private:
  // Reference counted: only Release() may delete it.
  friend class base::RefCountedThreadSafe<CefZipArchive>;
  ~CefZipArchive();

  FileMap contents_;

  mutable base::Lock lock_;

  DISALLOW_COPY_AND_ASSIGN(CefZipArchive);
};

#endif  // CEF_INCLUDE_WRAPPER_CEF_ZIP_ARCHIVE_H_
