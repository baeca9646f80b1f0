// Benchmarks of the database services: opening a table of large BLOBs with a
// client cursor (time and heap held), reading and writing one 50 MB BLOB (time
// against one memory copy), and a LIKE filter over 100,000 long texts against
// SQLite's own count(*) ... LIKE on the same file.
//
// The files are built once under $TMPDIR (or /tmp) and removed at exit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ado/Ado.h"
#include "platform/rtl/FileUtils.h"

using namespace Ado;

namespace {

// The folder is made on the first call and kept in a static, so all fixtures and the clean-up in
// main work on the same path.
std::string Folder() {
  static std::string F = CreateTempDir("adobench");
  return F;
}

std::string Cs(const std::string& File) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File;
}

// Exec with SQLite directly, to build the fixtures quickly.
void Exec(sqlite3* Db, const char* Sql) {
  char* Err = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Err) != SQLITE_OK) {
    // The message is copied before sqlite3_free, because the buffer belongs to SQLite and would be
    // gone by the time of the throw. Err can stay null on failure, hence the "?".
    std::string M = Err ? Err : "?";
    sqlite3_free(Err);
    throw std::runtime_error(M);
  }
}

// The database service creates the schema, so the table is laid out as the recordsets expect, and
// SQLite then runs Fill directly for speed. A file that already exists is returned as it is,
// without checking its contents.
std::string MakeDemo(const std::string& Name, const char* Fill) {
  std::string File = Folder() + "/" + Name;
  if (FileExists(File)) return File;
  {
    // The inner block drops Cat and C before SQLite opens the same file by itself.
    Catalog Cat;
    auto C = Cat.Create(Cs(File));
    C->Execute("CREATE TABLE Table1 (ID COUNTER, ZIP LONGBINARY, [Desc] TEXT(255), Files MEMO)");
  }
  sqlite3* Db;
  sqlite3_open(File.c_str(), &Db);
  // Without a journal or syncs a large fill avoids most of its disk overhead. The price is that a
  // failed fill cannot be rolled back, which is acceptable only because the file is disposable.
  Exec(Db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  Exec(Db, Fill);
  sqlite3_close(Db);
  return File;
}

const std::string& BlobFile() {
  // 2,000 blobs of 1,048,576 bytes need about 2 GB of free space in the temporary folder.
  static std::string F = MakeDemo(
      "blobs.mdb",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO Table1 (ZIP, [Desc], Files) SELECT randomblob(1048576), 'archive ' || i, "
      "'file' || i || '.txt' FROM n");
  return F;
}

const std::string& TextFile() {
  // 100,000 long texts of about 2 KB; one in a hundred holds the searched word.
  static std::string F =
      MakeDemo("texts.mdb",
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
               "INSERT INTO Table1 ([Desc], Files) SELECT 'row ' || i, "
               "replace(hex(randomblob(1000)), 'A', 'a') || CASE WHEN i % 100 = 0 THEN ' "
               "needle.txt' ELSE '' END "
               "FROM n");
  return F;
}

size_t HeapInUse() {
  // glibc serves large blocks by mmap and counts them in hblkhd, not in uordblks. Without the
  // second term a 50 MB buffer would not show up at all.
  return mallinfo2().uordblks + mallinfo2().hblkhd;
}

void BM_OpenTableOf2000OneMegabyteBlobs(benchmark::State& St) {
  const std::string& File = BlobFile();
  auto C = std::make_shared<Connection>();
  C->Open(Cs(File));
  double Held = 0;
  for (auto _ : St) {
    size_t Before = HeapInUse();
    auto R = std::make_shared<Recordset>();
    R->SetCursorLocation(adUseClient);
    R->Open("Table1", C, adOpenStatic, adLockOptimistic, adCmdTable);
    benchmark::DoNotOptimize(R->RecordCount());
    // Measured while R is still open, so it shows what the open recordset keeps. The counter
    // reports the last pass.
    Held = static_cast<double>(HeapInUse() - Before);
    // Releasing the recordset is left out of the time, but it must happen before the next pass
    // takes its Before value.
    St.PauseTiming();
    R.reset();
    St.ResumeTiming();
  }
  St.counters["heap_MB"] = Held / 1048576.0;
  St.counters["rows"] = 2000;
}
BENCHMARK(BM_OpenTableOf2000OneMegabyteBlobs)->Unit(benchmark::kMillisecond)->Iterations(5);

const std::string& BigFile() {
  // 52428800 is 50 * 1048576. The write benchmark replaces this blob with another of the same
  // length, so the read benchmark handles 50 MB whichever runs first.
  static std::string F = [] {
    std::string File = Folder() + "/big.mdb";
    Catalog Cat;
    auto C = Cat.Create(Cs(File));
    C->Execute("CREATE TABLE Table1 (ID COUNTER, ZIP LONGBINARY)");
    C->Execute("INSERT INTO Table1 (ZIP) VALUES (randomblob(52428800))");
    return File;
  }();
  return F;
}

void BM_Read50MegabyteBlob(benchmark::State& St) {
  auto C = std::make_shared<Connection>();
  C->Open(Cs(BigFile()));
  auto R = std::make_shared<Recordset>();
  R->SetCursorLocation(adUseClient);
  R->Open("Table1", C, adOpenStatic, adLockOptimistic, adCmdTable);
  // The field is looked up once, outside the loop, so that only fetching the value is timed.
  Field& Zip = R->Fields()["ZIP"];
  size_t Peak = 0;
  for (auto _ : St) {
    size_t Before = HeapInUse();
    Variant V = Zip.Value();
    // Taken while V is alive: it is the memory still held after the read, not a passing high point
    // during it.
    Peak = HeapInUse() - Before;
    benchmark::DoNotOptimize(V.Bytes().data());
  }
  St.counters["heap_MB_per_read"] = static_cast<double>(Peak) / 1048576.0;
  St.SetBytesProcessed(St.iterations() * 52428800);
}
BENCHMARK(BM_Read50MegabyteBlob)->Unit(benchmark::kMillisecond);

void BM_Write50MegabyteBlob(benchmark::State& St) {
  auto C = std::make_shared<Connection>();
  C->Open(Cs(BigFile()));
  auto R = std::make_shared<Recordset>();
  R->SetCursorLocation(adUseClient);
  R->Open("Table1", C, adOpenStatic, adLockOptimistic, adCmdTable);
  std::string Data(52428800, 'x');
  for (auto _ : St) {
    // Building the 50 MB value is itself a copy, so it is kept out of the time. It has to be
    // rebuilt on each pass because SetValue is given the value by move.
    St.PauseTiming();
    Variant V = Variant::FromBytes(Data);
    St.ResumeTiming();
    R->Fields()["ZIP"].SetValue(std::move(V));
    R->Update();
  }
  St.SetBytesProcessed(St.iterations() * 52428800);
}
BENCHMARK(BM_Write50MegabyteBlob)->Unit(benchmark::kMillisecond);

// One copy of 50 MB, the yardstick for the two above.
void BM_Copy50Megabytes(benchmark::State& St) {
  std::string Src(52428800, 'y');
  for (auto _ : St) {
    // Allocating and freeing the copy are timed along with copying the bytes.
    std::string Dst(Src);
    benchmark::DoNotOptimize(Dst.data());
  }
  St.SetBytesProcessed(St.iterations() * 52428800);
}
BENCHMARK(BM_Copy50Megabytes)->Unit(benchmark::kMillisecond);

void BM_LikeFilterOver100000LongTexts(benchmark::State& St) {
  auto C = std::make_shared<Connection>();
  C->Open(Cs(TextFile()));
  auto R = std::make_shared<Recordset>();
  R->SetCursorLocation(adUseClient);
  R->Open("Table1", C, adOpenStatic, adLockOptimistic, adCmdTable);
  int N = 0;
  for (auto _ : St) {
    // Rows with i % 100 = 0 hold the word, so 1,000 of the 100,000 should remain. The filler is
    // hex digits and cannot contain "needle" by chance.
    R->SetFilter(Variant("FILES LIKE '%needle%'"));
    N = R->RecordCount();
    // Zero is ADO's adFilterNone: it brings all rows back so that the next pass filters the full
    // table again. This reset is part of the time.
    R->SetFilter(Variant(0));
  }
  St.counters["matches"] = N;
}
BENCHMARK(BM_LikeFilterOver100000LongTexts)->Unit(benchmark::kMillisecond);

void BM_SqliteCountLikeOver100000LongTexts(benchmark::State& St) {
  sqlite3* Db;
  sqlite3_open_v2(TextFile().c_str(), &Db, SQLITE_OPEN_READONLY, nullptr);
  int N = 0;
  for (auto _ : St) {
    sqlite3_stmt* S;
    // Prepared anew on each pass, as the filter text is set anew above. The leading % rules out an
    // index search, so the whole table is scanned.
    sqlite3_prepare_v2(Db, "SELECT count(*) FROM Table1 WHERE Files LIKE '%needle%'", -1, &S,
                       nullptr);
    sqlite3_step(S);
    N = sqlite3_column_int(S, 0);
    sqlite3_finalize(S);
  }
  sqlite3_close(Db);
  St.counters["matches"] = N;
}
BENCHMARK(BM_SqliteCountLikeOver100000LongTexts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code Ec;
  // The error_code overload keeps a failed removal from throwing at exit. If no benchmark needed a
  // fixture, Folder() creates the folder here and it is removed at once.
  std::filesystem::remove_all(Folder(), Ec);
  return 0;
}
