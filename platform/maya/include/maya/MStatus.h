// MStatus: the result of an OpenMaya call.
#ifndef OPENMAYA_STANDIN_MSTATUS_H_
#define OPENMAYA_STANDIN_MSTATUS_H_

#include <maya/MTypes.h>

class MString;

class OPENMAYA_EXPORT MStatus {
 public:
  // Values and order as in the real API.
  enum MStatusCode {
    kSuccess = 0,
    kFailure,
    kInsufficientMemory,
    kInvalidParameter,
    kLicenseFailure,
    kUnknownParameter,
    kNotImplemented,
    kNotFound,
    kEndOfFile
  };

  MStatus() : code_(kSuccess) {}
  MStatus(MStatusCode code)
      : code_(code) {}  // implicit: `return MS::kFailure;`
  MStatus(const MStatus& other) : code_(other.code_) {}
  MStatus& operator=(const MStatus& other) {
    code_ = other.code_;
    return *this;
  }

  bool operator==(const MStatus& other) const { return code_ == other.code_; }
  bool operator==(MStatusCode code) const { return code_ == code; }
  bool operator!=(const MStatus& other) const { return code_ != other.code_; }
  bool operator!=(MStatusCode code) const { return code_ != code; }

  // True on success, so `if (!status)` detects a failure.
  operator bool() const { return code_ == kSuccess; }
  bool error() const { return code_ != kSuccess; }
  MStatusCode statusCode() const { return code_; }
  void clear() { code_ = kSuccess; }

  // A short English description of the code ("" for success).
  MString errorString() const;
  // Writes "<prefix>: <description>" to stderr.
  void perror(const char* prefix) const;
  void perror(const MString& prefix) const;

 private:
  MStatusCode code_;
};

inline bool operator==(MStatus::MStatusCode code, const MStatus& status) {
  return status == code;
}
inline bool operator!=(MStatus::MStatusCode code, const MStatus& status) {
  return status != code;
}

// Plug-in code spells the codes MS::kSuccess.
#define MS MStatus

#endif  // OPENMAYA_STANDIN_MSTATUS_H_
