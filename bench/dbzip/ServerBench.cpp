// The store on a PostgreSQL server, in one run, with the figures next to their
// targets: clients adding files at once (eight to rows of their own, two to one
// row), what listing a 200 MB row reads from the server, and how long a 2,000-row
// table takes to open. Run it with a server, e.g. the private one of the tests:
//
//   scripts/pg-server.sh build/bench/dbzip/server_bench
//
// It reaches the server over TCP (MOX_PG_HOST, MOX_PG_PORT) as MOX_PG_USER, whose
// password comes from PGPASSFILE, and makes (and drops) a database of its own.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LargeArchive.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Sql.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "zip/MoxZip.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* Name) {
  const char* V = std::getenv(Name);
  return V ? V : "";
}

std::string Folder, Database, ConnectionString;

std::string Shell(const std::string& S) {
  std::string Q = "'";
  for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Q + "'";
}

// Bytes this process received over TCP so far (every socket it has open).
int64_t BytesReceived() {
  int64_t Total = 0;
  for (int Fd = 0; Fd < 4096; ++Fd) {
    tcp_info Info{};
    socklen_t Len = sizeof Info;
    if (getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &Info, &Len) == 0 &&
        Len >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(Info.tcpi_bytes_received))
      Total += static_cast<int64_t>(Info.tcpi_bytes_received);
  }
  return Total;
}

int Run(const std::string& Command) {
  int Status = std::system(Command.c_str());
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 1;
}

std::string Dbzip(const std::string& Args) {
  return std::string(DBZIP_EXE) + " " + Shell(ConnectionString) + " " + Args;
}

std::vector<std::string> EntryNames(TMoxZip& Zip) {
  std::vector<std::string> Names;
  for (int I = 0; I < Zip.Entries()->Count(); ++I)
    Names.push_back(Zip.Entries()->Items(I)->FileName());
  return Names;
}

// The connection, the table and the archive on the store, as the window wires them.
struct TStore {
  TStore() {
    Db.SetLoginPrompt(false);
    Db.SetConnectionString(ConnectionString);
    Table.SetDatabase(&Db);
    Table.SetTableName("Table1");
    Source.SetDataSet(&Table);
    Zip.SetDataField("ZIP");
  }
  ~TStore() {
    Zip.SetDataSource(nullptr);
    Table.Close();
    Db.Close();
  }
  void GoTo(int Id) {
    for (Table.First(); !Table.Eof(); Table.Next())
      if (Table.FieldByName("ID")->AsInteger() == Id) return;
    throw std::runtime_error("no row " + std::to_string(Id));
  }
  TMoxAdoDatabase Db;
  TMoxAdoTable Table;
  TDataSource Source;
  TMoxDbZip Zip;
};

