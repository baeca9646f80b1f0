// Any database: the one named on the command line, File > Open and File > New,
// the recent list, the choice made when none is named, files that are no
// database of archives, and the window title that names the open file.
#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "app/Settings.h"
#include "app/StartDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/rtl/FileUtils.h"
#include "platform/ui/QtText.h"
#include "tools/mkdb/MakeDatabase.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class Databases : public WindowTest {
 protected:
  void SetUp() override {
    AppSettings()->clear();
    WindowTest::SetUp();
  }
  std::string Other() {
    const std::string File = FDir / "other.mdb";
    if (!FileExists(File))
      MakeDatabase(File, {TRow{0, MakeZip({{"x/y.txt", "y"}}), "other row", "", false}});
    return File;
  }
  std::string Title() const { return FForm->windowTitle().toStdString(); }
};

TEST_F(Databases, OpenFromTheMenuShowsTheOtherDatabaseAndRemembersIt) {
  FUi.AnswerOpen({Other()});
  Trigger(FForm->OpenDatabase1);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.OpenRequests.size(), 1u);
  EXPECT_EQ(FUi.OpenRequests[0].Title, "Open database");
  EXPECT_EQ(FForm->DatabaseFile(), Other());
  EXPECT_EQ(Title(), "other.mdb - MoxDbZip dbAware Control Demo");
  EXPECT_EQ(FForm->DBGrid1->Model()->CellText(0, 1), "other row");
  EXPECT_EQ(ListCaptions(), (Strings{"x"}));
  // Most recent first, each once; the last one is what a plain start opens.
  EXPECT_EQ(FForm->RecentDatabases(), (Strings{Other(), Db()}));
  EXPECT_EQ(AppSettings()->value("Databases/Last").toString().toStdString(), Other());

  // The recent list's first entry for the first database opens it again.
  QAction* First = nullptr;
  for (QAction* A : FForm->RecentMenu->actions())
    if (A->data().toString().toStdString() == Db()) First = A;
  ASSERT_NE(First, nullptr);
  EXPECT_NE(First->text().toStdString().find("db.mdb"), std::string::npos);
  First->trigger();
  EXPECT_EQ(FForm->DatabaseFile(), Db());
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
  EXPECT_EQ(FForm->RecentDatabases(), (Strings{Db(), Other()}));
}

TEST_F(Databases, ANewDatabaseIsMadeLikeTheToolsMakeItAndOpened) {
  const std::string File = FDir / "fresh";
  FUi.AnswerSave(File);
  Trigger(FForm->NewDatabase1);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.SaveRequests.size(), 1u);
  EXPECT_EQ(FUi.SaveRequests[0].DefaultExt, "mdb");
  // Table1 with one row holding an empty archive, ready for files.
  auto Rows = ReadRows(File + ".mdb");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Zip, EmptyArchive());
  EXPECT_EQ(FForm->DatabaseFile(), File + ".mdb");
  EXPECT_TRUE(FForm->MoxDbZip1->IsZipFile());
  WriteFile(FDir / "a.txt", "a");
  FUi.AnswerOpen({FDir / "a.txt"});
  Trigger(FForm->PopupMenu1Items[2]);
  EXPECT_EQ(ZipNames(ReadRows(File + ".mdb")[0].Zip), (Strings{"a.txt"}));

  // An existing file is never replaced by a new database.
  FUi.ClearRecords();
  WriteFile(FDir / "taken.mdb", "precious");
  FUi.AnswerSave(FDir / "taken.mdb");
  Trigger(FForm->NewDatabase1);
  EXPECT_EQ(ReadFile(FDir / "taken.mdb"), "precious");
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_NE(FUi.Messages[0].Text.find("already exists"), std::string::npos);
  EXPECT_EQ(FForm->DatabaseFile(), File + ".mdb");
}

