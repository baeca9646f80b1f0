// Stores for tests that run their cases against both providers: a new SQLite file
// in a folder of its own, or a new database on the PostgreSQL server that the test
// command starts for the run (scripts/pg-server.sh hands its socket, port and
// roles over in MOX_PG_* variables; the passwords are in PGPASSFILE).
//
// A test on the server fails when the server was promised (MOX_PG_REQUIRED=1) but
// cannot be reached; run by hand without the variables it is skipped, saying why.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "TempDir.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Sql.h"

struct TPgServer {
  std::string Socket, Host, Port, User, LimitedUser;
  bool Required = false;
  bool Configured() const { return !Socket.empty() && !Port.empty() && !User.empty(); }
};

inline const TPgServer& PgServer() {
  static const TPgServer Server = [] {
    auto Env = [](const char* Name) {
      const char* V = std::getenv(Name);
      return V ? std::string(V) : std::string();
    };
    TPgServer S;
    S.Socket = Env("MOX_PG_SOCKET");
    S.Host = Env("MOX_PG_HOST");
    S.Port = Env("MOX_PG_PORT");
    S.User = Env("MOX_PG_USER");
    S.LimitedUser = Env("MOX_PG_LIMITED_USER");
    S.Required = Env("MOX_PG_REQUIRED") == "1";
    return S;
  }();
  return Server;
}

// In a test or its SetUp: skips without a server, fails when one was promised but
// is not described.
#define REQUIRE_PG_SERVER()                                                                  \
  do {                                                                                       \
    if (!PgServer().Configured()) {                                                          \
      if (PgServer().Required)                                                               \
        FAIL() << "MOX_PG_REQUIRED=1, but MOX_PG_SOCKET, MOX_PG_PORT or MOX_PG_USER is not " \
                  "set";                                                                     \
      GTEST_SKIP() << "No PostgreSQL test server: run this through scripts/test.sh or "      \
                      "scripts/pg-server.sh";                                                \
    }                                                                                        \
  } while (0)

// The password of a role of the test server, from the client's password file
// (for the tests that type it in a login prompt or a connection string).
inline std::string PgPassword(const std::string& User) {
  const char* File = std::getenv("PGPASSFILE");
  if (!File) return {};
  std::ifstream In(File);
  std::string Line;
  while (std::getline(In, Line)) {
    // host:port:database:user:password
    size_t At = 0;
    for (int Field = 0; Field < 3 && At != std::string::npos; ++Field) At = Line.find(':', At) + 1;
    size_t End = Line.find(':', At);
    if (At == 0 || End == std::string::npos) continue;
    if (Line.substr(At, End - At) == User) return Line.substr(End + 1);
  }
  return {};
}

// A connection string for a database of the test server, over its socket or TCP.
inline std::string PgConnectionString(const std::string& Database, bool Tcp = false,
                                      const std::string& User = {}) {
  const TPgServer& S = PgServer();
  std::string Source = Tcp ? S.Host + ":" + S.Port : S.Socket + ":" + S.Port;
  return "Provider=PostgreSQL;Data Source=" + Source + ";Initial Catalog=" + Database +
         ";User ID=" + (User.empty() ? S.User : User) + ";Persist Security Info=False";
}

// A database name no other test process uses.
inline std::string UniqueDatabaseName() {
  static std::atomic<int> Counter{0};
  return "mox_t" + std::to_string(::getpid()) + "_" + std::to_string(++Counter);
}

// Drops a database of the test server, whatever still holds it.
inline void DropPgDatabase(const std::string& Name) {
  try {
    auto C = std::make_shared<Ado::Connection>();
    C->Open(PgConnectionString("postgres"));
    C->Execute("DROP DATABASE IF EXISTS " + Ado::QuoteIdentifier(Name) + " WITH (FORCE)");
    C->Close();
  } catch (const std::exception&) {
    // The server goes with its folder at the end of the run.
  }
}

enum class TProvider { Sqlite, Postgres };

inline const char* ProviderText(TProvider P) {
  return P == TProvider::Sqlite ? "Sqlite" : "Postgres";
}
// How test output shows a provider (GetParam() = Postgres).
inline void PrintTo(TProvider P, std::ostream* Out) {
  *Out << ProviderText(P);
}

inline std::string ProviderLabel(const ::testing::TestParamInfo<TProvider>& Info) {
  return ProviderText(Info.param);
}

#define MOX_BOTH_PROVIDERS(Suite) \
  INSTANTIATE_TEST_SUITE_P(       \
      Providers, Suite, ::testing::Values(TProvider::Sqlite, TProvider::Postgres), ProviderLabel)

// A store that does not exist yet: Create makes it (Catalog::Create) and answers an
// open connection; the store goes when this object does.
class TTestStore {
 public:
  explicit TTestStore(TProvider Provider) : FProvider(Provider) {
    if (Provider == TProvider::Postgres) FDatabase = UniqueDatabaseName();
  }
  ~TTestStore() {
    if (FProvider == TProvider::Postgres && FCreated) DropPgDatabase(FDatabase);
  }
  TTestStore(const TTestStore&) = delete;
  TTestStore& operator=(const TTestStore&) = delete;

  TProvider Provider() const { return FProvider; }
  bool OnServer() const { return FProvider == TProvider::Postgres; }
  // The connection string of the store (without a password: the server's come
  // from PGPASSFILE).
  std::string ConnectionString() const {
    if (OnServer()) return PgConnectionString(FDatabase);
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + File() +
           ";Persist Security Info=False";
  }
  std::shared_ptr<Ado::Connection> Create() {
    Ado::Catalog Cat;
    FCreated = true;
    return Cat.Create(ConnectionString());
  }
  // The store was made by other means (a program under test): it goes too.
  void MarkCreated() { FCreated = true; }
  std::string File() const { return FDir / "db.mdb"; }
  const std::string& Database() const { return FDatabase; }
  const TempDir& Dir() const { return FDir; }

 private:
  TProvider FProvider;
  TempDir FDir;
  std::string FDatabase;
  bool FCreated = false;
};
