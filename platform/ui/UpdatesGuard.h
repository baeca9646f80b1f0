// Repaint suspension for the life of the guard: updates are switched off and, when
// they were on before, switched on again whatever happens.
#pragma once

#include <QWidget>

class TUpdatesGuard {
 public:
  explicit TUpdatesGuard(QWidget* W) : FWidget(W), FWasEnabled(W && W->updatesEnabled()) {
    if (FWasEnabled) FWidget->setUpdatesEnabled(false);
  }
  ~TUpdatesGuard() {
    if (FWasEnabled) FWidget->setUpdatesEnabled(true);
  }
  TUpdatesGuard(const TUpdatesGuard&) = delete;
  TUpdatesGuard& operator=(const TUpdatesGuard&) = delete;

 private:
  QWidget* FWidget;
  bool FWasEnabled;
};
