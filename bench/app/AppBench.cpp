// The window's file search on large data: a global search over 10,000 rows whose
// file lists hold 200 names each, clearing it, and stepping a local search
// through a 10,000-entry archive. The window is the real one, offscreen.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/Unit1.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/ScriptedUi.h"
#include "views/MoxZipListView.h"
#include "bench/ScratchSettings.h"

namespace {

constexpr int Rows = 10000;
constexpr int NamesPerRow = 200;
constexpr int ArchiveEntries = 10000;

std::string Dir() {
  static std::string D = CreateTempDir("appbench");
  return D;
}

// Writes a stored archive of empty entries with Python's zipfile; Names is a
// Python expression for the list of names.
std::string PythonZip(const std::string& Names) {
  const std::string File = Dir() + "/names.zip";
  const std::string Cmd = "python3 -c \"import zipfile\nz=zipfile.ZipFile('" + File +
                          "','w')\nfor n in " + Names + ":\n z.writestr(n,'')\nz.close()\"";
  if (std::system(Cmd.c_str()) != 0) throw std::runtime_error("python3 zipfile failed");
  std::string Bytes = TFileStream(File, fmOpenRead).ReadAll();
  DeleteFile(File);
  return Bytes;
}

// Name k of row r, as a display path.
std::string RowName(int Row, int K) {
  return "dir" + std::to_string(K % 10) + "\\report_" + std::to_string(Row) + "_" +
         std::to_string(K) + ".txt";
}

// A database of Table1 with the given rows, written straight through SQLite in
// one transaction.
struct TDatabaseFile {
  std::string File;
  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;

