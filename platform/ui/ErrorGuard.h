// The application's error box: every event handler runs inside Guarded, so an
// exception that ends a handler is shown with its own message instead of leaving
// the event loop (which Qt does not allow). EAbort ends a handler silently.
#pragma once

#include <exception>
#include <utility>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Ui.h"

template <class F>
void Guarded(TUi& Ui, F&& Handler) noexcept {
  try {
    std::forward<F>(Handler)();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    try {
      Ui.ShowError(E.what());
    } catch (...) {
      // An error box that cannot be shown has nothing left to tell it to.
      DebugLogDropped("showing an error");
    }
  } catch (...) {
    try {
      Ui.ShowError("Unknown error");
    } catch (...) {
      // An error box that cannot be shown has nothing left to tell it to.
      DebugLogDropped("showing an error");
    }
  }
}

// A slot for QObject::connect that runs Handler guarded.
template <class F>
auto GuardedSlot(TUi& Ui, F Handler) {
  return [&Ui, Handler = std::move(Handler)](auto&&... Args) {
    Guarded(Ui, [&] { Handler(std::forward<decltype(Args)>(Args)...); });
  };
}
