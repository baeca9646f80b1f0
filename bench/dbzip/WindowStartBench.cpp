// The window's start on a new database of 2,000 rows of 1 MB archives: opening the
// connection and the table, loading the first row's archive and showing the views,
// offscreen. Prints the median of several starts and the process's peak memory.
//
//   window_start_bench [FOLDER]   (a database of about 2 GB is made there)
#include <sqlite3.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench/ScratchSettings.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/ScriptedUi.h"
#include "tests/dbzip/BoundTable.h"
#include "zip/MoxZip.h"

namespace {

constexpr int Rows = 2000;

// A 1 MiB archive of incompressible data in a few entries.
std::string OneMiBArchive() {
  auto Stream = std::make_unique<TMemoryStream>();
  Stream->WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  TMoxZip Zip;
  Zip.SetCompressionType(ctNone);
  Zip.Open(Stream.get());
  uint32_t X = 1;
  for (int I = 0; I < 4; ++I) {
    std::string Data(256 << 10, '\0');
    for (char& C : Data) C = char((X = X * 1103515245 + 12345) >> 24);
    TStringStream In(Data);
    Zip.AddStream("docs/part" + std::to_string(I) + ".bin", 0x20, In, Now());
  }
  Zip.Close();
  return Stream->DataString();
}

// The table as new databases lay it out (ZIP last), filled straight through SQLite.
void MakeDatabase(const std::string& File) {
  std::filesystem::remove(File);
  CreateArchiveDatabase(File);
  const std::string Zip = OneMiBArchive();
  const std::string Files =
      "docs\\\r\ndocs\\part0.bin\r\ndocs\\part1.bin\r\ndocs\\part2.bin\r\n"
      "docs\\part3.bin\r\n";
  sqlite3* Db = nullptr;
  sqlite3_open(File.c_str(), &Db);
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO Table1 ([Desc], Files, ZIP) VALUES (?, ?, ?)", -1, &Insert,
                     nullptr);
  for (int R = 0; R < Rows; ++R) {
    std::string Desc = "/data/archives/row" + std::to_string(R) + ".zip";
    sqlite3_bind_text(Insert, 1, Desc.data(), int(Desc.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(Insert, 2, Files.data(), int(Files.size()), SQLITE_STATIC);
    sqlite3_bind_blob64(Insert, 3, Zip.data(), Zip.size(), SQLITE_STATIC);
    if (sqlite3_step(Insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(Db);
}

int64_t StatusKiB(const char* Key) {
  std::ifstream In("/proc/self/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Key, 0) == 0) return std::stoll(Line.substr(Line.find(':') + 1));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  UseScratchSettings();
  QApplication App(argc, argv);
  const bool Own = argc < 2;
  const std::string Folder = Own ? CreateTempDir("startbench") : std::string(argv[1]);
  std::filesystem::create_directories(Folder);
  const std::string File = Folder + "/db.mdb";
  try {
    std::printf("Making %d rows of 1 MiB in %s ...\n", Rows, File.c_str());
    MakeDatabase(File);
    const int64_t Before = StatusKiB("VmRSS:");
    std::vector<double> Times;
    for (int Run = 0; Run < 7; ++Run) {
      auto T0 = std::chrono::steady_clock::now();
      {
        TScriptedUi Ui;
        TForm1 Form(Ui, File);
        Form.show();
        QApplication::processEvents();
        if (!Ui.Errors.empty()) throw std::runtime_error(Ui.Errors.front());
        Times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count());
      }
    }
    std::sort(Times.begin(), Times.end());
    std::printf(
        "window start, %d rows x 1 MB: median %.4f s (fastest %.4f s, slowest %.4f s); "
        "target < 0.15 s\n",
        Rows, Times[Times.size() / 2], Times.front(), Times.back());
    std::printf("peak memory of the process %.1f MiB (%.1f MiB before the first start)\n",
                double(StatusKiB("VmHWM:")) / 1024, double(Before) / 1024);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "window_start_bench: %s\n", E.what());
    if (Own) std::filesystem::remove_all(Folder);
    return 1;
  }
  if (Own) std::filesystem::remove_all(Folder);
  return 0;
}
