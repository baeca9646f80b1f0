// Connection strings, opening and its failures, provider properties, transactions
// and Execute.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "AdoFixture.h"
#include "platform/rtl/FileUtils.h"

using namespace Ado;

TEST_F(AdoTest, OpeningAMissingFileFailsAndCreatesNothing) {
  Connection C;
  std::string Missing = Dir / "missing.mdb";
  EXPECT_EQ(OleMessage([&] { C.Open(Cs(Missing)); }), "Could not find file '" + Missing + "'");
  EXPECT_FALSE(FileExists(Missing));
  // The failure is both raised and kept in Errors with the same text, and the connection stays
  // closed.
  ASSERT_EQ(C.Errors().Count(), 1);
  EXPECT_EQ(C.Errors()[0].Description, "Could not find file '" + Missing + "'");
  EXPECT_EQ(C.State(), adStateClosed);
}

TEST_F(AdoTest, FilesThatAreNotDatabasesAreRefusedClearly) {
  // An empty file is refused like the others, not taken for a new database.
  struct Case {
    const char* Name;
    std::string Content;
  } Cases[] = {{"empty", ""},
               {"text", "hello, this is not a database at all....."},
               {"zip", std::string("PK\3\4", 4) + std::string(200, 'x')}};
  for (auto& K : Cases) {
    std::string Path = Dir / K.Name;
    // The temporary stream is flushed and closed at the end of this statement, so Open sees the
    // whole content.
    std::ofstream(Path, std::ios::binary) << K.Content;
    Connection C;
    EXPECT_EQ(OleMessage([&] { C.Open(Cs(Path)); }), "Unrecognized database format '" + Path + "'")
        << K.Name;
    // A refused file may belong to another program, so opening it must not add or cut a byte.
    EXPECT_EQ(FileSize(Path), static_cast<int64_t>(K.Content.size())) << "file changed: " << K.Name;
  }
}

TEST_F(AdoTest, PasswordsAndAccountsAreRefused) {
  CreateDemo();
  struct Case {
    const char* Extra;
    const char* Message;
  } Cases[] = {
      {";Jet OLEDB:Database Password=secret",
       "Database passwords are not supported: this provider does not encrypt, so a password would "
       "protect nothing."},
      {";User ID=Bob", "Not a valid account name or password."},
      {";User ID=Admin;Password=x", "Not a valid account name or password."},
  };
  for (auto& K : Cases) {
    Connection C;
    EXPECT_EQ(OleMessage([&] { C.Open(Cs() + K.Extra); }), K.Message) << K.Extra;
    // The error code is the same whether the database password or the account was refused; only
    // the message tells them apart.
    EXPECT_EQ(C.Errors()[0].Number, DB_SEC_E_AUTH_FAILED);
  }
  Connection Ok;
  // The account admin with an empty password is accepted, here in lower case.
  Ok.Open(Cs() + ";User ID=admin;Password=");
  EXPECT_TRUE(Ok.IsOpen());
}

TEST_F(AdoTest, ConnectionStringItemsSetTheProviderProperties) {
  Connection C;
  // No file is opened here; the string alone fills the properties. Quotes of either kind keep a
  // semicolon or an equals sign inside a value, and a key the provider does not know is dropped
  // without an error.
  C.SetConnectionString(
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"a;b.mdb\";Mode=Read;Locale Identifier=1036;"
      "Persist Security Info=False;Extended Properties='x=1';Unknown Key=7");
  EXPECT_EQ(C.Properties()["Data Source"].Value().AsString(), "a;b.mdb");
  EXPECT_EQ(C.Mode(), adModeRead);
  EXPECT_EQ(C.Properties()["Locale Identifier"].Value().AsInteger(), 1036);
  EXPECT_FALSE(C.Properties()["Persist Security Info"].Value().AsBoolean());
  EXPECT_EQ(C.Properties()["Extended Properties"].Value().AsString(), "x=1");
  EXPECT_FALSE(C.Properties().Contains("Unknown Key"));
  EXPECT_EQ(OleCode([&] { C.SetProvider("No.Such.Provider"); }), adErrProviderNotFound);
  C.SetProvider("Microsoft.Jet.OLEDB.4.0.1");  // the versioned name is accepted
}