void Concurrency() {
  constexpr int kOwnRows = 8, kShared = 2, kAdds = 10;
  // Rows 1..8, one per client, and row 9 for the two that share it.
  ForceDirectories(Folder + "/start");
  TFileStream(Folder + "/start/first.txt", fmCreate).WriteString("first");
  for (int R = 0; R <= kOwnRows; ++R)
    if (Run(Dbzip("store -q " + Shell(Folder + "/start") + " >/dev/null")) != 0)
      throw std::runtime_error("store failed");
  struct TClient {
    int Row;
    std::string Name;
    pid_t Pid = 0;
    double Seconds = 0;
    int Status = 0;
  };
  std::vector<TClient> Clients;
  for (int C = 1; C <= kOwnRows; ++C) Clients.push_back({C, "c" + std::to_string(C)});
  for (int C = 1; C <= kShared; ++C) Clients.push_back({kOwnRows + 1, "s" + std::to_string(C)});
  for (TClient& C : Clients) {
    std::string Dir = Folder + "/" + C.Name;
    ForceDirectories(Dir);
    for (int I = 1; I <= kAdds; ++I)
      TFileStream(Dir + "/" + C.Name + "-" + std::to_string(I) + ".txt", fmCreate)
          .WriteString(C.Name + " " + std::to_string(I));
  }
  auto T0 = Clock::now();
  for (TClient& C : Clients) {
    std::string Loop = "cd " + Shell(Folder + "/" + C.Name) + " && for i in $(seq 1 " +
                       std::to_string(kAdds) + "); do " +
                       Dbzip("add " + std::to_string(C.Row) + " -q " + C.Name + "-$i.txt") +
                       " >/dev/null 2>>errors.txt || exit 1; done";
    C.Pid = fork();
    if (C.Pid == 0) {
      execl("/bin/sh", "sh", "-c", Loop.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  for (size_t Done = 0; Done < Clients.size(); ++Done) {
    int Status = 0;
    pid_t P = wait(&Status);
    for (TClient& C : Clients)
      if (C.Pid == P) {
        C.Seconds = std::chrono::duration<double>(Clock::now() - T0).count();
        C.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 1;
      }
  }
  // What the rows hold now: every add of every client, or not.
  TStore S;
  S.Db.Open();
  S.Table.Open();
  S.Zip.SetDataSource(&S.Source);
  int Lost = 0;
  for (int Row = 1; Row <= kOwnRows + 1; ++Row) {
    S.GoTo(Row);
    auto Names = EntryNames(S.Zip);
    std::set<std::string> Have(Names.begin(), Names.end());
    for (const TClient& C : Clients)
      if (C.Row == Row)
        for (int I = 1; I <= kAdds; ++I)
          if (!Have.count(C.Name + "-" + std::to_string(I) + ".txt")) ++Lost;
  }
  std::printf("Clients adding at once (%d to rows of their own, %d to one row), %d adds each:\n",
              kOwnRows, kShared, kAdds);
  for (const TClient& C : Clients)
    std::printf("  client %-3s row %d: %5.1f adds/s%s\n", C.Name.c_str(), C.Row, kAdds / C.Seconds,
                C.Status ? "  (an add failed: see its errors.txt)" : "");
  std::printf("  lost updates: %d of %d adds   target: none\n\n", Lost,
              kAdds * static_cast<int>(Clients.size()));
}

void Listing() {
  const std::string Zip = Folder + "/200mb.zip";
  MakeLargeArchive(Zip, 200, 7);
  if (Run(Dbzip("store -q " + Shell(Zip) + " >/dev/null")) != 0)
    throw std::runtime_error("store failed");
  int Row = 0;
  {
    auto C = std::make_shared<Ado::Connection>();
    C->Open(ConnectionString);
    Row = C->Execute("SELECT MAX(ID) FROM Table1")->Fields().Item(0).Value().AsInteger();
    C->Close();
  }
  TStore S;
  S.Db.Open();
  S.Table.Open();
  S.GoTo(Row);
  int64_t Before = BytesReceived();
  auto T0 = Clock::now();
  S.Zip.SetDataSource(&S.Source);
  int Entries = S.Zip.Entries()->Count();
  double Seconds = std::chrono::duration<double>(Clock::now() - T0).count();
  int64_t Read = BytesReceived() - Before;
  std::printf(
      "Listing a %.0f MB row (%d entries): %.2f MB read from the server in %.3f s   "
      "target: under 2 MB\n\n",
      FileSize(Zip) / 1e6, Entries, Read / 1e6, Seconds);
}

void OpenTable() {
  constexpr int kRows = 2000;
  // A table of its own: 2,000 rows of 1 MB archives, as the embedded file's benchmark.
  const std::string Zip = Folder + "/1mb.zip";
  MakeLargeArchive(Zip, 1, 9);
  std::string Bytes = TFileStream(Zip, fmOpenRead).ReadAll();
  {
    auto C = std::make_shared<Ado::Connection>();
    C->Open(ConnectionString);
    C->Execute("DELETE FROM Table1");
    auto Rs = std::make_shared<Ado::Recordset>();
    Rs->Open("Table1", C, Ado::adOpenKeyset, Ado::adLockOptimistic, Ado::adCmdTable);
    for (int I = 0; I < kRows; ++I) {
      Rs->AddNew();
      Rs->Fields().Item("Desc").SetValue(Ado::Variant("row " + std::to_string(I)));
      Rs->Fields().Item("Files").SetValue(Ado::Variant("part0.bin\r\n"));
      Rs->Fields().Item("ZIP").SetValue(Ado::Variant::FromBytes(Bytes));
      Rs->Update();
    }
    Rs->Close();
    C->Execute("VACUUM (ANALYZE) " + Ado::QuoteIdentifier("Table1"));
    C->Close();
  }
  std::vector<double> Connect, Open;
  for (int Run = 0; Run < 5; ++Run) {
    TStore S;
    auto T0 = Clock::now();
    S.Db.Open();
    auto T1 = Clock::now();
    S.Table.Open();
    S.Zip.SetDataSource(&S.Source);  // the first row's archive, as the window shows it
    auto T2 = Clock::now();
    if (S.Table.RecordCount() != kRows) throw std::runtime_error("rows missing");
    Connect.push_back(std::chrono::duration<double>(T1 - T0).count());
    Open.push_back(std::chrono::duration<double>(T2 - T1).count());
  }
  std::sort(Connect.begin(), Connect.end());
  std::sort(Open.begin(), Open.end());
  std::printf(
      "Opening a %d-row table of 1 MB archives (median of 5): %.3f s, after connecting "
      "in %.3f s   target: under 0.3 s\n",
      kRows, Open[2], Connect[2]);
}

}  // namespace

int main() {
  if (Env("MOX_PG_HOST").empty() || Env("MOX_PG_PORT").empty() || Env("MOX_PG_USER").empty()) {
    std::fprintf(stderr,
                 "server_bench needs a PostgreSQL server: run it as\n"
                 "  scripts/pg-server.sh %s\n",
                 "build/bench/dbzip/server_bench");
    return 2;
  }
  Folder = CreateTempDir("serverbench");
  Database = "mox_bench_" + std::to_string(getpid());
  ConnectionString = "Provider=PostgreSQL;Data Source=" + Env("MOX_PG_HOST") + ":" +
                     Env("MOX_PG_PORT") + ";Initial Catalog=" + Database +
                     ";User ID=" + Env("MOX_PG_USER");
  int Status = 0;
  try {
    std::printf("PostgreSQL store, server on this machine, %u cores\n\n",
                std::thread::hardware_concurrency());
    if (Run(Dbzip("create")) != 0) throw std::runtime_error("create failed");
    Concurrency();
    Listing();
    OpenTable();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "server_bench: %s\n", E.what());
    Status = 1;
  }
  try {
    auto C = std::make_shared<Ado::Connection>();
    C->Open("Provider=PostgreSQL;Data Source=" + Env("MOX_PG_HOST") + ":" + Env("MOX_PG_PORT") +
            ";Initial Catalog=postgres;User ID=" + Env("MOX_PG_USER"));
    C->Execute("DROP DATABASE IF EXISTS " + Ado::QuoteIdentifier(Database) + " WITH (FORCE)");
    C->Close();
  } catch (const std::exception&) {
  }
  std::filesystem::remove_all(Folder);
  return Status;
}
