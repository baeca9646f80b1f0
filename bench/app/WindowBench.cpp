// How responsive the window stays while it adds a 300 MB file to the current row:
// the longest gap between two turns of its event loop (target: under 100 ms),
// with a repaint asked for at every turn and the real progress window shown. For
// comparison, the same add run straight on the window's thread, as the window did
// before long commands moved to a worker.
//   QT_QPA_PLATFORM=offscreen build/bench/app/window_bench [MEGABYTES]
// MOXZIP_BENCH_DIR chooses the folder for the file and the database (default the
// temporary folder).
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/Unit1.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/QtUi.h"
#include "platform/ui/ScriptedUi.h"
#include "tools/mkdb/MakeDatabase.h"
#include "bench/ScratchSettings.h"

namespace {

// Answers the file dialog as scripted, but shows the real progress window.
class TBenchUi : public TScriptedUi {
 public:
  TQtUi Qt;
  std::unique_ptr<TProgressView> BeginProgress(const std::string& Caption,
                                               std::function<void()> OnCancel) override {
    TScriptedUi::BeginProgress(Caption, nullptr);
    return Qt.BeginProgress(Caption, std::move(OnCancel));
  }
};

// Pseudo-random letters and line breaks: they compress to about two thirds, at
// the pace of ordinary text.
void WriteText(const std::string& Name, int64_t Size) {
  std::string Chunk(1 << 20, '\0');
  uint64_t Seed = 0x9E3779B97F4A7C15ull;
  TFileStream F(Name, fmCreate);
  for (int64_t Written = 0; Written < Size;) {
    for (char& C : Chunk) {
      Seed ^= Seed << 13;
      Seed ^= Seed >> 7;
      Seed ^= Seed << 17;
      const unsigned V = unsigned(Seed % 64);
      C = V < 52 ? char('a' + V % 26) : (V < 62 ? ' ' : '\n');
    }
    const int64_t N = std::min<int64_t>(int64_t(Chunk.size()), Size - Written);
    F.Write(Chunk.data(), N);
    Written += N;
  }
}

// Watches the event loop of the window: every turn runs the timer and asks for a
// repaint; the longest gap between two turns is kept.
struct TLoopWatch {
  QTimer Timer;
  QElapsedTimer Clock;
  qint64 Last = 0;
  qint64 Longest = 0;
  long Turns = 0;
  explicit TLoopWatch(QWidget& Window) {
    Timer.setInterval(1);
    QObject::connect(&Timer, &QTimer::timeout, [this, &Window] {
      const qint64 Now = Clock.elapsed();
      Longest = std::max(Longest, Now - Last);
      Last = Now;
      ++Turns;
      Window.update();
    });
  }
  void Start() {
    Clock.start();
    Last = 0;
    Longest = 0;
    Turns = 0;
    Timer.start();
  }
  void Stop() {
    Longest = std::max(Longest, Clock.elapsed() - Last);
    Timer.stop();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  UseScratchSettings();
  QApplication App(argc, argv);
  const int64_t Megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  if (const char* Base = std::getenv("MOXZIP_BENCH_DIR"); Base && *Base) setenv("TMPDIR", Base, 1);
  const std::string Folder = CreateTempDir("windowbench");
  if (Folder.empty()) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  const std::string File = Folder + "/big.txt", Db = Folder + "/db.mdb";
  std::printf("writing a %lld MB file...\n", static_cast<long long>(Megabytes));
  std::fflush(stdout);
  WriteText(File, Megabytes << 20);
  MakeDatabaseIfMissing(Db);

  int Result = 0;
  {
    TBenchUi Ui;
    TForm1 Form(Ui, Db);
    Ui.Qt.SetParent(&Form);
    Form.resize(900, 600);
    Form.show();
    QApplication::processEvents();
    TLoopWatch Watch(Form);

    // Through the window's command: the work runs on a worker thread.
    Ui.AnswerOpen({File});
    QElapsedTimer Took;
    Took.start();
    Watch.Start();
    Form.PopupMenu1Items[2]->trigger();  // "Add file to archive"
    Watch.Stop();
    const double Seconds = Took.elapsed() / 1000.0;
    const bool Added =
        Ui.Errors.empty() && Form.MoxDbZip1->IsZipFile() && Form.MoxDbZip1->Entries()->Count() >= 1;
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    std::printf("add of %lld MB through the window's command: %.1f s, %ld loop turns\n",
                static_cast<long long>(Megabytes), Seconds, Watch.Turns);
    std::printf("  longest gap between event-loop turns: %lld ms (target: under 100 ms)%s\n",
                static_cast<long long>(Watch.Longest), Watch.Longest < 100 ? "" : "  MISSED");
    if (!Added) {
      std::printf("  the add failed: %s\n", Ui.Errors.empty() ? "?" : Ui.Errors.front().c_str());
      Result = 1;
    }
    if (Watch.Longest >= 100) Result = 1;

    // The same add straight on the window's thread, for comparison.
    Watch.Start();
    QTimer::singleShot(0, [&] {
      Form.MoxDbZip1->AddFile(File, "again/big.txt");
      Watch.Stop();
    });
    while (Watch.Timer.isActive()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("the same add on the window's thread: longest gap %lld ms\n",
                static_cast<long long>(Watch.Longest));
  }
  DeleteFile(File);
  DeleteFile(Db);
  RemoveDir(Folder);
  return Result;
}
