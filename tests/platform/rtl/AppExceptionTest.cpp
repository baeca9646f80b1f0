// The application's error handler: what reaches it, and that reporting never throws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/AppException.h"
#include "platform/rtl/Exceptions.h"

TEST(ApplicationExceptionHandler, GetsFailuresButNotAbortsAndNeverThrows) {
  std::vector<std::string> Seen;
  // The setter hands back the previous handler, which the last line reinstalls. This handler holds
  // a reference to Seen, so it must be replaced before Seen goes out of scope.
  auto Old =
      SetApplicationExceptionHandler([&](const std::exception& E) { Seen.push_back(E.what()); });
  ApplicationHandleException(EDatabaseError("cannot save"));
  ApplicationHandleException(EAbort());
  // Two calls leave one entry, because the EAbort is dropped before it reaches the handler.
  EXPECT_EQ(Seen, std::vector<std::string>{"cannot save"});

  SetApplicationExceptionHandler([](const std::exception&) { throw Exception("in handler"); });
  EXPECT_NO_THROW(ApplicationHandleException(Exception("x")));

  // The default writes to standard error.
  SetApplicationExceptionHandler(nullptr);
  // Capture has to start before the call, or the message would go to the real standard error.
  testing::internal::CaptureStderr();
  ApplicationHandleException(Exception("to stderr"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
  SetApplicationExceptionHandler(Old);
}
