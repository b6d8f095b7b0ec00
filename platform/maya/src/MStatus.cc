// The out-of-line parts of MStatus: descriptions of the codes.
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <cstdio>

MString MStatus::errorString() const {
  switch (code_) {
    case kSuccess:
      return MString();
    case kFailure:
      return "Failure";
    case kInsufficientMemory:
      return "Insufficient memory";
    case kInvalidParameter:
      return "Invalid parameter";
    case kLicenseFailure:
      return "License failure";
    case kUnknownParameter:
      return "Unknown parameter";
    case kNotImplemented:
      return "Not implemented";
    case kNotFound:
      return "Not found";
    case kEndOfFile:
      return "End of file";
  }
  return "Unknown status code";
}

void MStatus::perror(const char* prefix) const {
  std::fprintf(stderr, "%s: %s\n", prefix ? prefix : "",
               errorString().asChar());
}

void MStatus::perror(const MString& prefix) const {
  perror(prefix.asChar());
}