TEST_F(AdoTest, OpenReportsProviderPropertiesAndPushedOnesApply) {
  CreateDemo();
  Connection C;
  C.SetProvider("Microsoft.Jet.OLEDB.4.0");
  // Settings given as properties, with no connection string, must be enough for Open.
  C.Properties()["Data Source"].SetValue(Variant(File));
  C.Properties()["Jet OLEDB:Engine Type"].SetValue(Variant(5));
  C.Open();
  EXPECT_TRUE(C.IsOpen());
  // These properties describe the open database. DBMS Name stands for them below: it refuses
  // assignment and is gone after Close.
  for (const char* Name : {"DBMS Name", "DBMS Version", "Read-Only Data Source", "Schema Term"})
    EXPECT_TRUE(C.Properties().Contains(Name)) << Name;
  EXPECT_FALSE(C.Properties()["Read-Only Data Source"].Value().AsBoolean());
  EXPECT_EQ(OleCode([&] { C.Properties()["DBMS Name"].SetValue(Variant("x")); }),
            adErrIllegalOperation);
  // The mode takes effect when the file is opened, so changing it on an open connection is an
  // error, not a silent no-op.
  EXPECT_EQ(OleCode([&] { C.SetMode(adModeRead); }), adErrObjectOpen);
  C.Close();
  EXPECT_FALSE(C.Properties().Contains("DBMS Name"));
}

TEST_F(AdoTest, ReadOnlyFileOpensReadOnlyAndSaysSo) {
  CreateDemo(2).reset();
  chmod(File.c_str(), 0444);
  // The super-user writes whatever the mode says; an immutable file it may not.
  bool Immutable = access(File.c_str(), W_OK) == 0 &&
                   std::system(("chattr +i '" + File + "' 2>/dev/null").c_str()) == 0;
  // The flag has to come off on every way out, the skip below included, because an immutable file
  // cannot be deleted even by the super-user. On keeps the destructor from running chattr when no
  // flag was set.
  struct Undo {
    bool On;
    std::string F;
    ~Undo() {
      if (On) [[maybe_unused]]
        int Rc = std::system(("chattr -i '" + F + "'").c_str());
    }
  } Restore{Immutable, File};
  if (access(File.c_str(), W_OK) == 0) GTEST_SKIP() << "the file stays writable for this user";
  auto C = Connect();
  EXPECT_TRUE(C->Properties()["Read-Only Data Source"].Value().AsBoolean());
  EXPECT_EQ(C->Mode(), adModeRead);
  auto R = OpenTable(C);
  // OpenTable asks for adLockOptimistic; the recordset falls back to a read-only lock instead of
  // failing to open.
  EXPECT_EQ(R->LockType(), adLockReadOnly);
  EXPECT_FALSE(R->Supports(adUpdate));
  EXPECT_EQ(OleCode([&] { C->Execute("DELETE FROM Table1"); }), E_FAIL_);
}

TEST_F(AdoTest, ModeReadOpensReadOnlyOnAWritableFile) {
  CreateDemo(1).reset();
  auto C = std::make_shared<Connection>();
  // The file itself stays writable, so here the read-only state can come only from Mode.
  C->Open(Cs() + ";Mode=Read");
  EXPECT_TRUE(C->Properties()["Read-Only Data Source"].Value().AsBoolean());
  auto R = OpenTable(C);
  EXPECT_EQ(R->LockType(), adLockReadOnly);
  EXPECT_FALSE(R->Supports(adUpdate));
  EXPECT_EQ(OleMessage([&] { C->Execute("DELETE FROM Table1"); }),
            "Cannot update. Database or object is read-only.");
}

TEST_F(AdoTest, TransactionsCommitAndRollBackByLevel) {
  auto C = CreateDemo();
  // BeginTrans returns the new nesting level. The rollback undoes level 2 only and the commit then
  // ends level 1, so 'kept' is the single row left.
  EXPECT_EQ(C->BeginTrans(), 1);
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('kept')");
  EXPECT_EQ(C->BeginTrans(), 2);
  C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('dropped')");
  C->RollbackTrans();
  C->CommitTrans();
  EXPECT_EQ(C->TransactionLevel(), 0);
  EXPECT_EQ(OpenTable(C)->RecordCount(), 1);
  EXPECT_EQ(OleCode([&] { C->RollbackTrans(); }), adErrIllegalOperation);
}

TEST_F(AdoTest, ExecuteReportsAffectedRowsAndSqlErrors) {
  auto C = CreateDemo(3);
  int N = 0;
  C->Execute("UPDATE Table1 SET [Desc] = 'x' WHERE [ID] >= 1", &N);
  EXPECT_EQ(N, 3);
  EXPECT_EQ(OleCode([&] { C->Execute("SELEC nonsense"); }), DB_E_ERRORSINCOMMAND);
  EXPECT_EQ(C->Errors().Count(), 1);
  // The text is refused as a whole: the DELETE before the semicolon must not run either, which the
  // three rows counted below confirm.
  EXPECT_EQ(OleMessage([&] { C->Execute("DELETE FROM Table1; DROP TABLE Table1"); }),
            "Characters found after end of SQL statement.");
  EXPECT_EQ(OpenTable(C)->RecordCount(), 3);
  auto Rs = C->Execute("SELECT count(*) AS N FROM Table1");
  EXPECT_EQ(Rs->Fields()[0].Value().AsInteger(), 3);
}
