// Repaint suspension for a widget while it is refilled: painting is switched off
// for the guard's lifetime and put back as it was, whatever happens in between.
#pragma once

#include <QPointer>
#include <QWidget>

class TUpdatesGuard {
 public:
  explicit TUpdatesGuard(QWidget* Widget) : FWidget(Widget) {
    if (FWidget) {
      FWasEnabled = FWidget->updatesEnabled();
      FWidget->setUpdatesEnabled(false);
    }
  }
  ~TUpdatesGuard() {
    // The widget may be gone when the guard outlives it in a failing handler.
    if (FWidget && FWasEnabled) FWidget->setUpdatesEnabled(true);
  }
  TUpdatesGuard(const TUpdatesGuard&) = delete;
  TUpdatesGuard& operator=(const TUpdatesGuard&) = delete;

 private:
  QPointer<QWidget> FWidget;
  bool FWasEnabled = false;
};
