/*
 * Checks the life of a connection: opening, login, reading back properties, closing and the events
 * around them. The Lifecycle tests run on both an embedded file and a PostgreSQL server, and the
 * LifecycleFile tests cover behaviour tied to the file provider or to providers without Jet
 * features. A scripted login dialog supplies the answers and records what was shown, so a test can
 * trace which credentials were tried and which messages the user would see. Fake datasets write to
 * a log that shows the order in which the connection handles them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestDb.h"
#include "TestStore.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "platform/ado/AdoConsts.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The cases every provider must pass: a store with the demo's table, on the
// embedded file or on the test server.
class Lifecycle : public ::testing::TestWithParam<TProvider> {
 protected:
  void SetUp() override {
    if (OnServer()) REQUIRE_PG_SERVER();
    store = std::make_unique<TTestStore>(GetParam());
    // The table is made over a separate connection that is closed again, so db starts unconnected
    // and nothing else holds the store open.
    std::shared_ptr<Ado::Connection> c = store->Create();
    MakeTable(*c, 3);
    c->Close();
    db.SetConnectionString(store->ConnectionString());
    db.SetLoginUi(&ui);
  }
  void TearDown() override {
    // The store is released here while db still exists, so a connection left open by a test must
    // be closed first.
    if (db.Connected()) db.Close();
    store.reset();
  }
  bool OnServer() const { return GetParam() == TProvider::Postgres; }
  // A user and password the store accepts, and what the connection shows as its
  // data source.
  std::string goodUser() const { return OnServer() ? PgServer().User : std::string("Admin"); }
  std::string goodPassword() const { return OnServer() ? PgPassword(PgServer().User) : ""; }
  // The server is shown as "socket:port" and the embedded store as its file path.
  std::string dataSource() const {
    return OnServer() ? PgServer().Socket + ":" + PgServer().Port : store->File();
  }

  std::unique_ptr<TTestStore> store;
  // db keeps a pointer to this object. Declared before db, it is destroyed after it and is still
  // there if db disconnects in its destructor.
  ScriptedLoginUi ui;
  TMoxAdoDatabase db;
};

// The cases of the embedded provider's files.
class LifecycleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(dir / "db.mdb");
    db.SetConnectionString(JetString(dir / "db.mdb"));
    db.SetLoginUi(&ui);
  }
  TempDir dir;
  ScriptedLoginUi ui;
  TMoxAdoDatabase db;
};

}  // namespace

// The handlers read Connected() at the moment they run, so the log also records the state each
// event sees. An entry with a question mark would mean that the event came while the connection
// was in the wrong state.
TEST_P(Lifecycle, EventsComeInOrderAndReconnectRestoresDataSource) {
  std::vector<std::string> log;
  db.OnBeforeConnect = [&](TMoxAdoDatabase* D) {
    log.push_back(D->Connected() ? "before(open)" : "before");
  };
  db.OnAfterConnect = [&](TMoxAdoDatabase* D) {
    log.push_back(D->Connected() ? "after" : "after?");
  };
  db.OnBeforeDisconnect = [&](TMoxAdoDatabase*) { log.push_back("beforeDisconnect"); };
  db.OnAfterDisconnect = [&](TMoxAdoDatabase* D) {
    log.push_back(D->Connected() ? "afterDisconnect?" : "afterDisconnect");
  };
  db.Open();
  db.Open();  // already open: only the before event
  EXPECT_EQ(db.State(), adStateOpen);
  EXPECT_EQ(db.DataSource(), dataSource());
  db.Close();
  db.Close();  // not connected: nothing at all
  // The first Open gives "before" and "after", the second only "before(open)". The first Close
  // gives the last two entries and the second Close none.
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after", "before(open)", "beforeDisconnect",
                                           "afterDisconnect"}));
  // Closing clears what was read from the live connection, but the connection string keeps its
  // data source, which is why the next Open reaches the same store.
  EXPECT_EQ(db.DataSource(), "");
  EXPECT_EQ(db.DefaultDatabase(), "");
  EXPECT_NE(db.ConnectionString().find("Data Source="), std::string::npos);
  db.Open();
  EXPECT_EQ(db.DataSource(), dataSource());
  db.Close();
}

TEST_P(Lifecycle, ReadsProviderPropertiesBackWithoutSecrets) {
  // One unknown name is put in the list applied before opening and one in the list applied after
  // it, since neither may stop the connect.
  db.PropertiesBeforeOpen().Add("No Such Property=1");  // skipped without error
  db.PropertiesAfterOpen().Add("Also Missing=2");
  db.Open();
  ASSERT_TRUE(db.Connected());
  EXPECT_EQ(db.IsJet(), !OnServer());
  EXPECT_TRUE(db.SupportsSchema());
  EXPECT_EQ(db.TransactionLevel(), 0);
  EXPECT_NE(db.DBMSVersion(), "");
  EXPECT_NE(db.DBMSVersion(), "0.0");
  const TStringList& p = db.Properties();
  EXPECT_EQ(p.Values("DBMS Name"), OnServer() ? "PostgreSQL" : "SQLite");
  if (!OnServer()) {
    EXPECT_EQ(p.Values("Jet OLEDB:Engine Type"), "5");
  }
  for (int i = 0; i < p.Count(); ++i) {
    // Password properties stay in the list by name, but their values must be blank.
    if (p.Names(i).find("Password") != std::string::npos) {
      EXPECT_EQ(p.ValueFromIndex(i), "") << p[i];
    }
  }
  int modeLine = p.IndexOfName("Mode");
  ASSERT_GE(modeLine, 0);
  EXPECT_EQ(p.Data(modeLine), 3);  // the line carries the property's data type (adInteger)
  EXPECT_EQ(db.Mode(), adModeReadWrite);
  db.Close();
  EXPECT_EQ(db.Properties().Count(), 0);
}

TEST_P(Lifecycle, ConnectionStringForgetsPasswordsUnlessPersisted) {
  // Quoting keeps a password with separators in it inside its own item of the connection string.
  std::string withPassword = store->ConnectionString() + ";User ID=" + goodUser() +
                             ";Password=" + QuoteConnectionValue(goodPassword());
  db.SetConnectionString(withPassword);
  db.Open();
  EXPECT_EQ(db.ConnectionString().find("Password"), std::string::npos);
  // The string is checked in two places, as the provider connection holds its own copy beside the
  // component's.
  EXPECT_EQ(db.Connection()->ConnectionString().find("Password"), std::string::npos);
  if (OnServer()) {
    EXPECT_EQ(db.ConnectionString().find(goodPassword()), std::string::npos);
    for (int i = 0; i < db.Properties().Count(); ++i)
      EXPECT_EQ(db.Properties()[i].find(goodPassword()), std::string::npos) << db.Properties()[i];
  }
  db.Close();
  db.Open();  // the password was kept for the next connect, not in the string
  EXPECT_TRUE(db.Connected());
  db.Close();
  // The string is set again with its password because the earlier connects removed it. With
  // SaveSecurity on, this connect must leave it in.
  db.SetConnectionString(withPassword);
  db.SetSaveSecurity(true);
  db.Open();
  EXPECT_NE(db.ConnectionString().find("Password"), std::string::npos);
}

TEST_F(LifecycleFile, EmptyConnectionStringIsRefused) {
  TMoxAdoDatabase empty;
  // The inner handler checks the text and throws again, so that the outer macro can still check
  // the exception's type.
  EXPECT_THROW(
      {
        try {
          empty.Open();
        } catch (const EDatabaseError& E) {
          EXPECT_STREQ(E.what(), "Database property is empty!");
          throw;
        }
      },
      EDatabaseError);
}

TEST_F(LifecycleFile, MissingFileFailsAndLeavesNothingOpen) {
  db.SetConnectionString(JetString(dir / "nope.mdb"));
  EXPECT_THROW(db.Open(), Exception);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.State(), adStateClosed);
}

TEST_P(Lifecycle, WrongPasswordReachesTheCallerWithoutLoginPrompt) {
  // No login prompt is switched on here, so the failure has to come out of Open as an exception
  // and the dialog must record nothing.
  db.SetUserName(OnServer() ? goodUser() : "bob");
  db.SetPassword("wrong");
  try {
    db.Open();
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const Exception& E) {
    // The server's own refusal, which never repeats the password.
    if (OnServer()) {
      EXPECT_EQ(E.Message(), "password authentication failed for user \"" + goodUser() + "\"");
    }
    EXPECT_EQ(E.Message().find("wrong"), std::string::npos);
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.State(), adStateClosed);
  EXPECT_TRUE(ui.Shown.empty());
  EXPECT_TRUE(ui.Messages.empty());
}

TEST_P(Lifecycle, LoginDialogRetriesUntilCancelled) {
  db.SetLoginPrompt(true);
  db.SetUserName(goodUser());
  // One scripted answer for two dialogs. The wrong password fails, its message is shown and the
  // dialog comes up again; with no answer left, that counts as Cancel. The warning follows, and a
  // last attempt is made with empty credentials.
  ui.Answers = {{true, OnServer() ? goodUser() : "bob", "wrong", ""}};  // then Cancel
  db.Open();
  ASSERT_EQ(ui.Shown.size(), 2u);
  EXPECT_EQ(ui.Shown[0].UserName, goodUser());  // SaveUserName fills the user name
  EXPECT_EQ(ui.Shown[0].Password, "");
  EXPECT_EQ(ui.Shown[0].DatabaseName, dataSource());
  // The separate database password is a Jet feature, so the dialog offers that field only for the
  // file.
  EXPECT_EQ(ui.Shown[0].ShowDbPassword, !OnServer());
  ASSERT_EQ(ui.Messages.size(), 2u);
  if (OnServer()) {
    EXPECT_EQ(ui.Messages[0], "password authentication failed for user \"" + goodUser() + "\"");
  } else {
    EXPECT_NE(ui.Messages[0], "");  // the provider's own message
  }
  EXPECT_EQ(ui.Messages[1],
            "If You not enter Username and Password You may not gain access to your data!");
  // The cancelled attempt went on with empty credentials: the file accepts them,
  // and the server takes the connection string's user with the password file's
  // password.
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.UserName(), "");
}

TEST_P(Lifecycle, LoginDialogAnswerIsUsed) {
  db.SetLoginPrompt(true);
  // With SaveUserName off the dialog starts with an empty user name, although one was set on the
  // line below. The name typed in the dialog is what db holds afterwards.
  db.SetSaveUserName(false);
  db.SetUserName(goodUser());
  ui.Answers = {{true, goodUser(), goodPassword(), ""}};
  db.Open();
  EXPECT_TRUE(db.Connected());
  ASSERT_EQ(ui.Shown.size(), 1u);
  EXPECT_EQ(ui.Shown[0].UserName, "");
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(db.UserName(), goodUser());
  EXPECT_EQ(db.ConnectionString().find("Password"), std::string::npos);
}

TEST_F(LifecycleFile, CancelledLoginThatStillFailsEndsSilently) {
  db.SetConnectionString(JetString(dir / "gone.mdb"));
  db.SetLoginPrompt(true);
  db.Open();  // no dialog answer: Cancel; the empty-credential attempt fails quietly
  // Open returned normally after the cancelled login, so a caller that allows prompting has to ask
  // Connected() and cannot rely on an exception.
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(ui.Shown.size(), 1u);
}

TEST_P(Lifecycle, LoginEventAndPresetList) {
  std::vector<std::string> seen;
  db.SetUserName("start");
  // The handler gets the credentials as a list of three named values and changes them in place.
  // The text is logged before the changes, so seen[0] shows what the component filled in: the user
  // name "start" and two empty passwords.
  db.OnLogin = [&](TMoxAdoDatabase*, TStrings* Params) {
    seen.push_back(Params->Text());
    Params->SetValues("USER NAME", goodUser());
    Params->SetValues("PASSWORD", goodPassword());
  };
  db.Open();
  EXPECT_TRUE(db.Connected());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "USER NAME=start\r\nPASSWORD=\r\nDBPASSWORD=\r\n");
  EXPECT_EQ(db.UserName(), goodUser());
  db.Close();

  // The event is removed so that the preset list alone supplies the login. Its user name must win
  // over "ignored", and no dialog may appear.
  db.OnLogin = nullptr;
  db.LoginParams().Add("USER NAME=" + goodUser());
  db.LoginParams().Add("PASSWORD=" + goodPassword());
  db.SetUserName("ignored");
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.UserName(), goodUser());
  EXPECT_TRUE(ui.Shown.empty());
}

// Preset credentials take the place of the dialog even with the prompt on. The first failure is
// shown as a message, and the second, with the same values, is thrown to the caller. Without that
// limit the loop would never end, as nobody can type a different answer.
TEST_P(Lifecycle, PresetLoginThatFailsIsNotRetriedForever) {
  db.SetLoginPrompt(true);
  db.LoginParams().Add("USER NAME=bob");
  db.LoginParams().Add("PASSWORD=wrong");
  EXPECT_THROW(db.Open(), Exception);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(ui.Messages.size(), 1u);  // one retry, then the same credentials fail again
  EXPECT_TRUE(ui.Shown.empty());
}

TEST_F(LifecycleFile, ProviderWithoutJetLosesTheDatabasePassword) {
  db.SetConnectionString("Provider=MSPersist;Jet OLEDB:Database Password=pw");
  // Taken from the connection string as soon as it is set. It is gone after the connect attempt,
  // once the provider turns out not to be Jet.
  EXPECT_EQ(db.DatabasePassword(), "pw");
  db.SetLoginPrompt(true);
  try {
    db.Open();
  } catch (const Exception&) {
    // Whether the persistence provider opens without a file does not matter here.
  }
  ASSERT_FALSE(ui.Shown.empty());
  EXPECT_FALSE(ui.Shown[0].ShowDbPassword);
  EXPECT_EQ(db.DatabasePassword(), "");
  EXPECT_EQ(db.ConnectionString().find("Database Password"), std::string::npos);
}

TEST_F(LifecycleFile, ReadOnlyFileIsReopenedReadOnly) {
  ReadOnlyFile ro(dir / "db.mdb");
  // Some users, root for instance, can write whatever the permission bits say. The file would then
  // open for writing and there would be no read-only reopening to check.
  if (ro.Writable()) GTEST_SKIP() << "cannot make a file read-only for this user here";
  std::vector<std::string> log;
  FakeDataset early(log, "early");
  db.RegisterDataset("early", &early);  // registered before: marked read-only too
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_TRUE(db.ReadOnly());
  EXPECT_EQ(db.Mode(), adModeRead);
  EXPECT_EQ(log, std::vector<std::string>{"readonly early"});
  db.Close();
}

TEST_P(Lifecycle, DatasetsCloseInOpeningOrderDespiteFailures) {
  db.Open();
  std::vector<std::string> log;
  // The third argument makes b refuse to close, which stands for a dataset that throws in the
  // middle of the disconnect.
  FakeDataset a(log, "a"), b(log, "b", true), c(log, "c"), d(log, "d");
  db.RegisterDataset("a", &a);
  db.RegisterDataset("b", &b);
  db.RegisterDataset("c", &c);
  db.RegisterDataset("d", &d);
  db.UnregisterDataset(&d);  // closed by itself before
  // Closing c also closes a later detail that unregisters itself.
  FakeDataset detail(log, "detail");
  db.RegisterDataset("detail", &detail);
  // The list of datasets shrinks while Close is walking through it. detail must then be passed
  // over, neither closed a second time nor reached through a stale position.
  c.Also = [&] { db.UnregisterDataset(&detail); };
  // a, b, c and detail: d has already left the list.
  EXPECT_EQ(db.DatasetCount(), 4);
  EXPECT_EQ(db.DatasetName(1), "b");
  // The failure of b is reported only after the remaining datasets have been handled, which is why
  // "close c" still follows "close b" in the log.
  EXPECT_THROW(db.Close(), EDatabaseError);
  EXPECT_EQ(log, (std::vector<std::string>{"close a", "close b", "close c"}));
  // Only the dataset that refused stays registered (and the connection open).
  ASSERT_EQ(db.DatasetCount(), 1);
  EXPECT_EQ(db.DatasetName(0), "b");
  // Once b agrees to close, the second Close can finish. This has to happen inside the test: the
  // fakes are locals and are gone before TearDown, while db holds pointers to those still
  // registered.
  b.FFails = false;
  db.Close();
  EXPECT_EQ(db.DatasetCount(), 0);
}

TEST_P(Lifecycle, LastProviderErrorIsHandedOut) {
  db.Open();
  TAdoErrRec rec;
  // A value that no call has put there, so the 0 below shows that the record is overwritten even
  // when there is no error to report.
  rec.Number = 99;
  db.GetLastAdoError(rec);
  EXPECT_EQ(rec.Number, 0);
  EXPECT_EQ(rec.Description, "");
  // Run directly on the provider connection, past the component's own methods, and the error must
  // still be found through db.
  EXPECT_THROW(db.Connection()->Execute("SELECT * FROM NoSuchTable"), Exception);
  db.GetLastAdoError(rec);
  EXPECT_NE(rec.Number, 0);
  EXPECT_NE(rec.Description, "");
  db.RefreshJetCache();  // harmless on an open Jet connection
}

TEST_P(Lifecycle, DestroyingDisconnectsWithEvents) {
  std::vector<std::string> log;
  {
    TMoxAdoDatabase local;
    local.SetConnectionString(store->ConnectionString());
    local.OnBeforeDisconnect = [&](TMoxAdoDatabase*) { log.push_back("before"); };
    local.OnAfterDisconnect = [&](TMoxAdoDatabase*) { log.push_back("after"); };
    local.Open();
  }
  // The log is declared outside the block, so it outlives local and can receive the events that
  // its destructor fires.
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST_F(LifecycleFile, SettingsReachTheProviderConnection) {
  // Set while closed. The timeouts and the cursor location are passed on to the provider
  // connection at once, while the isolation level has to wait for the connect.
  db.SetCommandTimeout(7);
  db.SetConnectionTimeout(9);
  db.SetCursorLocation(adUseServer);
  db.SetConnectionAttributes(adXactAbortRetaining);
  EXPECT_EQ(db.Connection()->CommandTimeout(), 7);
  EXPECT_EQ(db.Connection()->ConnectionTimeout(), 9);
  EXPECT_EQ(db.Connection()->CursorLocation(), Ado::adUseServer);
  EXPECT_EQ(db.ConnectionAttributes(), adXactAbortRetaining);
  // Stored although refused while closed, and applied at connect.
  EXPECT_THROW(db.SetIsolationLevel(adXactSerializable), EDatabaseError);
  EXPECT_EQ(db.IsolationLevel(), adXactSerializable);
  db.Open();
  EXPECT_EQ(db.Connection()->IsolationLevel(), Ado::adXactSerializable);
  db.SetIsolationLevel(adXactReadUncommitted);
  EXPECT_EQ(db.Connection()->IsolationLevel(), Ado::adXactReadUncommitted);
  // "main" is the name SQLite gives to the primary database file of a connection.
  db.SetDefaultDatabase("main");
  EXPECT_EQ(db.Connection()->DefaultDatabase(), "main");
  db.Close();
  db.Open();  // the stored default database is put again and read back
  EXPECT_EQ(db.DefaultDatabase(), "main");
}

TEST_F(LifecycleFile, ProviderWithoutSchemasListsNothing) {
  db.SetConnectionString("Provider=MSPersist");
  db.Open();
  ASSERT_TRUE(db.Connected());
  EXPECT_FALSE(db.IsJet());
  EXPECT_FALSE(db.SupportsSchema());
  EXPECT_EQ(db.DBMSVersion(), "0.0");
  // Counts cannot be negative, so a sum of 0 means that all four lists are empty.
  EXPECT_EQ(db.TableNames().Count() + db.ViewNames().Count() + db.SystemTableNames().Count() +
                db.ProcedureNames().Count(),
            0);
  // The stored query lookups give their empty results here too, the same as for an unknown name,
  // and do not throw.
  EXPECT_EQ(db.GetQueryDefParamCount("Anything"), 0);
  EXPECT_EQ(db.GetQueryDefSQL("Anything"), "");
  EXPECT_FALSE(db.GetQueryDefCommand("Anything"));
}

TEST_F(LifecycleFile, ANonNumericLocaleIsSkippedAtConnect) {
  db.SetConnectionString(JetString(dir / "db.mdb") + ";Locale Identifier=abc");
  EXPECT_EQ(db.LocaleName(), "");
  db.Open();
  EXPECT_TRUE(db.Connected());
  // The provider's own value is still there, so "abc" was not passed on to it.
  EXPECT_EQ(db.Properties().Values("Locale Identifier"), "1033");
}

// GoogleTest combines tests and parameters when the run starts, not at this line, so the TEST_P
// that follows is covered as well.
MOX_BOTH_PROVIDERS(Lifecycle);

// A read batch holds one read transaction on a file, and nothing on a server or
// inside a transaction; once it ends another connection writes at once.
TEST_P(Lifecycle, ReadBatchSharesOneReadTransactionOnAFileOnly) {
  db.Open();
  Ado::Connection& c = *db.Connection();
  {
    // The batch lasts as long as this object, and the closing brace ends it. The level is
    // therefore checked once inside the block and once after it.
    TMoxAdoReadBatch reads(db);
    EXPECT_EQ(c.TransactionLevel(), OnServer() ? 0 : 1);
    EXPECT_FALSE(c.Execute("SELECT ID FROM Table1")->IsEOF());
  }
  EXPECT_EQ(c.TransactionLevel(), 0);
  c.BeginTrans();
  {
    TMoxAdoReadBatch reads(db);
    // Still 1, not 2: inside the caller's transaction the batch starts none of its own, and so has
    // none to end.
    EXPECT_EQ(c.TransactionLevel(), 1);
  }
  EXPECT_EQ(c.TransactionLevel(), 1);  // the caller's transaction is left open
  c.RollbackTrans();

  auto other = std::make_shared<Ado::Connection>();
  // Opened before the batch starts, so that only the write itself is tested after the batch has
  // ended.
  other->Open(store->ConnectionString());
  {
    TMoxAdoReadBatch reads(db);
    c.Execute("SELECT ID FROM Table1");
  }
  int changed = 0;
  // changed receives the number of rows written. The 1 shows that no read lock left from the batch
  // held the update back.
  other->Execute("UPDATE Table1 SET [Desc] = 'changed' WHERE ID = 1", &changed);
  EXPECT_EQ(changed, 1);
  other->Close();
}