// Each of these gets one clear message; the open database stays open and usable.
TEST_F(Databases, AFileThatIsNoDatabaseOfArchivesIsRefusedOnce) {
  WriteFile(FDir / "notes.txt", "just some text, no database at all");
  {
    Ado::Catalog Catalog;
    auto C = Catalog.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + FDir / "alien.db");
    C->Execute("CREATE TABLE Songs (ID COUNTER, Title TEXT(100))");
    C->Close();
  }
  ForceDirectories(FDir / "folder.mdb");
  struct {
    std::string File;
    std::string Says;
  } const Cases[] = {
      {FDir / "notes.txt", "is not a database of archives: it has no table Table1"},
      {FDir / "alien.db", "is not a database of archives: it has no table Table1"},
      {FDir / "folder.mdb", "is a folder, not a database"},
      {FDir / "gone.mdb", "does not exist"},
  };
  for (const auto& C : Cases) {
    FUi.ClearRecords();
    FUi.AnswerOpen({C.File});
    Trigger(FForm->OpenDatabase1);
    EXPECT_TRUE(FUi.Errors.empty()) << C.File << ": " << FUi.Errors.front();
    ASSERT_EQ(FUi.Messages.size(), 1u) << C.File;
    EXPECT_EQ(FUi.Messages[0].Caption, "Stop");
    EXPECT_NE(FUi.Messages[0].Text.find(C.Says), std::string::npos) << FUi.Messages[0].Text;
    EXPECT_EQ(FForm->DatabaseFile(), Db()) << C.File;
    EXPECT_TRUE(FForm->MoxAdoTable1->Active());
    EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
  }
  EXPECT_EQ(ReadFile(FDir / "notes.txt"), "just some text, no database at all");
  EXPECT_EQ(FForm->RecentDatabases(), (Strings{Db()}));

  // At start the window opens without data and File > Open still works.
  CloseWindow();
  FUi.ClearRecords();
  FForm = std::make_unique<TForm1>(FUi, FDir / "notes.txt");
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_FALSE(FForm->MoxAdoTable1->Active());
  EXPECT_EQ(Title(), "MoxDbZip dbAware Control Demo");
  ASSERT_TRUE(FForm->OpenDatabase1->isEnabled());
  FUi.AnswerOpen({Db()});
  Trigger(FForm->OpenDatabase1);
  EXPECT_TRUE(FForm->MoxAdoTable1->Active());
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
}

// Without a database named: the last one used, else db.mdb beside the program,
// else db.mdb in the user's data folder, made there.
TEST(StartDatabase, PicksTheLastThenTheProgramsThenTheUsersOwn) {
  TempDir Dir;
  ForceDirectories(Dir / "bin");
  const std::string Data = Dir / "data/moxdbzip";
  MakeDatabaseIfMissing(Dir / "last.mdb");
  EXPECT_EQ(StartDatabase(Dir / "last.mdb", Dir / "bin", Data), Dir / "last.mdb");
  // An installed program: no database in bin/, none used before.
  EXPECT_EQ(StartDatabase("", Dir / "bin", Data), Data + "/db.mdb");
  auto Rows = ReadRows(Data + "/db.mdb");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Zip, EmptyArchive());
  // It is kept, not made again.
  EXPECT_EQ(StartDatabase(Dir / "gone.mdb", Dir / "bin", Data), Data + "/db.mdb");
  EXPECT_EQ(ReadRows(Data + "/db.mdb").size(), 1u);
  // A build keeps its db.mdb beside the program.
  MakeDatabaseIfMissing(Dir / "bin/db.mdb");
  EXPECT_EQ(StartDatabase(Dir / "gone.mdb", Dir / "bin", Data), Dir / "bin/db.mdb");
  EXPECT_EQ(UserDataFolder(), std::string(std::getenv("XDG_DATA_HOME")) + "/moxdbzip");
}

TEST(StartDatabase, AWindowWithoutADatabaseNamedOpensTheUsersOwnThenTheLastOne) {
  AppSettings()->clear();
  const std::string Own = UserDataFolder() + "/db.mdb";
  DeleteFile(Own);
  {
    TScriptedUi Ui;
    TForm1 Form(Ui);
    EXPECT_TRUE(Ui.Errors.empty()) << Ui.Errors.front();
    EXPECT_EQ(Form.DatabaseFile(), Own);
    EXPECT_TRUE(Form.MoxDbZip1->IsZipFile());
    EXPECT_EQ(Form.windowTitle().toStdString(), "db.mdb - MoxDbZip dbAware Control Demo");
  }
  TempDir Dir;
  MakeDatabase(Dir / "mine.mdb", {TRow{0, MakeZip({{"m.txt", "m"}}), "", "", false}});
  {
    TScriptedUi Ui;
    TForm1 Form(Ui, Dir / "mine.mdb");
  }
  TScriptedUi Ui;
  TForm1 Form(Ui);
  EXPECT_EQ(Form.DatabaseFile(), Dir / "mine.mdb");
  EXPECT_EQ(Form.ListView1->Items()->Item(0)->Caption(), "m.txt");
}

