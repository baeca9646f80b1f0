// The connection component on the PostgreSQL test server: the connection string's
// items, the server's refusals, read-only sessions, databases made on the server,
// compaction in place and the catalog lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestDb.h"
#include "TestStore.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/JetEngine.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/Exceptions.h"

namespace {

class ServerConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PG_SERVER();
    std::shared_ptr<Ado::Connection> c = store.Create();
    MakeTable(*c, 3);
    c->Close();
  }
  // The store's connection string with another Data Source.
  std::string WithSource(const std::string& Source) const {
    return "Provider=PostgreSQL;Data Source=" + Source + ";Initial Catalog=" + store.Database() +
           ";User ID=" + PgServer().User;
  }
  std::string Refusal(const std::string& ConnectionString) {
    TMoxAdoDatabase db;
    db.SetConnectionString(ConnectionString);
    try {
      db.Open();
    } catch (const Exception& E) {
      EXPECT_FALSE(db.Connected());
      return E.Message();
    }
    return "connected";
  }
  std::string Count(TMoxAdoDatabase& Db) {
    auto rs = Db.Connection()->Execute("SELECT COUNT(*) FROM Table1");
    return rs->Fields().Item(0).Value().AsString();
  }

  TTestStore store{TProvider::Postgres};
};

TEST_F(ServerConnection, TheDataSourceNamesASocketFolderOrAHostWithItsPort) {
  for (const std::string& Source :
       {PgServer().Socket + ":" + PgServer().Port, PgServer().Host + ":" + PgServer().Port}) {
    TMoxAdoDatabase db;
    db.SetConnectionString(WithSource(Source));
    db.Open();
    EXPECT_EQ(db.DataSource(), Source);
    EXPECT_EQ(db.Properties().Values("Current Catalog"), store.Database());
    EXPECT_EQ(Count(db), "3");
    EXPECT_FALSE(db.ReadOnly());
  }
}

TEST_F(ServerConnection, ItemsReachTheClientLibraryAndFailuresAreTheServersOwn) {
  // A server that listens nowhere there: refused, promptly.
  EXPECT_NE(Refusal(WithSource("127.0.0.1:1") + ";Connect Timeout=2").find("refused"),
            std::string::npos);
  // The test server offers no TLS: a connection that requires it is refused.
  EXPECT_NE(Refusal(WithSource(PgServer().Host + ":" + PgServer().Port) + ";SSL Mode=require")
                .find("SSL"),
            std::string::npos);
  EXPECT_EQ(Refusal(WithSource(PgServer().Host + ":" + PgServer().Port) + ";SSL Mode=disable"),
            "connected");
  EXPECT_EQ(Refusal(store.ConnectionString() + ";Password=wrong"),
            "password authentication failed for user \"" + PgServer().User + "\"");
  EXPECT_NE(Refusal(PgConnectionString("mox_no_such_database")).find("does not exist"),
            std::string::npos);
  // A name is a name: text in it that looks like more parameters stays part of it.
  EXPECT_NE(Refusal(PgConnectionString("x dbname=postgres")).find("does not exist"),
            std::string::npos);
}

TEST_F(ServerConnection, ArchivesAreStoredUncompressedOutOfLineForRangeReads) {
  TMoxAdoDatabase db;
  db.SetConnectionString(store.ConnectionString());
  db.Open();
  auto rs = db.Connection()->Execute(
      "SELECT attstorage FROM pg_attribute WHERE attrelid = '\"Table1\"'::regclass AND attname "
      "= 'ZIP'");
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(rs->Fields().Item(0).Value().AsString(), "e");
}

TEST_F(ServerConnection, AReadOnlyConnectionChangesNothing) {
  TMoxAdoDatabase db;
  db.SetConnectionString(store.ConnectionString() + ";Mode=Read");
  db.Open();
  EXPECT_TRUE(db.ReadOnly());
  EXPECT_EQ(db.Properties().Values("Read-Only Data Source"), "True");
  try {
    db.Connection()->Execute("DELETE FROM Table1");
    ADD_FAILURE() << "a read-only connection deleted rows";
  } catch (const EOleException& E) {
    EXPECT_EQ(E.Message(), "Cannot update. Database or object is read-only.");
  }
  EXPECT_EQ(Count(db), "3");
}

