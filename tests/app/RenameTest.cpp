// Rename: F2 or "Rename..." gives a file or a folder (with every entry below it)
// a new name in place, as one change of the row, leaving an archive other tools
// read; names that are taken or are no names change nothing.
#include <QAction>
#include <QTest>

#include "AppTestSupport.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class Rename : public WindowTest {
 protected:
  void SetUp() override {
    OpenWindow({TRow{0,
                     MakeZip({{"docs/", ""},
                              {"docs/sub/", ""},
                              {"docs/sub/one.txt", "1"},
                              {"docs/sub/two.txt", "22"},
                              {"docs/sub/deep/three.txt", "333"},
                              {"docs/subway.txt", "s"},
                              {"top.txt", "t"}}),
                     "rename me", "", false}});
  }
  void ExpectSound() {
    std::string Out;
    EXPECT_TRUE(UnzipTests(ReadRows(Db())[0].Zip, Out)) << Out;
    EXPECT_EQ(ReadRows(Db())[0].Files, FForm->MoxDbZip1->FileNames()->Text());
  }
};

TEST_F(Rename, F2OnATreeFolderRenamesItWithTheThreeEntriesBelowIt) {
  Activate();
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\sub\\");
  FForm->MoxDbZipTreeView1->setFocus();
  FUi.AnswerInput("papers");
  QTest::keyClick(FForm->MoxDbZipTreeView1, Qt::Key_F2);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  ASSERT_EQ(FUi.Inputs.size(), 1u);
  EXPECT_EQ(FUi.Inputs[0].Value, "sub");
  EXPECT_EQ(CurrentZipNames(),
            (Strings{"docs/", "docs/papers/", "docs/papers/one.txt", "docs/papers/two.txt",
                     "docs/papers/deep/three.txt", "docs/subway.txt", "top.txt"}));
  ExpectSound();
  // One rename, one write of the row; the renamed folder is still the one shown.
  EXPECT_EQ(FUi.ProgressCaptions, (Strings{"Renaming sub"}));
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\papers\\");
  EXPECT_EQ(ListCaptions(), (Strings{"..", "deep", "one.txt", "two.txt"}));
}

TEST_F(Rename, AFileOrAFolderItemOfTheListIsRenamedWhereItIs) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({"subway.txt"});
  FUi.AnswerInput("underground.txt");
  Trigger(FForm->RenameEntry1);
  EXPECT_EQ(CurrentZipNames()[5], "docs/underground.txt");
  ExpectSound();
  // The renamed item is selected in the same folder.
  ASSERT_NE(FForm->ListView1->Selected(), nullptr);
  EXPECT_EQ(FForm->ListView1->Selected()->Caption(), "underground.txt");

  SelectItems({"sub"});
  FUi.AnswerInput("s");
  Trigger(FForm->RenameEntry1);
  EXPECT_EQ(ListCaptions(), (Strings{"..", "s", "underground.txt"}));
  EXPECT_EQ(CurrentZipNames()[4], "docs/s/deep/three.txt");
  ExpectSound();
}

TEST_F(Rename, TakenNamesAndNoNamesChangeNothing) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  const std::string Before = ReadRows(Db())[0].Zip;
  struct {
    const char* Item;
    const char* Name;
  } const Cases[] = {
      {"subway.txt", "SUB"},  // a folder of that name, letter case aside
      {"sub", "subway.txt"},  // a file of that name
      {"sub", "a/b"},        {"sub", ".."}, {"subway.txt", ""},
  };
  for (const auto& C : Cases) {
    FUi.ClearRecords();
    SelectItems({C.Item});
    FUi.AnswerInput(C.Name);
    Trigger(FForm->RenameEntry1);
    EXPECT_TRUE(FUi.Errors.empty()) << C.Name << ": " << FUi.Errors.front();
    ASSERT_EQ(FUi.Messages.size(), 1u) << C.Name;
    EXPECT_EQ(FUi.Messages[0].Caption, "Stop");
    EXPECT_TRUE(FUi.ProgressCaptions.empty()) << C.Name;
  }
  EXPECT_EQ(ReadRows(Db())[0].Zip, Before);

  // Cancelling the question, or keeping the name, is no change either.
  FUi.ClearRecords();
  SelectItems({"subway.txt"});
  FUi.CancelInput();
  Trigger(FForm->RenameEntry1);
  FUi.AnswerInput("subway.txt");
  Trigger(FForm->RenameEntry1);
  EXPECT_TRUE(FUi.Messages.empty());
  EXPECT_EQ(ReadRows(Db())[0].Zip, Before);
  // Only the letter case: allowed.
  FUi.AnswerInput("Subway.txt");
  Trigger(FForm->RenameEntry1);
  EXPECT_EQ(CurrentZipNames()[5], "docs/Subway.txt");
}

TEST_F(Rename, TheRootAndDotDotHaveNoNameToChange) {
  FForm->MoxDbZipTreeView1->SelectFolder("");
  FForm->PopupMenu3Popup();
  EXPECT_FALSE(FForm->PopupMenu3Items[4]->isEnabled());
  FForm->RenameEntry(true);
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({".."});
  FForm->PopupMenu1Popup();
  EXPECT_FALSE(FForm->RenameEntry1->isEnabled());
  FForm->RenameEntry(false);
  EXPECT_TRUE(FUi.Inputs.empty());
}

}  // namespace
