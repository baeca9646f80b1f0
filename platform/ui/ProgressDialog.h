// The window of long work: what is being done, on which item, a bar with its
// figures and a Cancel button. It appears only once the work has run for a moment,
// so that quick commands do not flash it, and it is modal to its parent window.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

#include "platform/ui/Ui.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressDialog : public QDialog, public TProgressView {
 public:
  // Appears ShowAfterMs after construction unless destroyed before.
  TProgressDialog(QWidget* Parent, const std::string& Caption, std::function<void()> OnCancel,
                  int ShowAfterMs = 300);
  ~TProgressDialog() override;

  void Update(const TProgressState& State) override;

  QLabel* ActionLabel() const { return FAction; }
  QLabel* ItemLabel() const { return FItem; }
  QProgressBar* Bar() const { return FBar; }
  QPushButton* CancelButton() const { return FCancel; }

 protected:
  // Escape and the window's close button ask to cancel instead of closing: the
  // dialog goes only when the work has ended.
  void reject() override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void RequestCancel();

  std::function<void()> FOnCancel;
  QLabel* FAction;
  QLabel* FItem;
  QProgressBar* FBar;
  QPushButton* FCancel;
  QTimer FShowTimer;
  bool FCancelled = false;
};

// "1.5 MB of 300 MB": the figures a bar shows for bytes.
std::string ProgressFigures(int64_t Done, int64_t Total);