TEST_F(ServerConnection, ARoleThatMayOnlyReadGetsReadOnlyTables) {
  {
    TMoxAdoDatabase owner;
    owner.SetConnectionString(store.ConnectionString());
    owner.Open();
    owner.Connection()->Execute("GRANT SELECT ON \"Table1\", mox_catalog TO " +
                                PgServer().LimitedUser);
  }
  auto c = std::make_shared<Ado::Connection>();
  c->Open(PgConnectionString(store.Database(), false, PgServer().LimitedUser));
  auto rs = std::make_shared<Ado::Recordset>();
  rs->SetCursorLocation(Ado::adUseClient);
  rs->Open("Table1", c, Ado::adOpenStatic, Ado::adLockOptimistic, Ado::adCmdTable);
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_FALSE(rs->Supports(Ado::adUpdate));
  EXPECT_EQ(rs->LockType(), Ado::adLockReadOnly);
}

TEST_F(ServerConnection, ACatalogCreatesADatabaseWhenTheRoleMay) {
  Ado::Catalog cat;
  try {
    cat.Create(store.ConnectionString());
    ADD_FAILURE() << "created a database that exists";
  } catch (const EOleException& E) {
    EXPECT_EQ(E.Message(), "Database already exists.");
  }
  std::string name = UniqueDatabaseName();
  std::string limited = PgConnectionString(name, false, PgServer().LimitedUser);
  try {
    cat.Create(limited);
    ADD_FAILURE() << "a role without the right created a database";
  } catch (const EOleException& E) {
    EXPECT_EQ(E.Message(), "permission denied to create database");
  }
  EXPECT_NE(Refusal(limited).find("does not exist"), std::string::npos);
}

TEST_F(ServerConnection, CompactionVacuumsTheDatabaseOnTheServer) {
  TMoxAdoDatabase db;
  db.SetConnectionString(store.ConnectionString());
  db.Open();
  db.Connection()->Execute("DELETE FROM Table1 WHERE ID > 1");
  const std::string source = db.DataSource();
  db.Close();
  db.CompactDatabase(source, "", "", "", "", "", "", "", false, false, "");
  db.Open();
  auto rs = db.Connection()->Execute(
      "SELECT last_vacuum IS NOT NULL FROM pg_stat_user_tables WHERE relname = 'Table1'");
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_TRUE(rs->Fields().Item(0).Value().AsBoolean());
  EXPECT_EQ(Count(db), "1");
  // The compaction engine copies files: it says so for a server.
  Ado::JetEngine engine;
  try {
    engine.CompactDatabase(store.ConnectionString(), store.ConnectionString());
    ADD_FAILURE() << "copied a server database";
  } catch (const EOleException& E) {
    EXPECT_NE(E.Message().find("not available for this provider"), std::string::npos);
  }
}

TEST_F(ServerConnection, CatalogListsAndStoredQueriesComeFromTheServer) {
  {
    Ado::Catalog cat;
    cat.SetActiveConnection(store.ConnectionString());
    Ado::Command view;
    view.SetCommandText("SELECT * FROM Table1");
    cat.Views().Append("AllRows", view);
    Ado::Command query;
    query.SetCommandText(
        "PARAMETERS [Wanted] TEXT(255); SELECT * FROM Table1 WHERE [Desc] = [Wanted]");
    cat.Procedures().Append("ByDesc", query);
    cat.ActiveConnection()->Close();
  }
  TMoxAdoDatabase db;
  db.SetConnectionString(store.ConnectionString());
  db.Open();
  EXPECT_EQ(db.TableNames().CommaText(), "Table1");
  EXPECT_EQ(db.ViewNames().CommaText(), "AllRows");
  EXPECT_EQ(db.SystemTableNames().CommaText(), "mox_catalog");
  EXPECT_EQ(db.ProcedureNames().CommaText(), "ByDesc");
  // Not a Jet connection: the lookups read the procedures schema.
  EXPECT_FALSE(db.IsJet());
  EXPECT_EQ(db.GetQueryDefParamCount("bydesc"), 1);
  EXPECT_NE(db.GetQueryDefSQL("ByDesc").find("WHERE [Desc] = [Wanted]"), std::string::npos);
  std::shared_ptr<Ado::Command> cmd = db.GetQueryDefCommand("ByDesc");
  ASSERT_TRUE(cmd);
  ASSERT_EQ(cmd->Parameters().Count(), 1);
  cmd->Parameters()[0].SetValue(Ado::Variant("row 1"));
  auto rs = std::make_shared<Ado::Recordset>();
  rs->Open(*cmd);
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(rs->Fields().Item("ID").Value().AsInteger(), 2);
}

}  // namespace