#ifdef MOX_PROGRAM
// The program started as a user would, with a database on its command line: it
// opens that file (and so remembers it as the last one used).
TEST(CommandLine, TheProgramOpensTheDatabaseItIsGiven) {
  TempDir Dir;
  MakeDatabase(Dir / "given.mdb", {TRow{0, MakeZip({{"g.txt", "g"}}), "", "", false}});
  QProcess Program;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("QT_QPA_PLATFORM", "offscreen");
  Env.insert("XDG_CONFIG_HOME", ToQString(Dir / "config"));
  Env.insert("XDG_DATA_HOME", ToQString(Dir / "data"));
  Program.setProcessEnvironment(Env);
  Program.start(MOX_PROGRAM, {ToQString(Dir / "given.mdb")});
  ASSERT_TRUE(Program.waitForStarted());
  const std::string Conf = Dir / "config/moxdbzip/moxdbzip.conf";
  auto Last = [&] {
    QSettings S(ToQString(Conf), QSettings::IniFormat);
    return S.value("Databases/Last").toString().toStdString();
  };
  EXPECT_TRUE(SpinUntil([&] { return FileExists(Conf) && Last() == Dir / "given.mdb"; }, 20000))
      << Last();
  Program.kill();
  Program.waitForFinished();

  // --version needs no window; more than one database is a usage error.
  QProcess Version;
  Version.setProcessEnvironment(Env);
  Version.start(MOX_PROGRAM, {"--version"});
  ASSERT_TRUE(Version.waitForFinished(20000));
  EXPECT_EQ(Version.exitCode(), 0);
  EXPECT_TRUE(Version.readAllStandardOutput().startsWith("moxdbzip "));
  QProcess Two;
  Two.setProcessEnvironment(Env);
  Two.start(MOX_PROGRAM, {"a.mdb", "b.mdb"});
  ASSERT_TRUE(Two.waitForFinished(20000));
  EXPECT_EQ(Two.exitCode(), 2);
}
#endif

TEST_F(Databases, ReloadReadsTheRowAgainInTheSameFolder) {
  OpenWindow({TRow{0, MakeZip({{"a.txt", "a"}}), "one", "", false},
              TRow{0, MakeZip(SampleEntries()), "two", "", false}});
  FForm->DBGrid1->SelectRow(1);
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  // Another program changes the row meanwhile.
  {
    auto C = std::make_shared<Ado::Connection>();
    C->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Db());
    C->Execute("UPDATE Table1 SET [Desc] = 'changed elsewhere' WHERE ID = 2");
    C->Close();
  }
  Trigger(FForm->Reload1);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(FForm->MoxAdoTable1->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(FForm->DBGrid1->Model()->CellText(1, 1), "changed elsewhere");
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\");
}

}  // namespace

namespace {

using namespace apptest;

// Column names come from the database file: one that would end a bracketed name
// early is left out of the grid's reading, and the rows are shown all the same.
TEST(GridRows, AColumnNameThatIsNoPlainNameChangesNoStatement) {
  TempDir Dir;
  {
    Ado::Catalog Catalog;
    auto C = Catalog.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Dir / "odd.mdb");
    C->Execute(
        "CREATE TABLE Table1 (ID COUNTER, ZIP LONGBINARY, [Desc] TEXT(255), Files MEMO, "
        "\"x] FROM Table1 WHERE 1 = 0 --\" TEXT(10))");
    C->Execute("INSERT INTO Table1 ([Desc]) VALUES ('still shown')");
    C->Close();
  }
  TScriptedUi Ui;
  TForm1 Form(Ui, Dir / "odd.mdb");
  EXPECT_TRUE(Ui.Errors.empty()) << Ui.Errors.front();
  ASSERT_EQ(Form.DBGrid1->Model()->rowCount(), 1);
  EXPECT_EQ(Form.DBGrid1->Model()->CellText(0, 1), "still shown");
}

}  // namespace
