// The exception family of the runtime. Every failure the components raise derives
// from Exception and carries its message text as the user will see it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
  std::string Message() const { return what(); }
};

// Raised to end an operation silently: error boxes do not show it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(const std::string& Message) : Exception(Message) {}
};

#define MOX_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {              \
   public:                                \
    using Base::Base;                     \
  };

MOX_DECLARE_EXCEPTION(EConvertError, Exception)
MOX_DECLARE_EXCEPTION(EListError, Exception)
MOX_DECLARE_EXCEPTION(EStreamError, Exception)
MOX_DECLARE_EXCEPTION(EReadError, EStreamError)
MOX_DECLARE_EXCEPTION(EWriteError, EStreamError)
MOX_DECLARE_EXCEPTION(EFOpenError, EStreamError)
MOX_DECLARE_EXCEPTION(EFCreateError, EStreamError)
MOX_DECLARE_EXCEPTION(EInOutError, Exception)
MOX_DECLARE_EXCEPTION(EMaskException, Exception)
MOX_DECLARE_EXCEPTION(EInvalidOperation, Exception)
MOX_DECLARE_EXCEPTION(EDatabaseError, Exception)

#undef MOX_DECLARE_EXCEPTION

// A failure reported by the database services, with the service's error code
// (an HRESULT-style 32-bit value such as 0x80040E23) and, where the provider has
// one, its own finer code (NativeError; 0 when none), so callers tell failures
// apart by code and never by their text.
class EOleException : public Exception {
 public:
  EOleException(const std::string& Message, int32_t ErrorCode, std::string Source = {},
                std::string HelpFile = {}, int HelpContext = 0, int32_t NativeError = 0)
      : Exception(Message),
        FErrorCode(ErrorCode),
        FSource(std::move(Source)),
        FHelpFile(std::move(HelpFile)),
        FHelpContext(HelpContext),
        FNativeError(NativeError) {}
  int32_t ErrorCode() const { return FErrorCode; }
  const std::string& Source() const { return FSource; }
  const std::string& HelpFile() const { return FHelpFile; }
  int HelpContext() const { return FHelpContext; }
  int32_t NativeError() const { return FNativeError; }

 private:
  int32_t FErrorCode;
  std::string FSource;
  std::string FHelpFile;
  int FHelpContext;
  int32_t FNativeError;
};
