// What opening a persisted XML file of many empty rows costs: the file's size, the
// memory the open adds (peak resident set) and the time, per row. Usage:
//   persist_open_bench [rows [columns]]   (2,000,000 rows of 3 columns by default:
//   16 MB of "<z:row/>")
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Persistence.h"
#include "platform/ado/RecordsetData.h"
#include "platform/rtl/Streams.h"

namespace {

long PeakKb() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_maxrss;
}

long CurrentKb() {
  FILE* F = std::fopen("/proc/self/statm", "r");
  long Pages = 0, Resident = 0;
  if (F) {
    if (std::fscanf(F, "%ld %ld", &Pages, &Resident) != 2) Resident = 0;
    std::fclose(F);
  }
  return Resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  long Rows = argc > 1 ? std::atol(argv[1]) : 2000000;
  long Columns = argc > 2 ? std::atol(argv[2]) : 3;
  std::string Path = (std::filesystem::temp_directory_path() /
                      ("persist_open_bench_" + std::to_string(getpid()) + ".xml"))
                         .string();
  {
    // Every value NULL: each row is an empty element. The file is written row by
    // row so that making it costs the benchmark no memory.
    Ado::RecordsetData Data;
    const Ado::DataTypeEnum Types[] = {Ado::adInteger, Ado::adVarWChar, Ado::adLongVarWChar};
    for (long I = 0; I < Columns; ++I) {
      Ado::ColumnInfo C;
      C.Name = "C" + std::to_string(I + 1);
      C.Type = Types[I % 3];
      Data.Columns.push_back(C);
    }
    Data.Rows.resize(1);
    Data.Rows[0].Values.assign(Data.Columns.size(), Ado::Variant::Null());
    TStringStream Out;
    Ado::StandardRecordsetPersistence().Save(Data, Ado::adPersistXML, Out);
    const std::string Xml = Out.DataString();
    size_t RowAt = Xml.find("<z:row");
    size_t RowEnd = Xml.find('>', RowAt) + 1;
    std::string Row = Xml.substr(RowAt, RowEnd - RowAt);
    TFileStream F(Path, fmCreate);
    F.WriteString(Xml.substr(0, RowAt));
    std::string Block;
    for (long I = 0; I < Rows; ++I) {
      Block += Row;
      if (Block.size() > (1 << 20)) {
        F.WriteString(Block);
        Block.clear();
      }
    }
    F.WriteString(Block);
    F.WriteString(Xml.substr(RowEnd));
  }
  long FileBytes = static_cast<long>(std::filesystem::file_size(Path));
  long Before = CurrentKb();
  auto Start = std::chrono::steady_clock::now();
  // The dataset reads a persisted file through an open connection.
  std::string DbPath = Path + ".db";
  std::string Cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + DbPath;
  Ado::Catalog().Create(Cs)->Close();
  TMoxAdoDatabase Db;
  Db.SetLoginPrompt(false);
  Db.SetConnectionString(Cs);
  Db.Open();
  TMoxAdoTable T;
  T.SetDatabase(&Db);
  T.SetTableType(adCmdFile);
  T.SetTableName(Path);
  T.Open();
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  long After = CurrentKb();
  long Peak = PeakKb();
  std::printf("rows %ld of %ld columns, file %.1f MB (%.1f bytes/row)\n", Rows, Columns,
              FileBytes / 1e6, double(FileBytes) / Rows);
  std::printf("open: %.2f s, resident +%.1f MB after (%.0f bytes/row), peak %.1f MB\n", Seconds,
              (After - Before) / 1024.0, (After - Before) * 1024.0 / Rows, Peak / 1024.0);
  std::printf("record count %d\n", T.RecordCount());
  T.Close();
  Db.Close();
  std::filesystem::remove(Path);
  std::filesystem::remove(DbPath);
  return 0;
}
