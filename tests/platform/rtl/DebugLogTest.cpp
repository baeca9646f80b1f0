// The developer log: silent unless MOX_DEBUG=1, then one line per dropped error
// with its text (and a provider error's code).
#include "platform/rtl/DebugLog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/rtl/Exceptions.h"

namespace {

// What a step that drops Error writes to stderr with MOX_DEBUG set to Setting
// (nullptr: unset).
template <class E>
std::string LoggedFor(const char* Setting, const E& Error) {
  if (Setting)
    setenv("MOX_DEBUG", Setting, 1);
  else
    unsetenv("MOX_DEBUG");
  testing::internal::CaptureStderr();
  try {
    throw Error;
  } catch (...) {
    DebugLogDropped("the step");
  }
  std::string Out = testing::internal::GetCapturedStderr();
  unsetenv("MOX_DEBUG");
  return Out;
}

}  // namespace

TEST(DebugLog, IsSilentUnlessSwitchedOn) {
  for (const char* Setting : {static_cast<const char*>(nullptr), "", "0", "yes", "10"})
    EXPECT_EQ(LoggedFor(Setting, Exception("lost")), "") << (Setting ? Setting : "unset");
}

TEST(DebugLog, WritesOneLinePerDroppedError) {
  EXPECT_EQ(LoggedFor("1", Exception("lost")), "mox debug: the step: dropped lost\n");
  EXPECT_EQ(LoggedFor("1", EOleException("No such table", static_cast<int32_t>(0x80040E37))),
            "mox debug: the step: dropped error 0x80040E37: No such table\n");
  EXPECT_EQ(LoggedFor("1", 42), "mox debug: the step: dropped an error of unknown kind\n");
}
