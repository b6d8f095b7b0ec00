// Byte streams: readers and writers over files, memory or a client handler.
#ifndef CEF_INCLUDE_CEF_STREAM_H_
#define CEF_INCLUDE_CEF_STREAM_H_
#pragma once

#include "include/cef_base.h"

// Implemented by the client to feed a CefStreamReader.
/*--cef(source=client)--*/
class CefReadHandler : public virtual CefBaseRefCounted {
 public:
  // Reads up to |n| items of |size| bytes; returns the number of whole items.
  /*--cef()--*/
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;

  // |whence| is SEEK_SET, SEEK_CUR or SEEK_END; returns 0 on success.
  /*--cef()--*/
  virtual int Seek(int64 offset, int whence) = 0;

  /*--cef()--*/
  virtual int64 Tell() = 0;

  // Non-zero once the end has been reached.
  /*--cef()--*/
  virtual int Eof() = 0;

  // True if reading may block (file system, network), so callers can pick a
  // suitable thread.
  /*--cef()--*/
  virtual bool MayBlock() = 0;
};

/*--cef(source=library)--*/
class CefStreamReader : public virtual CefBaseRefCounted {
 public:
  // Null for an empty path or a file that cannot be opened for reading.
  /*--cef()--*/
  static CefRefPtr<CefStreamReader> CreateForFile(const CefString& fileName);

  // The reader keeps its own copy of the |size| bytes at |data|.
  /*--cef()--*/
  static CefRefPtr<CefStreamReader> CreateForData(void* data, size_t size);

  /*--cef()--*/
  static CefRefPtr<CefStreamReader> CreateForHandler(
      CefRefPtr<CefReadHandler> handler);

  // Reads up to |n| items of |size| bytes; returns the number of whole items.
  /*--cef()--*/
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;

  // |whence| is SEEK_SET, SEEK_CUR or SEEK_END; returns 0 on success.
  /*--cef()--*/
  virtual int Seek(int64 offset, int whence) = 0;

  /*--cef()--*/
  virtual int64 Tell() = 0;

  // Non-zero once the end has been reached.
  /*--cef()--*/
  virtual int Eof() = 0;

  /*--cef()--*/
  virtual bool MayBlock() = 0;
};

// Implemented by the client to receive what a CefStreamWriter writes.
/*--cef(source=client)--*/
class CefWriteHandler : public virtual CefBaseRefCounted {
 public:
  // Writes |n| items of |size| bytes; returns the number of items written.
  /*--cef()--*/
  virtual size_t Write(const void* ptr, size_t size, size_t n) = 0;

  /*--cef()--*/
  virtual int Seek(int64 offset, int whence) = 0;

  /*--cef()--*/
  virtual int64 Tell() = 0;

  /*--cef()--*/
  virtual int Flush() = 0;

  /*--cef()--*/
  virtual bool MayBlock() = 0;
};

/*--cef(source=library)--*/
class CefStreamWriter : public virtual CefBaseRefCounted {
 public:
  // Creates or truncates the file; null if it cannot be opened for writing.
  /*--cef()--*/
  static CefRefPtr<CefStreamWriter> CreateForFile(const CefString& fileName);

  /*--cef()--*/
  static CefRefPtr<CefStreamWriter> CreateForHandler(
      CefRefPtr<CefWriteHandler> handler);

  /*--cef()--*/
  virtual size_t Write(const void* ptr, size_t size, size_t n) = 0;

  /*--cef()--*/
  virtual int Seek(int64 offset, int whence) = 0;

  /*--cef()--*/
  virtual int64 Tell() = 0;

  /*--cef()--*/
  virtual int Flush() = 0;

  /*--cef()--*/
  virtual bool MayBlock() = 0;
};

#endif  // CEF_INCLUDE_CEF_STREAM_H_
