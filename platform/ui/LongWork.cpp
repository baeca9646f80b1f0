/*
 * Runs a body of work on its own thread while the calling thread turns a nested event loop, then
 * brings the result or exception back to the caller. The two threads share a TWorkContext: the
 * worker writes texts and figures, and a timer on the window's thread takes snapshots for the
 * progress view and OnTick. Cancelling is cooperative: Escape and the view's callback mark the
 * context, and the work stops once it checks. Synchronize relies on the nested loop to run its
 * calls.
 */
#include "platform/ui/LongWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>

#include "platform/rtl/DebugLog.h"
#include "platform/rtl/Exceptions.h"

// --- Context -----------------------------------------------------------------------

void TWorkContext::CheckCancel() const {
  // Both flags count: a request made before SetCancellable(false) is held back here, and takes
  // effect if cancelling is allowed again.
  if (FCancelRequested.load() && FCancellable.load()) throw EAbort();
}

void TWorkContext::SetCancellable(bool Value) {
  FCancellable.store(Value);
}

bool TWorkContext::RequestCancel() {
  if (!FCancellable.load()) return false;
  FCancelRequested.store(true);
  return true;
}

void TWorkContext::SetAction(const std::string& Action) {
  std::lock_guard<std::mutex> Hold(FLock);
  FAction = Action;
  FItem.clear();
  FDone.store(0);
  FTotal.store(0);
}

void TWorkContext::SetItem(const std::string& Item) {
  std::lock_guard<std::mutex> Hold(FLock);
  FItem = Item;
  FDone.store(0);
  FTotal.store(0);
}

void TWorkContext::SetProgress(int64_t Done, int64_t Total) {
  // Total goes first and State reads Done first, so a reader that sees this Done does not pair it
  // with the previous Total.
  FTotal.store(Total);
  FDone.store(Done);
}

TProgressState TWorkContext::State() const {
  TProgressState S;
  {
    std::lock_guard<std::mutex> Hold(FLock);
    S.Action = FAction;
    S.Item = FItem;
  }
  S.Done = FDone.load();
  S.Total = FTotal.load();
  S.CanCancel = FCancellable.load() && !FCancelRequested.load();
  return S;
}

// --- Input while work runs ---------------------------------------------------------------

// Drops the user's input to the window instead of letting it wait in the queue;
// Escape asks to cancel. Other windows (the progress window, questions the work
// asks) get their input as usual.
class TLongWork::TInputBlocker : public QObject {
 public:
  TInputBlocker(QWidget* Window, std::function<void()> OnEscape)
      : FWindow(Window), FOnEscape(std::move(OnEscape)) {
    qApp->installEventFilter(this);
  }
  ~TInputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    auto* Widget = qobject_cast<QWidget*>(Watched);
    // Compares top-level windows, so children of the window are blocked too, while a dialog, being
    // a window itself, gets through.
    if (!Widget || !FWindow || Widget->window() != FWindow) return false;
    if (Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape && FOnEscape)
      FOnEscape();
    // A close event starts out accepted, and an accepted one closes the window even when the
    // filter swallows it.
    if (Event->type() == QEvent::Close) static_cast<QCloseEvent*>(Event)->ignore();
    return true;
  }

 private:
  QPointer<QWidget> FWindow;
  std::function<void()> FOnEscape;
};

// --- Running -----------------------------------------------------------------------------

TLongWork::TLongWork(TUi& Ui, QWidget* Window)
    : FUi(Ui), FWindow(Window), FUiThread(std::this_thread::get_id()) {}

TLongWork::~TLongWork() = default;

void TLongWork::Cancel() {
  // A repeated request succeeds again while the work is cancellable, so OnCancel may be called
  // more than once for one work.
  if (!FContext || !FContext->RequestCancel()) return;
  if (OnCancel) OnCancel();
}

bool TLongWork::Run(const std::string& Caption, const std::function<void(TWorkContext&)>& Body) {
  if (FContext) {
    Body(*FContext);
    return true;
  }
  TWorkContext Context;
  Context.SetAction(Caption);
  FContext = &Context;
  struct TEnd {
    TLongWork* Self;
    // Declared before the view and the blocker, so it runs after both are destroyed, on exceptions
    // too; their callbacks find the context until then.
    ~TEnd() { Self->FContext = nullptr; }
  } End{this};

  std::unique_ptr<TProgressView> View = FUi.BeginProgress(Caption, [this] { Cancel(); });
  TInputBlocker Blocker(FWindow, [this] { Cancel(); });
  auto Show = [&] {
    const TProgressState State = Context.State();
    try {
      if (View) View->Update(State);
      if (OnTick) OnTick(State);
    } catch (...) {
      // Showing the state is no reason to stop the work.
      DebugLogDropped("showing a long work's state");
    }
  };
  QTimer Tick;
  QObject::connect(&Tick, &QTimer::timeout, this, Show);
  Tick.start(TickInterval);

  QEventLoop Loop;
  std::exception_ptr Error;
  std::atomic<bool> Finished{false};
  std::thread Worker([&] {
    try {
      Body(Context);
    } catch (...) {
      Error = std::current_exception();
    }
    // Set before the quit is posted: otherwise the loop could end, read false and be entered again
    // with no quit left to come.
    Finished.store(true);
    QMetaObject::invokeMethod(
        &Loop, [&Loop] { Loop.quit(); }, Qt::QueuedConnection);
  });
  // The loop may be ended from outside (the application quitting); the worker
  // still has to be waited for in a loop, as it may need this thread.
  while (!Finished.load()) Loop.exec();
  Worker.join();
  // The quit request may still be queued: it must not reach a loop that is gone.
  QCoreApplication::removePostedEvents(&Loop);
  Tick.stop();
  Show();
  if (!Error) return true;
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
    // An EAbort the user did not ask for is passed on like other exceptions.
    if (Context.CancelRequested()) return false;
    throw;
  }
}

void TLongWork::Synchronize(const std::function<void()>& F) {
  // A blocking queued call to the thread's own queue would deadlock.
  if (OnUiThread()) {
    F();
    return;
  }
  std::exception_ptr Error;
  QMetaObject::invokeMethod(
      this,
      [&] {
        try {
          F();
        } catch (...) {
          // The exception is carried over by hand, since it must not pass through Qt's event
          // delivery on the other thread.
          Error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (Error) std::rethrow_exception(Error);
}
