// A progress bar that keeps the classic Min, Max and Position. A range of 0 .. 0
// is shown as an empty bar, not as Qt's busy indicator.
#pragma once

#include <QProgressBar>

class TProgressBar : public QProgressBar {
 public:
  explicit TProgressBar(QWidget* Parent = nullptr) : QProgressBar(Parent) {
    setTextVisible(false);
    Apply();
  }
  int Min() const { return FMin; }
  void SetMin(int Value) {
    FMin = Value;
    Apply();
  }
  int Max() const { return FMax; }
  void SetMax(int Value) {
    FMax = Value;
    Apply();
  }
  int Position() const { return FPosition; }
  void SetPosition(int Value) {
    FPosition = Value;
    Apply();
  }

 private:
  void Apply() {
    if (FMax > FMin) {
      setRange(FMin, FMax);
      setValue(qBound(FMin, FPosition, FMax));
    } else {
      setRange(0, 1);
      setValue(0);
    }
  }
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};

// Sets the progress bar back to 0 when a command ends, however it ends.
class TProgressReset {
 public:
  explicit TProgressReset(TProgressBar* Bar) : FBar(Bar) {}
  ~TProgressReset() { FBar->SetPosition(0); }
  TProgressReset(const TProgressReset&) = delete;
  TProgressReset& operator=(const TProgressReset&) = delete;

 private:
  TProgressBar* FBar;
};
