// Scrolling a 10,000-row table of archives, and many small writes into one BLOB
// stream against one large write.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "TempDir.h"
#include "bench/dataset/BenchTable.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "db/dataset/MoxBlobStream.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace {

// Builds the table through a plain connection, closes that, then reopens the file through the
// dataset. Dir is declared first so that it is destroyed last, after T and Db have let go of the
// file.
struct Bench {
  explicit Bench(int Rows, int BlobBytes) {
    std::string Cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (Dir / "b.mdb");
    Ado::Catalog Cat;
    auto C = Cat.Create(Cs);
    C->Execute("CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255))");
    // One transaction around all the inserts, otherwise each row would pay for its own commit.
    C->BeginTrans();
    for (int I = 0; I < Rows; ++I)
      C->Execute("INSERT INTO Table1 (ZIP, [Desc]) VALUES (randomblob(" +
                 std::to_string(BlobBytes) + "), 'row " + std::to_string(I) + "')");
    C->CommitTrans();
    C->Close();
    OpenBenchTable(Db, T, Cs);
  }
  TempDir Dir;
  TMoxAdoDatabase Db;
  TMoxAdoTable T;
};

// Each pass walks the table down and back up, so it counts 20,000 steps, or 60,000 over the three
// passes.
void BM_ScrollTenThousandRows(benchmark::State& State) {
  Bench B(10000, 4096);
  int Rows = 0;
  for (auto _ : State) {
    for (B.T.First(); !B.T.Eof(); B.T.Next()) {
      benchmark::DoNotOptimize(B.T.RecNo());
      ++Rows;
    }
    for (B.T.Last(); !B.T.Bof(); B.T.Prior()) {
      benchmark::DoNotOptimize(B.T.RecordCount());
      ++Rows;
    }
  }
  // A rate that is inverted gives time per step: 60,000 steps in 0.6 s show as 10 microseconds.
  State.counters["per_row"] = benchmark::Counter(
      static_cast<double>(Rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrollTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void WriteIntoStream(benchmark::State& State, int Writes, int Chunk) {
  Bench B(1, 16);
  std::string Data(Chunk, 'x');
  for (auto _ : State) {
    B.T.Edit();
    {
      // The stream must be destroyed before the row is used again, hence the inner block. Cancel
      // then drops the edit, so that each pass starts from the same 16-byte blob.
      std::unique_ptr<TStream> S(B.T.CreateBlobStream(B.T.FieldByName("ZIP"), bmWrite));
      for (int I = 0; I < Writes; ++I) S->Write(Data.data(), Chunk);
    }
    benchmark::DoNotOptimize(B.T.CurrentLines());
    B.T.Cancel();
  }
  State.SetBytesProcessed(State.iterations() * int64_t(Writes) * Chunk);
}

void BM_TenThousandWritesOf5KB(benchmark::State& State) {
  WriteIntoStream(State, 10000, 5 * 1024);
}
// 10000 * 5 * 1024 is 51,200,000 bytes, the same total as the many small writes, so the two times
// compare directly.
void BM_OneWriteOf50MB(benchmark::State& State) {
  WriteIntoStream(State, 1, 10000 * 5 * 1024);
}
BENCHMARK(BM_TenThousandWritesOf5KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWriteOf50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
