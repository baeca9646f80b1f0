/*
 * Shows the state of running work and reports the wish to cancel it. The owner calls Update with
 * snapshots; the button, Escape and the close button meet in RequestCancel, which calls back at
 * most once and leaves the dialog up. The owner takes the dialog away by destroying it.
 */
#include "platform/ui/ProgressDialog.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "platform/ui/QtText.h"
#include "platform/ui/SizeText.h"

std::string ProgressFigures(int64_t Done, int64_t Total) {
  if (Total <= 0) return Done > 0 ? SizeText(uint64_t(Done)) : std::string();
  // Clamped before the cast, as a negative Done would become a huge unsigned number.
  return SizeText(uint64_t(std::clamp<int64_t>(Done, 0, Total))) + " of " +
         SizeText(uint64_t(Total));
}

TProgressDialog::TProgressDialog(QWidget* Parent, const std::string& Caption,
                                 std::function<void()> OnCancel, int ShowAfterMs)
    : QDialog(Parent), FOnCancel(std::move(OnCancel)) {
  setWindowTitle(ToQString(Caption));
  setWindowModality(Qt::WindowModal);
  auto* Layout = new QVBoxLayout(this);
  FAction = new QLabel(this);
  FItem = new QLabel(this);
  // A long path must not make the window wider than the screen.
  FItem->setTextFormat(Qt::PlainText);
  FItem->setMinimumWidth(360);
  // Ignored keeps the text's length out of the layout, so the minimum width is what counts.
  FItem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FBar = new QProgressBar(this);
  FBar->setRange(0, 0);
  FCancel = new QPushButton(tr("Cancel"), this);
  Layout->addWidget(FAction);
  Layout->addWidget(FItem);
  Layout->addWidget(FBar);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(FCancel);
  Layout->addLayout(Buttons);
  connect(FCancel, &QPushButton::clicked, this, [this] { RequestCancel(); });
  FShowTimer.setSingleShot(true);
  connect(&FShowTimer, &QTimer::timeout, this, [this] { show(); });
  // The timer is a member, so destroying the dialog early also calls off its showing.
  FShowTimer.start(std::max(0, ShowAfterMs));
}

TProgressDialog::~TProgressDialog() = default;

void TProgressDialog::Update(const TProgressState& State) {
  FAction->setText(FCancelled ? tr("Cancelling...") : ToQString(State.Action));
  FItem->setText(ToQString(State.Item));
  if (State.Total > 0) {
    // The bar counts in thousandths, so that totals beyond an int still move it.
    FBar->setRange(0, 1000);
    // 1 of 3 gives 333 thousandths, which %p shows as 33.
    FBar->setValue(int(std::clamp<int64_t>(State.Done * 1000 / State.Total, 0, 1000)));
    FBar->setFormat(ToQString("%p%  (" + ProgressFigures(State.Done, State.Total) + ")"));
    FBar->setTextVisible(true);
  } else {
    FBar->setRange(0, 0);  // a busy bar: how far is not known
    FBar->setTextVisible(false);
  }
  FCancel->setEnabled(State.CanCancel && !FCancelled);
}

void TProgressDialog::RequestCancel() {
  // While the work cannot be cancelled the button is disabled, and Escape is refused with it.
  if (FCancelled || !FCancel->isEnabled()) return;
  FCancelled = true;
  FCancel->setEnabled(false);
  FAction->setText(tr("Cancelling..."));
  if (FOnCancel) FOnCancel();
}

void TProgressDialog::reject() {
  // The base version is not called because it would hide the dialog.
  RequestCancel();
}

void TProgressDialog::closeEvent(QCloseEvent* Event) {
  RequestCancel();
  Event->ignore();
}
