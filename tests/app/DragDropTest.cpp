// Drag and drop with real QMimeData: files and folders dropped from a file
// manager on the list or on a tree folder, entries dragged out to a file manager
// (temporary copies as text/uri-list), and entries dragged onto a tree folder,
// which moves them there.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "AppTestSupport.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/QtText.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

using namespace apptest;
using Strings = std::vector<std::string>;

class DragDrop : public WindowTest {
 protected:
  // Sends the drag-enter and drop events a file manager's drop makes, at Pos
  // of Target; answers whether the drop was accepted.
  bool Drop(QWidget* Target, QPoint Pos, const QMimeData& Data) {
    QDragEnterEvent Enter(Pos, Qt::CopyAction | Qt::MoveAction, &Data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &Enter);
    if (!Enter.isAccepted()) return false;
    QDropEvent Dropped(QPointF(Pos), Qt::CopyAction | Qt::MoveAction, &Data, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &Dropped);
    // The drop is answered first; the work follows from the event loop.
    SpinUntil([&] { return !FForm->Work().Running(); }, 200);
    SpinUntil([] { return false; }, 50);
    return Dropped.isAccepted();
  }
  // Where a node is on screen (its folders opened, as a user would see it).
  QPoint NodeCenter(const std::string& Path) {
    TTreeNode* Node = TreeNode(Path);
    Node->MakeVisible();
    return FForm->MoxDbZipTreeView1->visualItemRect(Node).center();
  }
  QWidget* ListArea() { return FForm->ListView1->ReportView()->viewport(); }
  QWidget* TreeArea() { return FForm->MoxDbZipTreeView1->viewport(); }
  static std::unique_ptr<QMimeData> Files(const Strings& Paths) {
    auto Data = std::make_unique<QMimeData>();
    QList<QUrl> Urls;
    for (const std::string& P : Paths) Urls << QUrl::fromLocalFile(ToQString(P));
    Data->setUrls(Urls);
    return Data;
  }
  void ExpectNoErrors() { EXPECT_TRUE(FUi.Errors.empty()) << FUi.Errors.front(); }
};

TEST_F(DragDrop, FilesAndFoldersDroppedOnTheListGoIntoTheShownFolder) {
  WriteFile(FDir / "note.txt", "note");
  ForceDirectories(FDir / "pics/raw");
  WriteFile(FDir / "pics/raw/p.png", "png");
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\sub\\");
  auto Data = Files({FDir / "note.txt", FDir / "pics"});
  // Below the last item: the list's own folder.
  ASSERT_TRUE(Drop(ListArea(), QPoint(40, ListArea()->height() - 5), *Data));
  ExpectNoErrors();
  const Strings Names = CurrentZipNames();
  EXPECT_EQ(Strings(Names.begin() + 6, Names.end()),
            (Strings{"docs/sub/note.txt", "docs/sub/pics/", "docs/sub/pics/raw/",
                     "docs/sub/pics/raw/p.png"}));
  EXPECT_EQ(FForm->ListView1->FilterFolder(), "docs\\sub\\");
  EXPECT_EQ(ReadRows(Db())[0].Files, FForm->MoxDbZip1->FileNames()->Text());
}

TEST_F(DragDrop, AFileDroppedOnATreeFolderGoesIntoThatFolder) {
  WriteFile(FDir / "note.txt", "note");
  auto Data = Files({FDir / "note.txt"});
  ASSERT_TRUE(Drop(TreeArea(), NodeCenter("docs/subway"), *Data));
  ExpectNoErrors();
  EXPECT_EQ(CurrentZipNames().back(), "docs/subway/note.txt");
  // Dropped on the root: at the archive's root.
  ASSERT_TRUE(Drop(TreeArea(), NodeCenter(""), *Data));
  EXPECT_EQ(CurrentZipNames().back(), "note.txt");
  // What carries no local files is refused.
  QMimeData Web;
  Web.setUrls({QUrl("https://example.org/file.txt")});
  EXPECT_FALSE(Drop(TreeArea(), NodeCenter("docs"), Web));
  QMimeData Text;
  Text.setText("plain words");
  EXPECT_FALSE(Drop(ListArea(), QPoint(5, 5), Text));
}

