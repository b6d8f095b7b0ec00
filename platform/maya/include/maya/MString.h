// MString: the string type of the OpenMaya API. This stand-in keeps the text
// as UTF-8 bytes; char* text is taken and given back byte for byte (the
// locale of the Linux build is UTF-8).
#ifndef OPENMAYA_STANDIN_MSTRING_H_
#define OPENMAYA_STANDIN_MSTRING_H_

#include <maya/MStatus.h>
#include <maya/MTypes.h>

#include <string>

class OPENMAYA_EXPORT MString {
 public:
  MString();
  // NUL-terminated bytes; a null pointer gives the empty string.
  MString(const char* charString);
  // The first charLength bytes (fewer if negative or null).
  MString(const char* charString, int charLength);
  // Wide text (UTF-32 on Linux, UTF-16 on Windows), stored as UTF-8;
  // invalid code units become U+FFFD.
  MString(const wchar_t* wcharString);
  MString(const MString& other);
  ~MString();

  MString& operator=(const MString& other);
  MString& operator=(const char* other);
  MString& operator+=(const MString& other);
  MString& operator+=(const char* other);

  // Byte-wise comparison.
  bool operator==(const MString& other) const;
  bool operator==(const char* other) const;
  bool operator!=(const MString& other) const;
  bool operator!=(const char* other) const;

  // Replace the contents; a null pointer clears and reports
  // kInvalidParameter.
  MStatus set(const char* charString);
  MStatus setUTF8(const char* utf8String);

  // NUL-terminated contents, valid until the string changes or dies.
  const char* asChar() const;
  const char* asUTF8() const;

  // Length in bytes.
  unsigned int length() const;
  // Length in characters (code points).
  unsigned int numChars() const;

 private:
  std::string bytes_;
};

#endif  // OPENMAYA_STANDIN_MSTRING_H_
