// A global file search: a filter on the Files column of 10,000 rows holding 200
// names each, clearing it again, and a Locate on the same column.
#include <benchmark/benchmark.h>

#include <string>

#include "TempDir.h"
#include "bench/dataset/BenchTable.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoCriteria.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"

namespace {

// Dir comes first among the members so that the folder outlives the table and the connection,
// which are destroyed before it.
struct SearchBench {
  SearchBench() {
    std::string Cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (Dir / "s.mdb");
    Ado::Catalog Cat;
    auto C = Cat.Create(Cs);
    C->Execute(
        "CREATE TABLE Table1 (ID COUNTER PRIMARY KEY, ZIP LONGBINARY, [Desc] TEXT(255), Files "
        "MEMO)");
    C->BeginTrans();
    // Each row gets 200 lines ending in CR LF. Row 9876, for example, begins with
    // "folder0/file_9876_0.txt", since 0 % 7 is 0.
    for (int R = 0; R < 10000; ++R) {
      std::string Files;
      for (int N = 0; N < 200; ++N)
        Files += "folder" + std::to_string(N % 7) + "/file_" + std::to_string(R) + "_" +
                 std::to_string(N) + ".txt\r\n";
      C->Execute("INSERT INTO Table1 ([Desc], Files) VALUES ('row', '" + Files + "')");
    }
    C->CommitTrans();
    C->Close();
    OpenBenchTable(Db, T, Cs);
  }
  TempDir Dir;
  TMoxAdoDatabase Db;
  TMoxAdoTable T;
};

// Built on first use and shared by the benchmarks, so each one has to leave the table unfiltered
// for the next.
SearchBench& Shared() {
  static SearchBench B;
  return B;
}

void BM_GlobalSearch(benchmark::State& State) {
  SearchBench& B = Shared();
  for (auto _ : State) {
    // The text occurs only in row 9876, in its names 1, 10 to 19 and 100 to 199.
    B.T.SetFilter(ContainsCriteria("Files", "file_9876_1"));
    B.T.SetFiltered(true);
    benchmark::DoNotOptimize(B.T.RecordCount());
    // Removing the filter is not timed here; BM_ClearSearch measures that half, with the pauses
    // the other way round.
    State.PauseTiming();
    B.T.SetFiltered(false);
    B.T.SetFilter("");
    State.ResumeTiming();
  }
}
BENCHMARK(BM_GlobalSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ClearSearch(benchmark::State& State) {
  SearchBench& B = Shared();
  for (auto _ : State) {
    State.PauseTiming();
    B.T.SetFilter(ContainsCriteria("Files", "file_9876_1"));
    B.T.SetFiltered(true);
    State.ResumeTiming();
    B.T.SetFiltered(false);
    B.T.SetFilter("");
    // Asking for the count inside the timed part includes any work the table puts off until its
    // rows are needed.
    benchmark::DoNotOptimize(B.T.RecordCount());
  }
}
BENCHMARK(BM_ClearSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

// Locate by the beginning of a row's file list: the filter path over the clone.
void BM_LocateByFileList(benchmark::State& State) {
  SearchBench& B = Shared();
  for (auto _ : State) {
    // Starts each pass from the same row. The match is row 9,877 of 10,000, so a search in order
    // has to go through nearly the whole table.
    B.T.First();
    if (!B.T.Locate("Files", TVariant("folder0/file_9876_0.txt"), loPartialKey))
      State.SkipWithError("not found");
  }
}
BENCHMARK(BM_LocateByFileList)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
