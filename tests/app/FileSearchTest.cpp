// The search row: the global search over the rows' file lists, the local search
// stepping through the current archive, clearing, and Enter choosing between them.
// The search text must match itself only, whatever characters it holds.
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "db/dataset/MoxAdoCriteria.h"
#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"
#include "zip/MoxZip.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

// The archive's file list as the window stores it in Files.
std::string FileList(const std::string& ZipBytes) {
  TMoxZip Zip;
  auto* Stream = new TMemoryStream;
  Stream->WriteString(ZipBytes);
  Stream->SetPosition(0);
  Zip.Open(Stream);
  EXPECT_TRUE(Zip.IsZipFile());
  std::string Text = Zip.FileNames()->Text();
  Zip.Close();
  delete Stream;
  return Text;
}

TRow ArchiveRow(const TEntryList& Entries, const std::string& Desc) {
  TRow R;
  R.Zip = MakeZip(Entries);
  R.Desc = Desc;
  R.Files = FileList(R.Zip);
  return R;
}

TEntryList Files(const Strings& Names) {
  TEntryList E;
  for (const auto& N : Names) E.emplace_back(N, N.back() == '/' ? "" : "x");
  return E;
}

class FileSearchTest : public WindowTest {
 protected:
  void SetUp() override {}

  void Open(const std::vector<TRow>& Rows) {
    OpenWindow(Rows);
    FForm->activateWindow();
    QApplication::processEvents();
  }

  void Type(const std::string& Text) { FForm->Edit1->setText(QString::fromStdString(Text)); }
  void Global(const std::string& Text) {
    Type(Text);
    FForm->Button1->click();
  }
  void Local(const std::string& Text) {
    Type(Text);
    FForm->Button3->click();
  }
  // Enter in the search box, as the user presses it.
  void Enter() {
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(FForm->Edit1, &Press);
  }

  // The Desc of every row the grid shows, in order.
  Strings GridRows() const {
    Strings Rows;
    TDBGridModel* M = FForm->DBGrid1->Model();
    for (int r = 0; r < M->rowCount(); ++r) Rows.push_back(M->CellText(r, 1));
    return Rows;
  }
  Strings SelectedCaptions() const {
    Strings S;
    TListItems* Items = FForm->ListView1->Items();
    for (int i = 0; i < Items->Count(); ++i)
      if (Items->Item(i)->Selected()) S.push_back(Items->Item(i)->Caption());
    return S;
  }
  std::string Folder() const { return FForm->ListView1->FilterFolder(); }
  std::string CurrentDesc() const { return FForm->MoxAdoTable1->FieldByName("Desc")->AsString(); }
};

