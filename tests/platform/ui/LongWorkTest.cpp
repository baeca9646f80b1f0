/*
 * Runs TLongWork against a scripted user interface and drives a real TProgressDialog with
 * hand-made progress states. Run executes a body on a worker thread while the calling thread keeps
 * handling events, progress updates and synchronised calls. The body reports through its
 * TWorkContext and polls the same object for a cancel. The tests therefore capture results by
 * reference and compare them once Run has returned.
 */
#include "platform/ui/LongWork.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>

#include "platform/rtl/Exceptions.h"
#include "platform/ui/ProgressDialog.h"
#include "platform/ui/QtTestEnvironment.h"
#include "platform/ui/ScriptedUi.h"

namespace {

using namespace std::chrono_literals;

// Waits on the worker until Cond holds (the user-interface thread keeps turning).
void WaitFor(const std::function<bool()>& Cond) {
  // Gives up after 2000 sleeps of at least 1 ms, so about two seconds or more, and reports nothing
  // itself. The checks after the wait have to notice that Cond never held.
  for (int i = 0; i < 2000 && !Cond(); ++i) std::this_thread::sleep_for(1ms);
}

TEST(LongWork, TheBodyRunsOffTheWindowsThreadAndSynchronisedCodeOnIt) {
  TScriptedUi Ui;
  QWidget Window;
  TLongWork Work(Ui, &Window);
  std::thread::id Body, Synced;
  bool Ticked = false;
  Work.OnTick = [&](const TProgressState&) { Ticked = true; };
  EXPECT_TRUE(Work.Run("Working", [&](TWorkContext& W) {
    Body = std::this_thread::get_id();
    EXPECT_FALSE(Work.OnUiThread());
    EXPECT_EQ(Work.Current(), &W);
    W.SetItem("item");
    W.SetProgress(5, 10);
    Work.Synchronize([&] { Synced = std::this_thread::get_id(); });
    // Nested work runs at once, as part of this one.
    EXPECT_TRUE(Work.Run("Inner", [&](TWorkContext& Inner) { EXPECT_EQ(&Inner, &W); }));
    WaitFor([&] { return !Ui.ProgressUpdates.empty(); });
  }));
  EXPECT_NE(Body, std::this_thread::get_id());
  EXPECT_EQ(Synced, std::this_thread::get_id());
  EXPECT_FALSE(Work.Running());
  EXPECT_TRUE(Ticked);
  // The nested Run adds no caption of its own, so "Inner" must not appear here.
  ASSERT_EQ(Ui.ProgressCaptions, (std::vector<std::string>{"Working"}));
  // The last update shows the end state.
  EXPECT_EQ(Ui.ProgressUpdates.back().Item, "item");
  EXPECT_EQ(Ui.ProgressUpdates.back().Done, 5);
  EXPECT_EQ(Ui.ProgressUpdates.back().Total, 10);
}

TEST(LongWork, ErrorsOfTheBodyAndOfSynchronisedCodeReachTheCaller) {
  TScriptedUi Ui;
  QWidget Window;
  TLongWork Work(Ui, &Window);
  EXPECT_THROW(Work.Run("x", [](TWorkContext&) { throw EDatabaseError("broken"); }),
               EDatabaseError);
  bool Caught = false;
  // The exception crosses threads twice over: thrown in the synchronised code, it comes out of
  // Synchronize inside the body. As the body catches it there, Run itself has nothing to pass on.
  Work.Run("y", [&](TWorkContext&) {
    try {
      Work.Synchronize([] { throw Exception("in the window"); });
    } catch (const Exception& E) {
      Caught = E.Message() == "in the window";
    }
  });
  EXPECT_TRUE(Caught);
  // An abort nobody asked for is no cancel: it passes on.
  EXPECT_THROW(Work.Run("z", [](TWorkContext&) { throw EAbort(); }), EAbort);
}

TEST(LongWork, CancelEndsCancellableWorkOnlyAndIsIgnoredPastThePointOfNoReturn) {
  TScriptedUi Ui;
  QWidget Window;
  TLongWork Work(Ui, &Window);
  int Told = 0;
  Work.OnCancel = [&] { ++Told; };
  // The scripted cancel fires on the first update with Done above 0, so SetProgress(1, 10) in the
  // body is what sets it off.
  Ui.CancelProgressWhen([](const TProgressState& S) { return S.Done > 0; });
  EXPECT_FALSE(Work.Run("cancel me", [&](TWorkContext& W) {
    W.SetProgress(1, 10);
    WaitFor([&] { return W.CancelRequested(); });
    // Leaves the body by an exception once a cancel was requested. Run turns that into a false
    // result instead of passing it to the caller.
    W.CheckCancel();
  }));
  EXPECT_EQ(Told, 1);

  // Past the point of no return Cancel is greyed and a request changes nothing.
  std::atomic<bool> Seen{false};
  // Drops the rule of the first run, so that the only cancel request in this one is the explicit
  // RequestCancel.
  Ui.CancelProgressWhen(nullptr);
  Ui.OnProgressUpdate = [&](const TProgressState& S) {
    if (!S.CanCancel) Seen = true;
  };
  EXPECT_TRUE(Work.Run("finish", [&](TWorkContext& W) {
    W.SetCancellable(false);
    EXPECT_FALSE(W.RequestCancel());
    WaitFor([&] { return Seen.load(); });
    W.CheckCancel();
  }));
  EXPECT_TRUE(Seen);
  // Still the one call from the first run: the refused request did not reach OnCancel.
  EXPECT_EQ(Told, 1);
}

TEST(LongWork, InputToTheWindowIsDroppedAndEscapeCancels) {
  TScriptedUi Ui;
  QWidget Window;
  auto* Child = new QPushButton("x", &Window);
  Window.show();
  int Clicks = 0;
  QObject::connect(Child, &QPushButton::clicked, [&] { ++Clicks; });
  bool Posted = false;
  Ui.OnProgressUpdate = [&](const TProgressState&) {
    // Updates can come repeatedly, but the keys must be queued only once.
    if (Posted) return;
    Posted = true;
    // The events are posted, not sent, so the event loop delivers them while the work is still
    // running. The queue takes ownership, which is why they are made with new. Space pressed and
    // released would click the button if it got through.
    QCoreApplication::postEvent(Child,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
    QCoreApplication::postEvent(Child,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
    QCoreApplication::postEvent(Child,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  };
  TLongWork Work(Ui, &Window);
  EXPECT_FALSE(Work.Run("wait", [&](TWorkContext& W) {
    // Only the Escape key can end this wait early. If it were dropped like the Space, the wait
    // would run out, CheckCancel would pass and Run would answer true.
    WaitFor([&] { return W.CancelRequested(); });
    W.CheckCancel();
  }));
  // Delivers whatever is still queued, so that a click that was merely held back would be counted
  // before the check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Posted);
  EXPECT_EQ(Clicks, 0);
  // Afterwards the window takes input again.
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
  // sendEvent delivers at once and does not take ownership, so events on the stack will do here.
  QCoreApplication::sendEvent(Child, &Press);
  QCoreApplication::sendEvent(Child, &Release);
  EXPECT_EQ(Clicks, 1);
}

TEST(ProgressDialog, AppearsAfterItsDelayShowsTheFiguresAndCancelsOnce) {
  QWidget Parent;
  Parent.show();
  int Cancels = 0;
  TProgressDialog Dialog(
      &Parent, "Adding", [&] { ++Cancels; }, 50);
  EXPECT_FALSE(Dialog.isVisible());
  QTimer Wait;
  Wait.setSingleShot(true);
  // Waits well past the dialog's delay of 50. The timer also wakes the loop below, which otherwise
  // blocks until some event arrives.
  Wait.start(120);
  while (Wait.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_TRUE(Dialog.isVisible());
  EXPECT_EQ(Dialog.windowTitle(), "Adding");

  TProgressState S;
  S.Action = "Adding files";
  S.Item = "/data/big.iso";
  S.Done = 3 << 20;
  S.Total = 12 << 20;
  Dialog.Update(S);
  EXPECT_EQ(Dialog.ItemLabel()->text(), "/data/big.iso");
  // The bar counts in thousandths: 3 MB of 12 MB is a quarter, hence 250 here and 25% in the text.
  EXPECT_EQ(Dialog.Bar()->value(), 250);
  EXPECT_EQ(Dialog.Bar()->text(), "25%  (3.0 MB of 12.0 MB)");
  S.Total = 0;
  Dialog.Update(S);
  EXPECT_EQ(Dialog.Bar()->maximum(), 0);  // busy: how far is not known

  // Escape asks to cancel and does not close the window; asking again does nothing.
  QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&Dialog, &Escape);
  EXPECT_EQ(Cancels, 1);
  EXPECT_TRUE(Dialog.isVisible());
  EXPECT_FALSE(Dialog.CancelButton()->isEnabled());
  // A click on a disabled button does nothing, so the count stays at 1.
  Dialog.CancelButton()->click();
  EXPECT_EQ(Cancels, 1);
  EXPECT_EQ(Dialog.ActionLabel()->text(), "Cancelling...");

  TProgressDialog Late(
      &Parent, "Late", [&] { ++Cancels; }, 50);
  // S is reused from above with cancelling switched off. Cancels is shared by both dialogs, so it
  // must keep the 1 from the first.
  S.CanCancel = false;
  Late.Update(S);
  EXPECT_FALSE(Late.CancelButton()->isEnabled());
  Late.CancelButton()->click();
  EXPECT_EQ(Cancels, 1);
}

}  // namespace
