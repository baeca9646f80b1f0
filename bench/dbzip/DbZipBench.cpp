// Writing an archive back into its row: adding a 1 KB file to a 50 MB archive
// with AutoPost, against a plain SQLite update of the same BLOB (grown by 1 KB
// each time, as the add grows it), and the peak memory of that add.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/rtl/FileUtils.h"

namespace {

constexpr int64_t ArchiveMiB = 50;
const std::string OneKiB(1024, 'k');

std::string JetConnectionString(const std::string& File) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File;
}

// 50 entries of 1 MiB that do not compress, stored.
std::string MakeArchive() {
  auto Stream = std::make_unique<TMemoryStream>();
  Stream->WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  TMoxZip Zip;
  Zip.SetCompressionType(ctNone);
  Zip.Open(Stream.get());
  std::mt19937 Random(7);
  for (int i = 0; i < ArchiveMiB; ++i) {
    std::string Data(1 << 20, '\0');
    for (char& c : Data) c = char(Random());
    TStringStream In(Data);
    Zip.AddStream("part" + std::to_string(i) + ".bin", 0x20, In, Now());
  }
  Zip.Close();
  return Stream->DataString();
}

// A database file with one row holding the archive; made once per run.
struct TDatabase {
  TDatabase() : Dir(CreateTempDir("dbzipbench")), File(Dir + "/db.mdb") {
    Ado::Catalog Cat;
    auto C = Cat.Create(JetConnectionString(File));
    C->Execute(
        "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255), Files "
        "MEMO)");
    C->Close();
    sqlite3_open(File.c_str(), &Db);
    std::string Archive = MakeArchive();
    Size = int64_t(Archive.size());
    Exec("INSERT INTO Table1 (ZIP) VALUES (?)", Archive);
  }
  ~TDatabase() {
    sqlite3_close(Db);
    DeleteFile(File);
    RemoveDir(Dir);
  }
  void Exec(const char* Sql, const std::string& Blob) {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr);
    sqlite3_bind_blob64(S, 1, Blob.data(), Blob.size(), SQLITE_STATIC);
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_finalize(S);
  }
  std::string Dir, File;
  sqlite3* Db = nullptr;
  int64_t Size = 0;
};

TDatabase& Database() {
  static TDatabase D;
  return D;
}

// The demo's wiring on the file, with the row's archive loaded.
struct TBinding {
  TBinding() {
    Db.SetLoginPrompt(false);
    Db.SetConnectionString(JetConnectionString(Database().File));
    Table.SetDatabase(&Db);
    Table.SetTableName("Table1");
    Source.SetDataSet(&Table);
    Zip.SetDataSource(&Source);
    Zip.SetDataField("ZIP");
    Zip.SetAutoPost(true);
    Db.Open();
    Table.Open();
    if (!Zip.IsZipFile()) throw std::runtime_error("the row's archive did not load");
  }
  ~TBinding() {
    Table.Close();
    Db.Close();
  }
  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
  TDataSource Source;
  TMoxDbZip Zip;
};

void BM_PlainSqliteUpdate(benchmark::State& State) {
  TDatabase& D = Database();
  std::string Blob(size_t(D.Size), '\0');
  {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(D.Db, "SELECT ZIP FROM Table1 WHERE ID = 1", -1, &S, nullptr);
    sqlite3_step(S);
    Blob.assign(static_cast<const char*>(sqlite3_column_blob(S, 0)),
                size_t(sqlite3_column_bytes(S, 0)));
    sqlite3_finalize(S);
  }
  // A changed archive each time, as an add makes one.
  for (auto _ : State) {
    Blob.append(OneKiB);
    D.Exec("UPDATE Table1 SET ZIP = ? WHERE ID = 1", Blob);
  }
  State.SetBytesProcessed(State.iterations() * D.Size);
}
BENCHMARK(BM_PlainSqliteUpdate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AddOneKiBWithAutoPost(benchmark::State& State) {
  TBinding B;
  int N = 0;
  for (auto _ : State) {
    TStringStream In(OneKiB);
    B.Zip.AddStream("added" + std::to_string(N++) + ".txt", 0x20, In, Now());
  }
  State.counters["archive_MiB"] = double(B.Zip.ArchiveStream()->Size()) / (1 << 20);
}
BENCHMARK(BM_AddOneKiBWithAutoPost)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int64_t StatusKiB(const char* Key) {
  std::ifstream In("/proc/self/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Key, 0) == 0) return std::stoll(Line.substr(Line.find(':') + 1));
  return -1;
}

// Peak resident memory of one add above what the process held before the row's
// archive was loaded, as a multiple of the archive's size.
void BM_AddPeakMemory(benchmark::State& State) {
  const int64_t Size = Database().Size;
  for (auto _ : State) {
    State.PauseTiming();
    const int64_t Before = StatusKiB("VmRSS:");
    auto B = std::make_unique<TBinding>();
    const int64_t Loaded = StatusKiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak at the present size
    State.ResumeTiming();
    TStringStream In(OneKiB);
    B->Zip.AddStream("peak.txt", 0x20, In, Now());
    State.PauseTiming();
    const int64_t Peak = StatusKiB("VmHWM:");
    B->Zip.Remove(B->Zip.Entries()->IndexOf("peak.txt"));
    B.reset();
    State.counters["loaded_x"] = double(Loaded - Before) * 1024 / double(Size);
    State.counters["peak_x"] = double(Peak - Before) * 1024 / double(Size);
    State.ResumeTiming();
  }
}
BENCHMARK(BM_AddPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
