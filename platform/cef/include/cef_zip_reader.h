// Sequential access to the entries of a ZIP archive read from a stream.
#ifndef CEF_INCLUDE_CEF_ZIP_READER_H_
#define CEF_INCLUDE_CEF_ZIP_READER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_stream.h"

/*--cef(source=library)--*/
class CefZipReader : public virtual CefBaseRefCounted {
 public:
  // Null if |stream| is null or does not hold a readable ZIP archive. The
  // cursor starts on the first entry. Use the reader from one thread only.
  /*--cef()--*/
  static CefRefPtr<CefZipReader> Create(CefRefPtr<CefStreamReader> stream);

  /*--cef()--*/
  virtual bool MoveToFirstFile() = 0;

  /*--cef()--*/
  virtual bool MoveToNextFile() = 0;

  /*--cef()--*/
  virtual bool MoveToFile(const CefString& fileName, bool caseSensitive) = 0;

  // Releases the archive and its stream; later calls fail.
  /*--cef()--*/
  virtual bool Close() = 0;

  // The methods below act on the entry under the cursor.

  /*--cef()--*/
  virtual CefString GetFileName() = 0;

  // Uncompressed size as declared by the archive.
  /*--cef()--*/
  virtual int64 GetFileSize() = 0;

  /*--cef()--*/
  virtual CefTime GetFileLastModified() = 0;

  // |password| is needed for encrypted entries only; returns false when it
  // is missing or wrong.
  /*--cef(optional_param=password)--*/
  virtual bool OpenFile(const CefString& password) = 0;

  // False if the entry was read to its end and its checksum did not match.
  /*--cef()--*/
  virtual bool CloseFile() = 0;

  // Returns the number of bytes read, 0 at the end, < 0 on error.
  /*--cef()--*/
  virtual int ReadFile(void* buffer, size_t bufferSize) = 0;

  // Offset within the uncompressed contents.
  /*--cef()--*/
  virtual int64 Tell() = 0;

  /*--cef()--*/
  virtual bool Eof() = 0;
};

#endif  // CEF_INCLUDE_CEF_ZIP_READER_H_
