// The process-wide handler of failures that cannot be raised to a caller.
#include "platform/rtl/AppException.h"

#include <cstdio>
#include <utility>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"

namespace {
TApplicationExceptionHandler& Slot() {
  static TApplicationExceptionHandler Handler;
  return Handler;
}
}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler) {
  return std::exchange(Slot(), std::move(Handler));
}

void ApplicationHandleException(const std::exception& E) noexcept {
  if (dynamic_cast<const EAbort*>(&E)) return;
  try {
    if (Slot()) {
      Slot()(E);
      return;
    }
  } catch (...) {
    // The handler of last resort failed: nobody is left to tell.
    DebugLogDropped("the application's error handler");
    return;
  }
  std::fprintf(stderr, "%s\n", E.what());
}