TEST_F(DragDrop, EntriesDraggedOutAreOfferedAsCopiesOnDisk) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({"sub", "readme.txt"});
  std::unique_ptr<QMimeData> Data(FForm->DragData());
  ExpectNoErrors();
  ASSERT_NE(Data, nullptr);
  ASSERT_TRUE(Data->hasUrls());
  Strings Paths;
  for (const QUrl& U : Data->urls()) {
    EXPECT_TRUE(U.isLocalFile());
    Paths.push_back(U.toLocalFile().toStdString());
  }
  ASSERT_EQ(Paths.size(), 2u);
  EXPECT_EQ(ExtractFileName(Paths[0]), "sub");
  EXPECT_EQ(ReadFile(Paths[0] + "/b.txt"), "bbb");
  EXPECT_EQ(ReadFile(Paths[1]), "Read me first.\n");
  // The copies lie in the window's private folder, and go with the window.
  EXPECT_TRUE(StartsStr(FForm->TempFolder(), Paths[1]));
  EXPECT_TRUE(Data->formats().contains("text/uri-list"));
  CloseWindow();
  EXPECT_FALSE(FileExists(Paths[1]));
}

TEST_F(DragDrop, EntriesDraggedOntoATreeFolderAreMovedThere) {
  FForm->MoxDbZipTreeView1->SelectFolder("docs\\");
  SelectItems({"subway", "readme.txt"});
  std::unique_ptr<QMimeData> Data(FForm->DragData());
  ASSERT_NE(Data, nullptr);
  // Not onto the folder they came from, nor a folder into itself.
  EXPECT_FALSE(FForm->CanDrop(Data.get(), "docs\\"));
  EXPECT_FALSE(FForm->CanDrop(Data.get(), "docs\\subway\\"));
  FUi.ClearRecords();
  ASSERT_TRUE(Drop(TreeArea(), NodeCenter("docs/sub"), *Data));
  ExpectNoErrors();
  EXPECT_EQ(CurrentZipNames(), (Strings{"docs/", "docs/sub/readme.txt", "docs/sub/",
                                        "docs/sub/b.txt", "docs/sub/subway/c.txt", "top.txt"}));
  std::string Out;
  EXPECT_TRUE(UnzipTests(ReadRows(Db())[0].Zip, Out)) << Out;
  EXPECT_EQ(FUi.ProgressCaptions, (Strings{"Moving into docs\\sub\\"}));  // one change
  EXPECT_EQ(ReadRows(Db())[0].Files, FForm->MoxDbZip1->FileNames()->Text());
  EXPECT_EQ(ListCaptions(), (Strings{"..", "sub"}));  // docs\ is still shown

  // A file moved onto a folder that holds one of its name: refused, nothing moves.
  FForm->MoxDbZipTreeView1->SelectFolder("");
  WriteFile(FDir / "readme.txt", "a copy at the root");
  FUi.AnswerOpen({FDir / "readme.txt"});
  Trigger(FForm->PopupMenu1Items[2]);
  SelectItems({"readme.txt"});
  std::unique_ptr<QMimeData> Again(FForm->DragData());
  ASSERT_NE(Again, nullptr);
  FUi.ClearRecords();
  const Strings Now = CurrentZipNames();
  ASSERT_TRUE(Drop(TreeArea(), NodeCenter("docs/sub"), *Again));
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_NE(FUi.Messages[0].Text.find("there is already a file or folder readme.txt there"),
            std::string::npos)
      << FUi.Messages[0].Text;
  EXPECT_EQ(CurrentZipNames(), Now);
}

}  // namespace
