// The window on a database of the PostgreSQL test server: "Connect to a server"
// asks for the server's address, then the login dialog for the password; the
// archive of the current row shows and takes a file as on a file database, and
// the password stays out of the connection string; deleted files and rows come
// back from the history kept on the server.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestStore.h"
#include "app/ServerConnect.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoLoginUi.h"
#include "dbzip/BoundTable.h"
#include "dbzip/MoxDbZip.h"
#include "dbzip/RawStore.h"
#include "platform/ado/Connection.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

struct TScriptedServer : TServerConnectUi {
  TServerAddress Answer;
  bool Ok = true;
  int Asked = 0;
  bool AskServer(TServerAddress& Address) override {
    ++Asked;
    if (Ok) Address = Answer;
    return Ok;
  }
};

struct TScriptedLogin : TMoxAdoLoginUi {
  std::vector<std::string> Passwords;  // one per dialog; none left: Cancel
  std::vector<TMoxAdoLoginData> Shown;
  std::vector<std::string> Messages;
  bool Execute(TMoxAdoLoginData& Data) override {
    Shown.push_back(Data);
    if (Shown.size() > Passwords.size()) return false;
    Data.Password = Passwords[Shown.size() - 1];
    return true;
  }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
};

class ServerWindow : public WindowTest {
 protected:
  void SetUp() override {
    REQUIRE_PG_SERVER();
    WindowTest::SetUp();
    Store.MarkCreated();
    CreateArchiveDatabase(Store.ConnectionString());
    Raw = TRawStore::Open(Store);
    Raw->ExecBlob(
        "INSERT INTO \"Table1\" (\"Desc\", \"Files\", \"ZIP\") VALUES ('on the server', "
        "'a.txt\r\n', ?)",
        MakeZip({{"a.txt", "alpha"}}));
    Server.Answer = {PgServer().Socket, std::stoi(PgServer().Port), Store.Database(),
                     PgServer().User};
  }
  void TearDown() override {
    CloseWindow();
    Raw.reset();
  }

  // The entries of the archive the window shows.
  Strings EntryNames() const {
    Strings Names;
    for (int i = 0; i < FForm->MoxDbZip1->Entries()->Count(); ++i)
      Names.push_back(FForm->MoxDbZip1->Entries()->Items(i)->FileName());
    return Names;
  }

  TTestStore Store{TProvider::Postgres};
  std::unique_ptr<TRawStore> Raw;
  TScriptedServer Server;
  TScriptedLogin Login;
};

}  // namespace

TEST_F(ServerWindow, ConnectsWithTheLoginDialogAndWorksOnTheServersRows) {
  Login.Passwords = {"wrong", PgPassword(PgServer().User)};
  FForm->ConnectToServerClick(Server, &Login);
  ASSERT_EQ(Server.Asked, 1);
  // The server's refusal was shown, and the dialog came back.
  ASSERT_EQ(Login.Shown.size(), 2u);
  EXPECT_EQ(Login.Shown[0].UserName, PgServer().User);
  EXPECT_FALSE(Login.Shown[0].ShowDbPassword);
  ASSERT_EQ(Login.Messages.size(), 1u);
  EXPECT_EQ(Login.Messages[0],
            "password authentication failed for user \"" + PgServer().User + "\"");
  ASSERT_TRUE(FForm->MoxAdoDatabase1->Connected());
  EXPECT_EQ(FForm->NoDatabaseReason(), "");
  EXPECT_FALSE(FForm->DatabaseReadOnly());
  EXPECT_EQ(EntryNames(), (Strings{"a.txt"}));
  EXPECT_EQ(ListCaptions(), (Strings{"a.txt"}));
  EXPECT_EQ(FForm->MoxAdoDatabase1->ConnectionString().find("Password"), std::string::npos);

  // "Add file to archive" stores the file in the server's row, with its list.
  WriteFile(FDir / "b.txt", "bravo");
  FUi.AnswerOpen({FDir / "b.txt"});
  Trigger(FForm->PopupMenu1Items[2]);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  Strings Stored = ZipNames(*Raw->Value("SELECT \"ZIP\" FROM \"Table1\" WHERE \"ID\" = 1"));
  EXPECT_EQ(Stored, EntryNames());
  EXPECT_EQ(Stored.front(), "a.txt");
  EXPECT_GT(Stored.size(), 1u);
  EXPECT_NE(Raw->Value("SELECT \"Files\" FROM \"Table1\" WHERE \"ID\" = 1")->find("b.txt"),
            std::string::npos);
}

TEST_F(ServerWindow, ACancelledLoginOrAnswerLeavesTheWindowWithoutADatabase) {
  Server.Ok = false;
  FForm->ConnectToServerClick(Server, &Login);
  EXPECT_TRUE(Login.Shown.empty());
  EXPECT_TRUE(FForm->MoxAdoDatabase1->Connected());  // nothing changed
  // A role the password file does not know, and a cancelled login dialog.
  Server.Ok = true;
  Server.Answer.User = "mox_nobody";
  FForm->ConnectToServerClick(Server, &Login);
  EXPECT_FALSE(FForm->MoxAdoDatabase1->Connected());
  EXPECT_EQ(FForm->NoDatabaseReason(), "the login was cancelled");
  EXPECT_TRUE(ListCaptions().empty());
}

TEST_F(ServerWindow, DeletedFilesAndRowsComeBackFromTheServersHistory) {
  Login.Passwords = {PgPassword(PgServer().User)};
  FForm->ConnectToServerClick(Server, &Login);
  ASSERT_TRUE(FForm->MoxAdoDatabase1->Connected());
  auto Stored = [&](const char* Column) {
    return Raw->Value(std::string("SELECT \"") + Column + "\" FROM \"Table1\" ORDER BY \"ID\"")
        .value_or("-");
  };
  const std::string Original = Stored("ZIP"), Files = Stored("Files");
  SelectItems({"a.txt"});
  FUi.AnswerMessage(idYes);
  Trigger(FForm->PopupMenu1Items[12]);  // Delete selected files
  EXPECT_TRUE(EntryNames().empty());

  FUi.AnswerRows({0});
  Trigger(FForm->Restoredeletedfiles1);
  ASSERT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.RowChoices.size(), 1u);
  ASSERT_EQ(FUi.RowChoices[0].Rows.size(), 1u);
  // Who: the role the server let in.
  EXPECT_EQ(FUi.RowChoices[0].Rows[0][1], PgServer().User);
  EXPECT_EQ(FUi.RowChoices[0].Rows[0][2], "Delete: a.txt");
  EXPECT_EQ(ZipNames(Stored("ZIP")), (Strings{"a.txt"}));
  EXPECT_EQ(Stored("Files"), Files);

  // "Delete row" keeps the archive; the search of deleted files brings it back
  // as a new row.
  FUi.AnswerMessage(idYes);
  Trigger(FForm->PopupMenu2Items[6]);
  ASSERT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(*Raw->Value("SELECT COUNT(*) FROM \"Table1\""), "0");
  FForm->CheckBox2->setChecked(true);
  FForm->Edit1->setText("a.txt");
  FUi.AnswerRows({0});
  FUi.AnswerMessage(idYes);
  FForm->Run([&] { FForm->Button1Click(); });
  ASSERT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(*Raw->Value("SELECT \"ID\" FROM \"Table1\""), "2");
  EXPECT_EQ(ZipNames(Stored("ZIP")), (Strings{"a.txt"}));
  EXPECT_EQ(Stored("Desc"), "on the server");
}
