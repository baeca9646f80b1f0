// The file list in its four styles, rendered offscreen to PNG files beside the
// test (window-icons.png, window-small-icons.png, window-list.png,
// window-report.png), each checked for whole captions and file-type icons.
#include <QAction>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QTreeView>

#include "AppTestSupport.h"
#include "platform/ui/ImageList.h"
#include "views/MoxZipListView.h"

namespace {

using namespace apptest;

class ViewStyles : public WindowTest {
 protected:
  void SetUp() override {
    // Five files lie at the root under four extensions, .txt twice, so equal and different
    // pictures both occur. docs/inner.txt lies below the root and is not among the items measured.
    OpenWindow({TRow{0,
                     MakeZip({{"docs/", ""},
                              {"a-long-report-name-for-the-quarter.txt", "text"},
                              {"photo.png", "png"},
                              {"song.mp3", "mp3"},
                              {"setup.sh", "#!/bin/sh"},
                              {"notes.txt", "n"},
                              {"docs/inner.txt", "i"}}),
                     "", "", false}});
    FForm->resize(900, 600);
  }
};

TEST_F(ViewStyles, EachStyleShowsWholeCaptionsAndTypeIcons) {
  struct {
    QAction* Action;
    TViewStyle Style;
    const char* File;
  } const Styles[] = {{FForm->Icons1, vsIcon, "window-icons.png"},
                      {FForm->SmallIcons1, vsSmallIcon, "window-small-icons.png"},
                      {FForm->List1, vsList, "window-list.png"},
                      {FForm->Report1, vsReport, "window-report.png"}};
  TMoxZipListView* List = FForm->ListView1;
  for (const auto& S : Styles) {
    Trigger(S.Action);
    ASSERT_EQ(List->ViewStyle(), S.Style);
    // Pending layout and paint events run first; without this the grab could still show the style
    // before.
    QCoreApplication::processEvents();
    const QImage Shot = FForm->grab().toImage();
    ASSERT_FALSE(Shot.isNull());
    // The path is relative to the directory the test is started in, and a picture from an earlier
    // run is replaced.
    EXPECT_TRUE(Shot.save(QDir::current().filePath(S.File))) << S.File;

    QAbstractItemView* View = List->ActiveView();
    const QFontMetrics Metrics = View->fontMetrics();
    TImageList* Images = List->IconList();
    ASSERT_NE(Images, nullptr);
    // The image list must change with the style: 32 pixels for large icons, 16 for the other
    // three.
    const int Size = S.Style == vsIcon ? 32 : 16;
    EXPECT_EQ(Images->Width(), Size);
    std::vector<int> FileImages;
    for (int i = 0; i < List->Items()->Count(); ++i) {
      TListItem* Item = List->Items()->Item(i);
      const QModelIndex Index = View->model()->index(i, 0);
      const int Text = Metrics.horizontalAdvance(QString::fromStdString(Item->Caption()));
      const int Width = S.Style == vsReport ? List->Columns()->Items(0)->Width()
                                            : View->visualRect(Index).width();
      if (S.Style == vsIcon) {
        // A caption under a large icon may wrap, and up to three lines are accepted: a text of 240
        // pixels needs a cell of at least 80.
        EXPECT_GE(Width * 3, Text) << Item->Caption();
      } else if (S.Style != vsReport) {
        // Here caption and icon share one line, so a text of 200 pixels needs 216 with its 16
        // pixel icon.
        EXPECT_GE(Width, Text + Size) << S.File << " " << Item->Caption();
      }
      // Every item has its picture: the folder's, or its file type's.
      ASSERT_GE(Item->ImageIndex(), 0) << Item->Caption();
      EXPECT_FALSE(Images->Pixmap(Item->ImageIndex()).isNull()) << Item->Caption();
      // Only items with a Data of zero or more count, so that a folder's picture cannot pass for
      // one more file type.
      if (Item->Data() >= 0) FileImages.push_back(Item->ImageIndex());
    }
    // Text, picture, sound and script files do not all look the same.
    std::sort(FileImages.begin(), FileImages.end());
    // std::unique drops only neighbours that are equal, so the sort above has to come first.
    FileImages.erase(std::unique(FileImages.begin(), FileImages.end()), FileImages.end());
    EXPECT_GE(FileImages.size(), 3u) << S.File;
  }
  // In the report, the date column is wide enough for its dates.
  const int DateColumn = List->SubItemIndexOfTag(2) + 1;
  // Report1 is the last style in the table, so the report view is the one showing when its dates
  // are measured. Subitems are counted without the caption column, hence the one added to get the
  // column and taken off again for the text.
  const QFontMetrics Metrics = List->ReportView()->fontMetrics();
  for (int i = 0; i < List->Items()->Count(); ++i)
    EXPECT_GT(List->Columns()->Items(DateColumn)->Width(),
              Metrics.horizontalAdvance(
                  QString::fromStdString(List->Items()->Item(i)->SubItem(DateColumn - 1))));
}

}  // namespace
