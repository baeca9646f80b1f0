// The application's error handler: where a failure goes that no caller can take,
// such as one met while a component is being destroyed. The window layer installs
// a handler that shows the message; until then the message goes to standard error.
#pragma once

#include <exception>
#include <functional>

using TApplicationExceptionHandler = std::function<void(const std::exception& E)>;

// Replaces the handler (an empty one restores the default) and returns the old one.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);

// Hands E to the handler; never throws (a handler that throws is ignored). EAbort
// is silent, as everywhere else.
void ApplicationHandleException(const std::exception& E) noexcept;
