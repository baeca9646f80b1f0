// Opened copies that an editor changes are offered for writing back into the
// archive of their row: when the change is seen, and once more, for all that are
// left, when the window closes.
#include <QAction>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "app/DBGrid.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"
#include "zip/MoxZip.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class OpenedCopies : public WindowTest {
 protected:
  // Opens the list item as "Open" does; the copy's path.
  std::string OpenCopy(const std::string& Caption) {
    SelectItems({Caption});
    FUi.OpenedDocuments.clear();
    Trigger(FForm->PopupMenu1Items[0]);
    EXPECT_EQ(FUi.OpenedDocuments.size(), 1u);
    return FUi.OpenedDocuments.empty() ? std::string() : FUi.OpenedDocuments[0];
  }
  // Saves as editors do: a new file renamed over the old one.
  static void EditorSave(const std::string& File, const std::string& Data) {
    WriteFile(File + ".new", Data);
    ASSERT_TRUE(RenameFile(File + ".new", File));
  }
  bool WaitForQuestions(size_t Count) {
    return SpinUntil([&] { return FUi.Messages.size() >= Count; });
  }
  // The data of the entry named Name in row Row's stored archive.
  std::string StoredData(size_t Row, const std::string& Name) {
    const std::string Zip = ReadRows(Db())[Row].Zip;
    TMoxZip Engine;
    auto* Stream = new TMemoryStream;
    Stream->WriteString(Zip);
    Stream->SetPosition(0);
    Engine.Open(Stream);
    std::string Data;
    if (Engine.IsZipFile()) {
      const int I = Engine.Entries()->IndexOf(Name);
      if (I >= 0) {
        TMemoryStream Out;
        Engine.ExtractToStream(I, Out);
        Data = Out.DataString();
      }
      Engine.Close();
      delete Stream;
    }
    return Data;
  }
};

TEST_F(OpenedCopies, AChangedCopyIsWrittenBackIntoItsRowOnYes) {
  OpenWindow({TRow{0, MakeZip(SampleEntries()), "one", "", false},
              TRow{0, MakeZip({{"other.txt", "o"}}), "two", "", false}});
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  const std::string Copy = OpenCopy("readme.txt");
  // The user moves on to another row before saving.
  FForm->DBGrid1->SelectRow(1);
  FUi.AnswerMessage(idYes);
  EditorSave(Copy, "Edited.\n");
  ASSERT_TRUE(WaitForQuestions(1));
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(FUi.Messages[0].Text, "The file readme.txt was changed. Update it in the archive?");
  EXPECT_EQ(FUi.Messages[0].Caption, "Question");
  EXPECT_EQ(StoredData(0, "docs/readme.txt"), "Edited.\n");
  EXPECT_NE(ReadRows(Db())[0].Files.find("docs\\readme.txt"), std::string::npos);
  EXPECT_EQ(StoredData(1, "other.txt"), "o");  // the other row is untouched
  EXPECT_EQ(ZipNames(ReadRows(Db())[0].Zip).size(), SampleEntries().size());

  // Saved again with the same content: nothing to ask.
  EditorSave(Copy, "Edited.\n");
  SpinUntil([] { return false; }, 700);
  EXPECT_EQ(FUi.Messages.size(), 1u);
}

TEST_F(OpenedCopies, NoKeepsTheArchiveAndClosingAsksOnceForAllThatChanged) {
  const std::string Top = OpenCopy("top.txt");
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  const std::string Readme = OpenCopy("readme.txt");
  const std::string Before = ReadRows(Db())[0].Zip;
  FUi.AnswerMessage(idNo);
  EditorSave(Top, "new top");
  ASSERT_TRUE(WaitForQuestions(1));
  EXPECT_TRUE(ReadRows(Db())[0].Zip == Before);
  // An in-place write of the other copy is seen too.
  FUi.AnswerMessage(idNo);
  WriteFile(Readme, "new readme");
  ASSERT_TRUE(WaitForQuestions(2));
  EXPECT_EQ(FUi.Messages[1].Text, "The file readme.txt was changed. Update it in the archive?");

  // Closing: one question for both; Cancel keeps the window open.
  FUi.ClearRecords();
  FUi.AnswerMessage(idCancel);
  EXPECT_FALSE(FForm->close());
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_EQ(FUi.Messages[0].Text,
            "These opened files were changed and are not in the archive:\ntop.txt\nreadme.txt\n"
            "Update them in the archive before closing?");
  FUi.AnswerMessage(idYes);
  EXPECT_TRUE(FForm->close());
  EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front();
  EXPECT_EQ(StoredData(0, "top.txt"), "new top");
  EXPECT_EQ(StoredData(0, "docs/readme.txt"), "new readme");
  CloseWindow();
  // The copies went with the window.
  EXPECT_FALSE(FileExists(Top));
  EXPECT_FALSE(FileExists(Readme));
}

}  // namespace
