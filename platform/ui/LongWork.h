// Long work off the input path. TLongWork::Run runs a piece of work on a worker
// thread while the window's event loop keeps turning, so the window repaints; the
// progress is shown through TUi (after a short delay), Cancel and Escape ask the
// work to stop, and every other input meant for the window is dropped rather than
// queued, so nothing the user did meanwhile acts once the work is over.
//
// The work may use objects that are not thread-safe (the archive engine, the
// dataset) as long as the user-interface thread leaves them alone until Run
// returns. Their events reach the worker thread; whatever they must do with widgets
// goes through Synchronize, which runs it on the user-interface thread while the
// worker waits, so those objects are still touched by one thread at a time.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/Ui.h"

class QWidget;

// What the work reports and asks; every member may be used from any thread.
class TWorkContext {
 public:
  bool CancelRequested() const { return FCancelRequested.load(); }
  // Raises EAbort when Cancel was pressed and the work can still be cancelled.
  void CheckCancel() const;
  // Once false, Cancel is greyed and requests are ignored: the work is past the
  // point where stopping would leave something half done.
  bool Cancellable() const { return FCancellable.load(); }
  void SetCancellable(bool Value);

  void SetAction(const std::string& Action);
  void SetItem(const std::string& Item);
  // Done of Total bytes (or items) of the current item; Total 0 when not known.
  void SetProgress(int64_t Done, int64_t Total);
  TProgressState State() const;

  // Called for Cancel: marks the request (when still cancellable); true when it did.
  bool RequestCancel();

 private:
  mutable std::mutex FLock;
  std::string FAction;
  std::string FItem;
  std::atomic<int64_t> FDone{0};
  std::atomic<int64_t> FTotal{0};
  std::atomic<bool> FCancelRequested{false};
  std::atomic<bool> FCancellable{true};
};

class TLongWork : public QObject {
 public:
  // Input meant for Window (and its children) is dropped while work runs.
  TLongWork(TUi& Ui, QWidget* Window);
  ~TLongWork() override;

  // Runs Body on a worker thread and returns when it has ended: true when it ran
  // to its end, false when it ended with EAbort after the user asked to cancel;
  // anything else it raised is raised again. Called while work runs (from the
  // body, or from code it has synchronised), Body runs at once on the calling
  // thread, as part of that work.
  bool Run(const std::string& Caption, const std::function<void(TWorkContext&)>& Body);
  bool Running() const { return FContext != nullptr; }
  // The running work, or none; valid on both threads while it runs.
  TWorkContext* Current() const { return FContext; }
  // True on the thread that created this object (the user-interface thread).
  bool OnUiThread() const { return std::this_thread::get_id() == FUiThread; }
  // Runs F on the user-interface thread and waits for it, rethrowing what it
  // raised; on that thread it simply calls F.
  void Synchronize(const std::function<void()>& F);

  // Called on the user-interface thread when the user asks to cancel (after the
  // context has marked the request), so the owner can tell its components.
  std::function<void()> OnCancel;
  // Called on the user-interface thread with the state, every few tens of
  // milliseconds while work runs and once at its end.
  std::function<void(const TProgressState&)> OnTick;
  // How often the state is shown, in milliseconds.
  static constexpr int TickInterval = 40;

 private:
  class TInputBlocker;
  void Cancel();

  TUi& FUi;
  QWidget* FWindow;
  std::thread::id FUiThread;
  TWorkContext* FContext = nullptr;
};