  explicit TDatabaseFile(const std::string& Name) : File(Dir() + "/" + Name) {
    Ado::Catalog Cat;
    auto C = Cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File);
    C->Execute(
        "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255), Files "
        "MEMO)");
    C->Close();
    sqlite3_open(File.c_str(), &Db);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(Db, "INSERT INTO Table1 (ZIP, [Desc], Files) VALUES (?, ?, ?)", -1, &Insert,
                       nullptr);
  }
  void Add(const std::string& Zip, const std::string& Desc, const std::string& Files) {
    sqlite3_bind_blob64(Insert, 1, Zip.data(), Zip.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(Insert, 2, Desc.data(), int(Desc.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(Insert, 3, Files.data(), int(Files.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(Insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_reset(Insert);
  }
  void Done() {
    sqlite3_finalize(Insert);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(Db);
  }
};

// 10,000 rows of 200 names. Every hundredth row holds a 200-entry archive of its
// names; the others a one-entry archive, so that the file stays small. The name
// searched for is in row 9,900 only, so the filter must look at every row.
const std::string& BigTable() {
  static const std::string File = [] {
    TDatabaseFile D("rows.mdb");
    const std::string Small = PythonZip("['a.txt']");
    for (int r = 0; r < Rows; ++r) {
      std::string Files;
      for (int k = 0; k < NamesPerRow; ++k) Files += RowName(r, k) + "\r\n";
      std::string Zip = Small;
      if (r % 100 == 0)
        Zip = PythonZip("['dir%d/report_" + std::to_string(r) +
                        "_%d.txt'%(k%10,k) for k in range(" + std::to_string(NamesPerRow) + ")]");
      D.Add(Zip, "row " + std::to_string(r), Files);
    }
    D.Done();
    return D.File;
  }();
  return File;
}

// One row with 10,000 entries: 100 folders of 100 files; "hit" is in one name of
// every tenth folder.
const std::string& BigArchive() {
  static const std::string File = [] {
    TDatabaseFile D("archive.mdb");
    D.Add(PythonZip("['dir%02d/%s%05d.txt'%(i//100,'hit' if i%1000==7 else 'file',i) for i in "
                    "range(" +
                    std::to_string(ArchiveEntries) + ")]"),
          "big", "");
    D.Done();
    return D.File;
  }();
  return File;
}

struct TWindow {
  TScriptedUi Ui;
  TForm1 Form;
  explicit TWindow(const std::string& File) : Form(Ui, File) {
    Form.show();
    if (!Ui.Errors.empty()) throw std::runtime_error(Ui.Errors.front());
  }
  void Global(const std::string& Text) {
    Form.Edit1->setText(QString::fromStdString(Text));
    Form.Run([&] { Form.Button1Click(); });
  }
  void Clear() {
    Form.Run([&] { Form.Button2Click(); });
  }
  void Check(bool Filtered) {
    if (!Ui.Errors.empty()) throw std::runtime_error(Ui.Errors.front());
    if (Form.MoxAdoTable1->Filtered() != Filtered) throw std::runtime_error("filter state");
  }
  std::string Selected() const {
    TListItem* Item = Form.ListView1->Selected();
    return Item ? Item->Caption() : std::string();
  }
};

// The name is in one row near the end: every row's list is looked at, one row
// stays, its archive is loaded and the name is shown.
void BM_GlobalFindOneRow(benchmark::State& State) {
  TWindow W(BigTable());
  for (auto _ : State) {
    W.Global("report_9900_150.txt");
    State.PauseTiming();
    W.Check(true);
    if (W.Selected() != "report_9900_150.txt") throw std::runtime_error("not found");
    W.Clear();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_GlobalFindOneRow)->Unit(benchmark::kMillisecond);

// A text every row holds: all 10,000 rows stay visible.
void BM_GlobalFindEveryRow(benchmark::State& State) {
  TWindow W(BigTable());
  for (auto _ : State) {
    W.Global("report_");
    State.PauseTiming();
    W.Check(true);
    W.Clear();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_GlobalFindEveryRow)->Unit(benchmark::kMillisecond);

// A text no row holds: every list is looked at and the grid empties.
void BM_GlobalFindNoRow(benchmark::State& State) {
  TWindow W(BigTable());
  for (auto _ : State) {
    W.Global("absent.doc");
    State.PauseTiming();
    W.Check(true);
    W.Clear();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_GlobalFindNoRow)->Unit(benchmark::kMillisecond);

// Clearing a one-row result: all 10,000 rows come back.
void BM_ClearSearch(benchmark::State& State) {
  TWindow W(BigTable());
  for (auto _ : State) {
    State.PauseTiming();
    W.Global("report_9900_150.txt");
    W.Check(true);
    State.ResumeTiming();
    W.Clear();
    State.PauseTiming();
    W.Check(false);
    State.ResumeTiming();
  }
}
BENCHMARK(BM_ClearSearch)->Unit(benchmark::kMillisecond);

// One step of a local search through a 10,000-entry archive of 100 folders: each
// step goes to the next tenth folder (a scan of the names and a new folder in the
// list), the last wraps to the first.
void BM_LocalFindStep(benchmark::State& State) {
  TWindow W(BigArchive());
  W.Form.Edit1->setText("HIT");
  for (auto _ : State) {
    W.Form.Run([&] { W.Form.Button3Click(); });
    State.PauseTiming();
    W.Check(false);
    if (W.Selected().rfind("hit", 0) != 0) throw std::runtime_error("not found");
    State.ResumeTiming();
  }
}
BENCHMARK(BM_LocalFindStep)->Unit(benchmark::kMillisecond);

// The only match is the one selected: the scan runs past it to the end, wraps and
// comes back to the same folder.
void BM_LocalFindOnlyMatch(benchmark::State& State) {
  TWindow W(BigArchive());
  W.Form.Edit1->setText("hit05007");
  for (auto _ : State) {
    W.Form.Run([&] { W.Form.Button3Click(); });
    State.PauseTiming();
    W.Check(false);
    if (W.Selected() != "hit05007.txt") throw std::runtime_error("not found");
    State.ResumeTiming();
  }
}
BENCHMARK(BM_LocalFindOnlyMatch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  UseScratchSettings();
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DeleteFile(Dir() + "/rows.mdb");
  DeleteFile(Dir() + "/archive.mdb");
  RemoveDir(Dir());
  return 0;
}
