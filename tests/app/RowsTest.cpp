// Rows: the description is edited in its grid cell (Enter posts, Esc cancels),
// and Delete on the grid removes the current row after a question naming it.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "views/MoxZipListView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class Rows : public WindowTest {
 protected:
  void SetUp() override {
    OpenWindow({TRow{0, MakeZip(SampleEntries()), "first", "", false},
                TRow{0, MakeZip({{"b.txt", "b"}}), "second", "", false},
                TRow{0, MakeZip({{"c.txt", "c"}}), "third", "", false}});
    Activate();
  }
  // The editor of the current row's description, opened with F2 on the grid.
  QLineEdit* OpenEditor() {
    FForm->DBGrid1->setFocus();
    QTest::keyClick(FForm->DBGrid1, Qt::Key_F2);
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
  }
  Strings Descriptions() {
    Strings D;
    for (const TRow& R : ReadRows(Db())) D.push_back(R.Desc);
    return D;
  }
};

TEST_F(Rows, TheDescriptionIsEditedInItsCell) {
  FForm->DBGrid1->SelectRow(1);
  QLineEdit* Editor = OpenEditor();
  ASSERT_NE(Editor, nullptr);
  EXPECT_EQ(Editor->text().toStdString(), "second");
  Editor->setText("the second row");
  QTest::keyClick(Editor, Qt::Key_Return);
  SpinUntil([&] { return Descriptions()[1] == "the second row"; }, 2000);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(Descriptions(), (Strings{"first", "the second row", "third"}));
  EXPECT_EQ(FForm->DBGrid1->Model()->CellText(1, 1), "the second row");
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsBrowse);
  // The row's archive is shown again after the post.
  EXPECT_EQ(ListCaptions(), (Strings{"b.txt"}));
  // The grid shows the new text when another row is current, too.
  FForm->DBGrid1->SelectRow(0);
  EXPECT_EQ(FForm->DBGrid1->Model()->CellText(1, 1), "the second row");
  FForm->DBGrid1->SelectRow(1);

  // Esc drops the edit.
  Editor = OpenEditor();
  ASSERT_NE(Editor, nullptr);
  Editor->setText("never stored");
  QTest::keyClick(Editor, Qt::Key_Escape);
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(Descriptions(), (Strings{"first", "the second row", "third"}));
  EXPECT_EQ(FForm->MoxAdoTable1->State(), dsBrowse);
  // The ID cannot be edited.
  EXPECT_FALSE(FForm->DBGrid1->Model()->flags(FForm->DBGrid1->Model()->index(1, 0)) &
               Qt::ItemIsEditable);
}

TEST_F(Rows, DeleteOnTheGridAsksNamingTheRowThenRemovesIt) {
  FForm->DBGrid1->SelectRow(1);
  FForm->DBGrid1->setFocus();
  FUi.AnswerMessage(idNo);
  QTest::keyClick(FForm->DBGrid1, Qt::Key_Delete);
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Caption, "Question");
  EXPECT_EQ(FUi.Messages[0].Buttons, mbYesNoCancel);
  EXPECT_NE(FUi.Messages[0].Text.find("row 2 (second)"), std::string::npos) << FUi.Messages[0].Text;
  EXPECT_EQ(ReadRows(Db()).size(), 3u);

  FUi.AnswerMessage(idYes);
  QTest::keyClick(FForm->DBGrid1, Qt::Key_Delete);
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(Descriptions(), (Strings{"first", "third"}));
  EXPECT_EQ(FForm->DBGrid1->Model()->rowCount(), 2);
  // The row after it is current and shown.
  EXPECT_EQ(FForm->MoxAdoTable1->FieldByName("Desc")->AsString(), "third");
  EXPECT_EQ(ListCaptions(), (Strings{"c.txt"}));
  EXPECT_EQ(FForm->DBGrid1->Model()->CurrentRow(), 1);
}

}  // namespace
