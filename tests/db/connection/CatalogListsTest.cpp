/*
 * Checks what the connected database component lists about a database's contents and about the
 * machine's ODBC setup. The fixture builds a file with two tables, an index, a view and two stored
 * procedures, and points the ODBC variables at the same scratch folder. Tests then open the
 * connection and compare the name lists, the stored query lookups and the index removal with that
 * known content. The lists depend on the connection state, so the order of Open, first read and
 * Close matters in these tests.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "TempDir.h"
#include "TestDb.h"
#include "db/connection/MoxAdoDatabase.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Command.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Stores Sql under Name through a catalog of its own: in the views when View is true, otherwise in
// the procedures. The catalog's connection is closed before returning, so it is not still open on
// the file when the test connects.
void AddQuery(const std::string& FileName, const std::string& Name, const std::string& Sql,
              bool View) {
  Ado::Catalog catalog;
  catalog.SetActiveConnection("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + FileName);
  Ado::Command cmd;
  cmd.SetCommandText(Sql);
  (View ? catalog.Views() : catalog.Procedures()).Append(Name, cmd);
  catalog.ActiveConnection()->Close();
}

class CatalogLists : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(file);
    RunSql(file, {"CREATE TABLE Other (ID COUNTER, Name TEXT(50))",
                  "CREATE INDEX ByName ON Other (Name)"});
    AddQuery(file, "AllRows", "SELECT * FROM Table1", true);
    // The blank lines in this text matter: StoredQueryLookups expects them to be gone from what
    // GetQueryDefSQL returns.
    AddQuery(
        file, "ByDesc",
        "PARAMETERS [Wanted] TEXT(255);\r\n\r\nSELECT * FROM Table1\r\n\r\nWHERE [Desc] = [Wanted]",
        false);
    // Stored with a ";1" suffix but looked up as "Versioned" in the listing test, so the suffix
    // has to be dropped from the listed name.
    AddQuery(file, "Versioned;1", "DELETE FROM Other WHERE ID = 0", false);
    // The system-wide odbc.ini and odbcinst.ini are looked for in this folder and the user's
    // sources in user.ini. An inherited ODBCINSTINI could name another drivers file, so it is
    // removed.
    setenv("ODBCSYSINI", dir.Path().c_str(), 1);
    setenv("ODBCINI", (dir / "user.ini").c_str(), 1);
    unsetenv("ODBCINSTINI");
    db.SetConnectionString(JetString(file));
  }
  // Environment variables belong to the whole process and would otherwise still name this test's
  // folder when later tests run.
  void TearDown() override {
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
  }
  // Declared first because file is built from it. Members are destroyed in reverse order, so db
  // goes before the folder that holds its file.
  TempDir dir;
  std::string file = dir / "db.mdb";
  TMoxAdoDatabase db;
};

}  // namespace

TEST_F(CatalogLists, ListTablesViewsAndStoredQueries) {
  EXPECT_EQ(db.TableNames().Count(), 0);  // nothing before the first connect
  db.Open();
  EXPECT_GE(db.TableNames().IndexOf("Table1"), 0);
  EXPECT_GE(db.TableNames().IndexOf("Other"), 0);
  EXPECT_LT(db.TableNames().IndexOf("AllRows"), 0);
  EXPECT_EQ(db.ViewNames().CommaText(), "AllRows");
  EXPECT_GE(db.ProcedureNames().IndexOf("ByDesc"), 0);
  EXPECT_GE(db.ProcedureNames().IndexOf("Versioned"), 0) << db.ProcedureNames().CommaText();
  EXPECT_LT(db.SystemTableNames().IndexOf("Table1"), 0);
  // No name may be in both lists: a system table must not turn up among the user's tables.
  for (int i = 0; i < db.SystemTableNames().Count(); ++i)
    EXPECT_LT(db.TableNames().IndexOf(db.SystemTableNames()[i]), 0);

  // A dataset's own copies come from the same readers.
  TStringList copy;
  db.ReadTableNames(copy);
  EXPECT_TRUE(copy.Equals(db.TableNames()));

  db.Close();
  EXPECT_EQ(db.TableNames().Count(), 0);
  EXPECT_EQ(db.ViewNames().Count(), 0);
  EXPECT_GE(db.ProcedureNames().IndexOf("ByDesc"), 0);  // left as it was
}

// The lists are read when first asked for; those never asked for while connected
// are still what the database held once it is closed.
TEST_F(CatalogLists, ListsNotReadWhileConnectedAreKeptByTheDisconnect) {
  db.Open();
  db.Close();
  EXPECT_EQ(db.TableNames().Count(), 0);
  EXPECT_EQ(db.ViewNames().Count(), 0);
  EXPECT_GE(db.ProcedureNames().IndexOf("ByDesc"), 0);
  db.Open();
  EXPECT_GE(db.TableNames().IndexOf("Table1"), 0);  // read again for the new connect
}

TEST_F(CatalogLists, StoredQueryLookups) {
  db.Open();
  // Found despite the different case, with [Wanted] as its one parameter. An unknown name gives 0,
  // not an exception.
  EXPECT_EQ(db.GetQueryDefParamCount("bydesc"), 1);
  EXPECT_EQ(db.GetQueryDefParamCount("AllRows"), 0);
  EXPECT_EQ(db.GetQueryDefParamCount("Nothing"), 0);
  std::string sql = db.GetQueryDefSQL("ByDesc");
  EXPECT_EQ(sql.find("\r\n\r\n"), std::string::npos) << sql;
  EXPECT_NE(sql.find("SELECT * FROM Table1\r\nWHERE"), std::string::npos) << sql;
  EXPECT_EQ(db.GetQueryDefSQL("Nothing"), "");
  EXPECT_EQ(db.GetQueryDefType("AllRows"), 1);  // the stored text is a command text
  EXPECT_EQ(db.GetQueryDefType("Nothing"), 8);  // a fresh command's kind
  std::shared_ptr<Ado::Command> cmd = db.GetQueryDefCommand("ByDesc");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->Parameters().Count(), 1);
  EXPECT_FALSE(db.GetQueryDefCommand("Nothing"));
}

TEST_F(CatalogLists, DropIndexRemovesItAndRefreshes) {
  db.Open();
  db.DropIndex("Other", "ByName");
  // Read from the file itself, so a drop that only changed the component's cached lists would not
  // pass.
  std::string indexes = QueryText(file, "SELECT name FROM sqlite_master WHERE type = 'index'");
  EXPECT_EQ(indexes.find("ByName"), std::string::npos) << indexes;
  EXPECT_THROW(db.DropIndex("Other", "ByName"), Exception);
  EXPECT_GE(db.TableNames().IndexOf("Other"), 0);
}

TEST_F(CatalogLists, OdbcListsComeFromTheIniFiles) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before Open
  // reads it. The [ODBC] section holds settings and must not be listed as a data source.
  std::ofstream(dir / "odbc.ini")
      << "[ODBC]\nTrace=No\n[Machine DSN]\nDriver=SQLite3\nDBQ=/srv/m.db\n"
         "[Second]\nDriver=SQLite3\n";
  std::ofstream(dir / "user.ini") << "[Mine]\nDBQ = /home/u/mine.db\n[NoFile]\nDriver=X\n";
  std::ofstream(dir / "odbcinst.ini")
      << "[ODBC]\nPooling=No\n[SQLite3]\nDriver=libsqlite3odbc.so\n";
  db.Open();
  EXPECT_EQ(db.SystemDataSources().CommaText(), "\"Machine DSN\",Second");
  EXPECT_EQ(db.UserDataSources().CommaText(), "Mine,NoFile");
  // Only sources with a DBQ entry appear, the user's before the system's: NoFile and Second have
  // none and are left out. The spaces around "=" in user.ini are trimmed.
  EXPECT_EQ(db.DataSourceFiles().Text(), "Mine=/home/u/mine.db\r\nMachine DSN=/srv/m.db\r\n");
  EXPECT_EQ(db.OdbcDrivers().CommaText(), "SQLite3");
  db.Close();

  // Without a drivers file the driver list keeps what it had; data sources follow the files.
  DeleteFile(dir / "odbcinst.ini");
  DeleteFile(dir / "user.ini");
  db.Open();
  EXPECT_EQ(db.OdbcDrivers().CommaText(), "SQLite3");
  EXPECT_EQ(db.UserDataSources().Count(), 0);
  EXPECT_EQ(db.DataSourceFiles().Text(), "Machine DSN=/srv/m.db\r\n");
}
