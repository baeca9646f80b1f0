// The errors of the archive engine: one exception type carrying a code, so that
// callers can tell a damaged entry from a full disk or a refused limit without
// reading the message, and the error that names every entry an extraction of
// several could not write.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

enum TZipErrorCode {
  zeNotFound,           // the archive file or a named entry is not there
  zeDamaged,            // records that contradict each other or the stream
  zeCrc,                // the data decodes but its CRC-32 differs
  zeTruncated,          // the data ends before its declared size
  zeUnsupportedMethod,  // a compression method or encryption the engine cannot decode
  zeZip64Unsupported,   // values escaped to Zip64 records that are not there
  zeLimit,              // a field width or size limit would be passed
  zeReadOnly,           // the archive cannot be changed
  zeIO,                 // the system refused a read or a write
  zeUnsafe,             // a name or link that would lead outside the target folder
};

class EZipError : public Exception {
 public:
  EZipError(TZipErrorCode Code, const std::string& Message) : Exception(Message), FCode(Code) {}
  TZipErrorCode Code() const { return FCode; }

 private:
  TZipErrorCode FCode;
};

// One entry an extraction could not write, and why.
struct TZipFailure {
  std::string Name;  // the stored name
  std::string Message;
  TZipErrorCode Code = zeIO;
};

// Raised at the end of an extraction of several entries when some failed; the
// others were extracted. The message lists every failed entry on its own line.
class EZipExtractError : public EZipError {
 public:
  explicit EZipExtractError(std::vector<TZipFailure> Failures);
  const std::vector<TZipFailure>& Failures() const { return FFailures; }

 private:
  std::vector<TZipFailure> FFailures;
};
