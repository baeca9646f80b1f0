// The developer log of dropped errors (see DebugLog.h).
#include "platform/rtl/DebugLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/rtl/Exceptions.h"

bool DebugLogEnabled() noexcept {
  const char* Value = std::getenv("MOX_DEBUG");
  // Just the exact text 1 counts, so "true" or "01" leaves the log off.
  return Value && std::strcmp(Value, "1") == 0;
}

void DebugLogDropped(const char* Step) noexcept {
  if (!DebugLogEnabled()) return;
  std::exception_ptr Current = std::current_exception();
  if (!Current) {
    std::fprintf(stderr, "mox debug: %s: dropped an error\n", Step);
    return;
  }
  // Rethrowing here recovers the type of the exception being handled. EOleException must be caught
  // before std::exception, which it derives from, or its code would be lost. Nothing escapes,
  // since the last handler takes whatever is left.
  try {
    std::rethrow_exception(Current);
  } catch (const EOleException& E) {
    std::fprintf(stderr, "mox debug: %s: dropped error 0x%08X: %s\n", Step,
                 static_cast<unsigned>(E.ErrorCode()), E.what());
  } catch (const std::exception& E) {
    std::fprintf(stderr, "mox debug: %s: dropped %s\n", Step, E.what());
  } catch (...) {
    std::fprintf(stderr, "mox debug: %s: dropped an error of unknown kind\n", Step);
  }
}