// The window's search text reaches the filter through the dataset's one quoting function.
TEST(SearchCriteria, KeepsTheTextALiteral) {
  const struct {
    const char* Text;
    const char* Criteria;
  } Cases[] = {
      {"readme", "FILES LIKE '%readme%'"},
      {"it's", "FILES LIKE '%it''s%'"},
      {"x' OR 'a'='a", "FILES LIKE '%x'' OR ''a''=''a%'"},
      {"100%", "FILES LIKE '%100[%]%'"},
      {"a_b*c?d", "FILES LIKE '%a[_]b[*]c[?]d%'"},
      {"[x]", "FILES LIKE '%[[]x]%'"},
      {"\\ \"", "FILES LIKE '%\\ \"%'"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ContainsCriteria("FILES", C.Text), C.Criteria);
}

// Every search finds exactly the rows a plain substring search of their file
// lists finds, letter case ignored, whatever the text holds.
TEST_F(FileSearchTest, GlobalSearchFindsExactlyTheRowsContainingTheText) {
  const std::string Long(10000, 'L');
  std::vector<TRow> Rows = {
      ArchiveRow(Files({"docs/readme.txt", "x' OR 'a'='a.txt"}), "quote"),
      ArchiveRow(Files({"100%.txt", "a_b.txt"}), "wild"),
      ArchiveRow(Files({"1000.txt", "axb.txt", "README.md"}), "tame"),
      ArchiveRow(Files({"star*.txt", "what?.txt"}), "star"),
      ArchiveRow(Files({"br[ack]et.txt", "back\\slash.txt", " blank .txt"}), "bracket"),
      ArchiveRow(Files({"Ärger.txt", "naïve.txt"}), "accent"),
      ArchiveRow(Files({Long + ".txt"}), "long"),
      TRow{0, "", "no list", "", true},
  };
  Open(Rows);
  const Strings Texts = {"readme",  "README",      "x' OR 'a'='a",
                         "'",       "' OR '1'='1", "100%",
                         "%",       "a_b",         "_",
                         "*",       "?",           "[",
                         "]",       "[a]",         "[%]",
                         "\\",      " blank ",     "blank .",
                         "Ärger",   "ärger",       "ï",
                         Long,      "txt",         "%%",
                         "nothing", "a%b",         "1__0"};
  for (const std::string& Text : Texts) {
    SCOPED_TRACE(Text.size() > 40 ? "long text" : Text);
    Global(Text);
    Strings Expected;
    for (const TRow& R : Rows)
      if (LowerCase(R.Files).find(LowerCase(Text)) != std::string::npos) Expected.push_back(R.Desc);
    EXPECT_EQ(GridRows(), Expected);
    EXPECT_EQ(FForm->FLastSearch, Text);
    EXPECT_EQ(FForm->MoxAdoTable1->IsEmpty(), Expected.empty());
  }
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

TEST_F(FileSearchTest, GlobalSearchShowsTheFirstMatchingFileOfTheFirstRow) {
  Open(
      {ArchiveRow(Files({"top.txt"}), "other"),
       ArchiveRow(Files({"docs/", "docs/mydocs.txt", "docs/readme.txt", "docs/sub/b.txt"}), "docs"),
       ArchiveRow(Files({"readme.txt"}), "later")});
  Global("ReadMe");
  EXPECT_EQ(GridRows(), (Strings{"docs", "later"}));
  EXPECT_EQ(CurrentDesc(), "docs");
  EXPECT_EQ(Folder(), "docs\\");
  EXPECT_EQ(FForm->MoxDbZipTreeView1->Selected(), TreeNode("docs"));
  EXPECT_EQ(SelectedCaptions(), (Strings{"readme.txt"}));
  EXPECT_TRUE(FForm->Edit1->hasFocus());

  // A folder's name counts: the folder line decides, then the list's first match.
  Global("docs");
  EXPECT_EQ(GridRows(), (Strings{"docs"}));
  EXPECT_EQ(Folder(), "docs\\");
  EXPECT_EQ(SelectedCaptions(), (Strings{"mydocs.txt"}));

  // Folder items of the list count too: the line "docs\" decides the folder.
  Global("S");
  EXPECT_EQ(GridRows(), (Strings{"docs"}));
  EXPECT_EQ(Folder(), "docs\\");
  EXPECT_EQ(SelectedCaptions(), (Strings{"sub"}));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

TEST_F(FileSearchTest, GlobalSearchWithoutMatchLeavesEverythingEmpty) {
  Open({TRow{0, MakeZip(SampleEntries()), "sample", FileList(MakeZip(SampleEntries())), false}});
  Global("absent");
  EXPECT_TRUE(GridRows().empty());
  EXPECT_TRUE(FForm->MoxAdoTable1->IsEmpty());
  EXPECT_TRUE(ListCaptions().empty());
  EXPECT_TRUE(TreePaths().empty());
  EXPECT_EQ(FForm->FLastSearch, "absent");
  // With no row there is no archive: Enter steps through nothing.
  Enter();
  EXPECT_TRUE(ListCaptions().empty());
  EXPECT_TRUE(FForm->MoxAdoTable1->Filtered());

  // An empty text drops the filter and forgets the text; the focus stays.
  FForm->ListView1->setFocus();
  Global("");
  EXPECT_FALSE(FForm->MoxAdoTable1->Filtered());
  EXPECT_EQ(FForm->MoxAdoTable1->Filter(), "");
  EXPECT_EQ(GridRows(), (Strings{"sample"}));
  EXPECT_EQ(FForm->FLastSearch, "");
  EXPECT_EQ(ListCaptions(), (Strings{"docs", "top.txt"}));
  EXPECT_FALSE(FForm->Edit1->hasFocus());
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

// A table without the file list is no database the window searches: it is
// refused with one message before the search could fail on it, and the window
// stays usable without a database.
TEST_F(FileSearchTest, ATableWithoutTheFileListIsRefusedBeforeAnySearch) {
  CloseWindow();
  {
    Ado::Catalog Catalog;
    auto Connection = Catalog.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Db());
    Connection->Execute("CREATE TABLE Table1 (ID COUNTER, ZIP LONGBINARY, [Desc] TEXT(255))");
    Connection->Execute("INSERT INTO Table1 ([Desc]) VALUES ('no list')");
    Connection->Close();
  }
  FForm = std::make_unique<TForm1>(FUi, Db());
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_NE(FUi.Messages[0].Text.find("no table Table1 with the columns ID, ZIP, Desc and Files"),
            std::string::npos)
      << FUi.Messages[0].Text;
  EXPECT_FALSE(FForm->MoxAdoTable1->Active());
  EXPECT_FALSE(FForm->Button1->isEnabled());
  EXPECT_EQ(GridRows(), (Strings{}));
  EXPECT_TRUE(FForm->OpenDatabase1->isEnabled());
}

// Entries in archive order: a0 (root), a1 zz a2 (docs), a3 (other).
TEntryList SteppingEntries() {
  return Files({"a0.txt", "docs/a1.txt", "docs/zz.txt", "docs/a2.txt", "other/a3.txt"});
}

TEST_F(FileSearchTest, LocalSearchStepsThroughTheMatchesAndWraps) {
  Open({ArchiveRow(SteppingEntries(), "steps")});
  struct TStep {
    const char* Folder;
    const char* Selected;
  };
  // In the list, then on to the next matching entry of the archive, then around.
  const TStep Steps[] = {{"", "a0.txt"},        {"docs\\", "a1.txt"}, {"docs\\", "a2.txt"},
                         {"other\\", "a3.txt"}, {"", "a0.txt"},       {"docs\\", "a1.txt"}};
  for (const TStep& S : Steps) {
    Local("A");
    EXPECT_EQ(Folder(), S.Folder) << S.Selected;
    EXPECT_EQ(SelectedCaptions(), (Strings{S.Selected}));
  }
  EXPECT_TRUE(FForm->Edit1->hasFocus());
  EXPECT_FALSE(FForm->MoxAdoTable1->Filtered());

  // Nothing matches: the selection is gone and the folder stays.
  Local("nowhere");
  EXPECT_EQ(Folder(), "docs\\");
  EXPECT_TRUE(SelectedCaptions().empty());
  // An empty text does nothing at all.
  SelectItems({"zz.txt"});
  Local("");
  EXPECT_EQ(SelectedCaptions(), (Strings{"zz.txt"}));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

TEST_F(FileSearchTest, AMatchFarDownTheListIsScrolledFullyIntoView) {
  Strings Names;
  for (int i = 0; i < 300; ++i) Names.push_back("file" + std::to_string(1000 + i) + ".txt");
  Names.push_back("zz target.txt");
  Open({ArchiveRow(Files(Names), "many")});
  auto Visible = [&](const std::string& Caption) {
    QAbstractItemView* View = FForm->ListView1->ActiveView();
    const QRect R = View->visualRect(View->model()->index(ListItem(Caption)->Index(), 0));
    return View->viewport()->rect().contains(R);
  };
  ASSERT_FALSE(Visible("zz target.txt"));
  Global("TARGET");
  EXPECT_EQ(SelectedCaptions(), (Strings{"zz target.txt"}));
  EXPECT_TRUE(Visible("zz target.txt"));
  Local("file1000");
  EXPECT_TRUE(Visible("file1000.txt"));
  Local("target");
  EXPECT_EQ(SelectedCaptions(), (Strings{"zz target.txt"}));
  EXPECT_TRUE(Visible("zz target.txt"));
}

TEST_F(FileSearchTest, FoldersMatchInTheGlobalSearchButNotInTheArchiveScan) {
  Open({ArchiveRow(Files({"top.txt"}), "none"),
        ArchiveRow(Files({"alpha/one.txt", "zeta/alphabet.txt"}), "both"),
        ArchiveRow(Files({"alpha/", "alpha/one.txt"}), "folder only")});
  Global("alpha");
  EXPECT_EQ(GridRows(), (Strings{"both", "folder only"}));
  EXPECT_EQ(Folder(), "alpha\\");
  EXPECT_TRUE(SelectedCaptions().empty());

  // The archive scan skips alpha\one.txt and finds the file named alpha.
  Local("alpha");
  EXPECT_EQ(Folder(), "zeta\\");
  EXPECT_EQ(SelectedCaptions(), (Strings{"alphabet.txt"}));

  // In a row where only a folder is called so, the scan finds nothing, but the
  // list's folder item matches.
  FForm->MoxAdoTable1->Last();
  EXPECT_EQ(CurrentDesc(), "folder only");
  EXPECT_EQ(ListCaptions(), (Strings{"alpha"}));
  Local("alpha");
  EXPECT_EQ(Folder(), "");
  EXPECT_EQ(SelectedCaptions(), (Strings{"alpha"}));
  // From that folder item, which matches, the scan starts at the first entry.
  Local("alpha");
  EXPECT_EQ(Folder(), "");
  EXPECT_EQ(SelectedCaptions(), (Strings{"alpha"}));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

TEST_F(FileSearchTest, LocalSearchFromAMatchingFolderItemStartsAtTheFirstEntry) {
  // Root list: "abc", "zed", "top.txt"; no file of the root matches.
  Open({ArchiveRow(Files({"zed/abc1.txt", "abc/x.txt", "zed/abc2.txt", "top.txt"}), "folders")});
  EXPECT_EQ(ListCaptions(), (Strings{"abc", "zed", "top.txt"}));
  SelectItems({"abc"});
  Local("abc");
  EXPECT_EQ(Folder(), "zed\\");
  EXPECT_EQ(SelectedCaptions(), (Strings{"abc1.txt"}));
  Local("abc");
  EXPECT_EQ(SelectedCaptions(), (Strings{"abc2.txt"}));
  // After the last match the scan finds nothing from the next entry on and wraps
  // to the first: the same folder, its first match.
  Local("abc");
  EXPECT_EQ(Folder(), "zed\\");
  EXPECT_EQ(SelectedCaptions(), (Strings{"abc1.txt"}));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

TEST_F(FileSearchTest, EnterRunsOneGlobalSearchThenStepsAndClearingKeepsTheText) {
  Open({ArchiveRow(Files({"x.txt"}), "no a"), ArchiveRow(SteppingEntries(), "steps")});
  Type("a1");
  Enter();  // a new text: global
  EXPECT_TRUE(FForm->MoxAdoTable1->Filtered());
  EXPECT_EQ(GridRows(), (Strings{"steps"}));
  EXPECT_EQ(SelectedCaptions(), (Strings{"a1.txt"}));
  EXPECT_EQ(FForm->FLastSearch, "a1");
  EXPECT_EQ(FForm->Edit1->text(), "a1");  // the key was swallowed

  Type("A");
  Enter();  // global again; the filter is replaced
  EXPECT_EQ(GridRows(), (Strings{"steps"}));
  EXPECT_EQ(Folder(), "");
  EXPECT_EQ(SelectedCaptions(), (Strings{"a0.txt"}));
  Enter();  // the same text: local, the next match
  EXPECT_EQ(Folder(), "docs\\");
  EXPECT_EQ(SelectedCaptions(), (Strings{"a1.txt"}));

  FForm->Button2->click();
  EXPECT_FALSE(FForm->MoxAdoTable1->Filtered());
  EXPECT_EQ(FForm->MoxAdoTable1->Filter(), "");
  EXPECT_EQ(GridRows(), (Strings{"no a", "steps"}));
  EXPECT_EQ(FForm->FLastSearch, "A");
  // The unchanged text after clearing: a local search in the current row.
  FForm->MoxAdoTable1->Last();
  Enter();
  EXPECT_FALSE(FForm->MoxAdoTable1->Filtered());
  EXPECT_EQ(SelectedCaptions(), (Strings{"a0.txt"}));

  // Other keys reach the box.
  QKeyEvent Key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
  QApplication::sendEvent(FForm->Edit1, &Key);
  EXPECT_EQ(FForm->Edit1->text(), "Ab");
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

TEST_F(FileSearchTest, EnterInAnEmptyBoxAfterAnEmptySearchDoesNothing) {
  Open({ArchiveRow(SteppingEntries(), "steps")});
  Global("");
  SelectItems({"docs"});
  Enter();
  EXPECT_FALSE(FForm->MoxAdoTable1->Filtered());
  EXPECT_EQ(SelectedCaptions(), (Strings{"docs"}));
  EXPECT_EQ(Folder(), "");
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
}

}  // namespace
