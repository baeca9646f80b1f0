// What the history costs, inside one process, on a 200 MB row of incompressible
// entries with small files between them: deleting one 1 KB file with the history
// on and off (two equal rows of one database, changed through two connections, one
// with the history; the runs alternate, so that both see the same machine and the
// same storage), restoring a deleted file against adding a new file of the same
// size, and what one delete adds to the history and to the database. Medians of
// the runs are printed next to the targets.
//
//   history_bench [--server] [FOLDER] [RUNS]
//     a database of about 400 MB is made: a file in FOLDER, or with --server a
//     database of the PostgreSQL server that scripts/pg-server.sh describes
//     (reached over TCP as MOX_PG_USER, the password from PGPASSFILE; dropped
//     after). FOLDER: default a new temporary folder, removed after; 11 runs.
//
//   scripts/pg-server.sh build/bench/dbzip/history_bench --server
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/dbzip/BenchRow.h"
#include "dbzip/HistoryRestore.h"
#include "dbzip/RowHistory.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Sql.h"
#include "platform/rtl/FileUtils.h"
#include "zip/MoxZip.h"

namespace {

std::string Folder;
// With --server: the server's address and role, and the databases made on it.
std::string Server;
std::vector<std::string> Databases;

std::string Env(const char* Name) {
  const char* V = std::getenv(Name);
  return V ? V : "";
}

std::string ServerDatabase(const std::string& Database) {
  return "Provider=PostgreSQL;Data Source=" + Server + ";Initial Catalog=" + Database +
         ";User ID=" + Env("MOX_PG_USER");
}

// What TBound opens for a store named Name: a file in Folder, or a database of
// the server.
std::string StoreOf(std::string Name) {
  if (Server.empty()) return Folder + "/" + Name + ".mdb";
  std::replace(Name.begin(), Name.end(), '-', '_');
  Databases.push_back("mox_history_" + std::to_string(::getpid()) + "_" + Name);
  return ServerDatabase(Databases.back());
}

// What the store takes: the file, or the database on the server.
int64_t StoreSize(TBound& B, const std::string& Store) {
  if (Server.empty()) return FileSize(Store);
  auto Rs = B.Db.Connection()->Execute("SELECT pg_database_size(current_database())");
  return Rs->Fields().Item(0).Value().AsInt64();
}

void DropDatabases() {
  if (Databases.empty()) return;
  try {
    auto C = std::make_shared<Ado::Connection>();
    C->Open(ServerDatabase("postgres"));
    for (const std::string& D : Databases)
      C->Execute("DROP DATABASE IF EXISTS " + Ado::QuoteIdentifier(D) + " WITH (FORCE)");
    C->Close();
  } catch (const std::exception&) {
    // The private server goes with its folder.
  }
}
constexpr int Parts = 200;
constexpr int SmallSize = 1024;

std::string Incompressible(size_t Size, uint64_t Seed) {
  std::string Data(Size, '\0');
  uint64_t X = 88172645463325252ull + Seed;
  for (size_t K = 0; K + 8 <= Data.size(); K += 8) {
    X ^= X << 13;
    X ^= X >> 7;
    X ^= X << 17;
    std::memcpy(&Data[K], &X, 8);
  }
  return Data;
}

// 200 stored entries of 10^6 bytes, with Smalls files of 1 KB in the middle: each
// delete of one moves the hundred entries after it.
void MakeArchive(const std::string& Name, int Smalls) {
  auto* File = new TFileStream(Name, fmCreate);
  File->WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  TMoxZip Zip;
  Zip.SetCompressionType(ctNone);
  Zip.Open(File);
  Zip.BeginUpdate();
  for (int I = 0; I < Parts; ++I) {
    TStringStream In(Incompressible(1000000, uint64_t(I)));
    Zip.AddStream("part" + std::to_string(I) + ".bin", 0x20, In, Now());
    if (I == Parts / 2)
      for (int S = 0; S < Smalls; ++S) {
        TStringStream Small(Incompressible(SmallSize, 1000 + uint64_t(S)));
        Zip.AddStream("small" + std::to_string(S) + ".bin", 0x20, Small, Now());
      }
  }
  Zip.EndUpdate();
  Zip.Close();
  delete File;
}

// A database whose Table1 holds Rows rows of the archive Zip.
void MakeDatabase(const std::string& Name, const std::string& Zip, int Rows) {
  if (Server.empty()) std::filesystem::remove(Name);
  CreateArchiveDatabase(Name);  // a file, or a store on the server by its connection string
  TBound B(Name);
  for (int I = 0; I < Rows; ++I) {
    B.Table.Insert();
    B.Zip.PutArchiveFile(Zip);
    B.Table.Post();
  }
}

// The row that B shows.
void GoTo(TBound& B, int64_t Row) {
  if (!B.Table.Locate("ID", TVariant(Row), 0))
    throw std::runtime_error("no row " + std::to_string(Row));
}

void Settle() {
  ::sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

double Timed(const std::function<void()>& F) {
  Settle();
  auto T0 = std::chrono::steady_clock::now();
  F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

// Not a number for no timings (a history that kept nothing to restore).
double Median(std::vector<double> V) {
  if (V.empty()) return std::nan("");
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  if (!Args.empty() && Args[0] == "--server") {
    Args.erase(Args.begin());
    if (Env("MOX_PG_HOST").empty() || Env("MOX_PG_PORT").empty() || Env("MOX_PG_USER").empty()) {
      std::fprintf(stderr,
                   "history_bench --server needs a PostgreSQL server: run it as\n"
                   "  scripts/pg-server.sh build/bench/dbzip/history_bench --server\n");
      return 2;
    }
    Server = Env("MOX_PG_HOST") + ":" + Env("MOX_PG_PORT");
  }
  const bool Own = Args.empty();
  Folder = Own ? CreateTempDir("historybench") : Args[0];
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int Runs = Args.size() > 1 ? std::max(1, std::atoi(Args[1].c_str())) : 11;
  std::filesystem::create_directories(Folder);
  int Status = 0;
  try {
    std::printf("Making the fixtures %s (%u cores) ...\n",
                (Server.empty() ? "in " + Folder : "on the server at " + Server).c_str(),
                std::thread::hardware_concurrency());
    const std::string Zip = Folder + "/row.zip", Db = StoreOf("rows");
    MakeArchive(Zip, Runs);
    MakeDatabase(Db, Zip, 2);
    std::printf("row: %lld bytes, %d entries of 10^6 bytes and %d of %d bytes\n",
                (long long)FileSize(Zip), Parts, Runs, SmallSize);

    // Row 1 without the history, row 2 with it.
    TBound WithOut(Db), With(Db);
    GoTo(With, 2);
    TRowHistory History(With.Db.Connection());
    With.Zip.SetHistory(&History);
    const int64_t Before = StoreSize(With, Db);

    std::vector<double> DeleteOff, DeleteOn, Kept;
    for (int I = 0; I < Runs; ++I) {
      const std::string Name = "small" + std::to_string(I) + ".bin";
      // Each goes first every other run.
      for (TBound* B :
           I % 2 ? std::vector<TBound*>{&With, &WithOut} : std::vector<TBound*>{&WithOut, &With}) {
        const double T = Timed([&] { B->Zip.Remove(B->Zip.Entries()->IndexOf(Name)); });
        (B == &With ? DeleteOn : DeleteOff).push_back(T);
      }
      int64_t Bytes = 0;
      for (const THistoryItem& Item : History.LastChange(2)) Bytes += Item.Bytes;
      Kept.push_back(double(Bytes));
    }
    const double Off1 = Median(DeleteOff), On1 = Median(DeleteOn);
    std::printf("\nDelete one %d-byte file from the 200 MB row, median of %d:\n", SmallSize, Runs);
    std::printf("  history off %8.3f s   on %8.3f s   %.3fx (target <= 1.05x)\n", Off1, On1,
                On1 / Off1);
    std::printf(
        "  kept per delete: %.0f bytes in the history; database %+lld bytes after %d deletes "
        "from each row\n",
        Median(Kept), (long long)(StoreSize(With, Db) - Before), Runs);

    // What the history itself adds to a change, apart from moving the archive: the
    // same deletes from a row of only small files.
    {
      const std::string SmallZip = Folder + "/small.zip", SmallDb = StoreOf("small");
      constexpr int Deletes = 41;
      auto* File = new TFileStream(SmallZip, fmCreate);
      File->WriteString(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
      {
        TMoxZip Z;
        Z.SetCompressionType(ctNone);
        Z.Open(File);
        Z.BeginUpdate();
        for (int S = 0; S < Deletes; ++S) {
          TStringStream In(Incompressible(SmallSize, 9000 + uint64_t(S)));
          Z.AddStream("small" + std::to_string(S) + ".bin", 0x20, In, Now());
        }
        Z.EndUpdate();
        Z.Close();
      }
      delete File;
      MakeDatabase(SmallDb, SmallZip, 2);
      TBound A(SmallDb), B(SmallDb);
      GoTo(B, 2);
      TRowHistory H(B.Db.Connection());
      B.Zip.SetHistory(&H);
      std::vector<double> Without, WithHistory;
      for (int I = 0; I < Deletes; ++I) {
        const std::string Name = "small" + std::to_string(I) + ".bin";
        auto Time = [&](TBound& X) {
          auto T0 = std::chrono::steady_clock::now();
          X.Zip.Remove(X.Zip.Entries()->IndexOf(Name));
          return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
        };
        Without.push_back(Time(A));
        WithHistory.push_back(Time(B));
      }
      std::printf(
          "  the history's own cost per change (a delete from a %d-file row): %.2f ms "
          "(%.2f ms off, %.2f ms on)\n",
          Deletes, 1000 * (Median(WithHistory) - Median(Without)), 1000 * Median(Without),
          1000 * Median(WithHistory));
      // The same for a restore against an add, apart from moving the archive: the
      // deleted files come back into that row, between adds of new ones.
      std::vector<THistoryItem> Gone = H.Items(2);
      std::vector<double> Restores, Adds;
      for (size_t I = 0; I < Gone.size(); ++I) {
        auto T0 = std::chrono::steady_clock::now();
        if (RestoreEntries(B.Zip, H, {Gone[I]}, nullptr) != 1)
          throw std::runtime_error("nothing restored");
        auto T1 = std::chrono::steady_clock::now();
        TStringStream In(Incompressible(SmallSize, 7000 + uint64_t(I)));
        B.Zip.AddStream("new" + std::to_string(I) + ".bin", 0x20, In, Now());
        auto T2 = std::chrono::steady_clock::now();
        Restores.push_back(std::chrono::duration<double>(T1 - T0).count());
        Adds.push_back(std::chrono::duration<double>(T2 - T1).count());
      }
      std::printf(
          "  a restore against an add on that row (both with the history): %.2f ms against "
          "%.2f ms\n",
          1000 * Median(Restores), 1000 * Median(Adds));
    }

    // Restoring what was deleted against adding a new file of the same size, both
    // with the history on (an add keeps the name it adds).
    std::vector<THistoryItem> Deleted;
    for (const THistoryItem& Item : History.Items(2))
      if (Item.Kind == THistoryKind::Removed) Deleted.push_back(Item);
    std::vector<double> Restores, Adds, AddsOff;
    for (int I = 0; I < Runs && I < int(Deleted.size()); ++I) {
      const std::string Data = Incompressible(SmallSize, 5000 + uint64_t(I));
      const std::string Name = "added" + std::to_string(I) + ".bin";
      auto Restore = [&] {
        Restores.push_back(Timed([&] {
          if (RestoreEntries(With.Zip, History, {Deleted[size_t(I)]}, nullptr) != 1)
            throw std::runtime_error("nothing restored");
        }));
      };
      auto Add = [&] {
        Adds.push_back(Timed([&] {
          TStringStream In(Data);
          With.Zip.AddStream(Name, 0x20, In, Now());
        }));
      };
      if (I % 2) {
        Add();
        Restore();
      } else {
        Restore();
        Add();
      }
      AddsOff.push_back(Timed([&] {
        TStringStream In(Data);
        WithOut.Zip.AddStream(Name, 0x20, In, Now());
      }));
    }
    const double Restore = Median(Restores), Add = Median(Adds);
    std::printf("\nRestore one deleted %d-byte file against adding a new one, median of %zu:\n",
                SmallSize, Restores.size());
    std::printf("  restore %8.3f s   add %8.3f s (history off: %.3f s)   %.3fx (target <= 1.0x)\n",
                Restore, Add, Median(AddsOff), Restore / Add);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "history_bench: %s\n", E.what());
    Status = 1;
  }
  DropDatabases();
  if (Own) std::filesystem::remove_all(Folder);
  return Status;
}
