// The window's extractions with stored paths never follow a symbolic link that
// already lies in the chosen folder: the entry is refused and named.
#include <unistd.h>

#include "AppTestSupport.h"
#include "platform/rtl/FileUtils.h"

namespace {

using namespace apptest;

class ExtractionLinks : public WindowTest {};

TEST_F(ExtractionLinks, ALinkInTheChosenFolderIsNotWrittenThrough) {
  OpenWindow({TRow{0, MakeZip({{"d/planted.txt", "x"}, {"ok.txt", "fine"}}), "", "", false}});
  const std::string Chosen = FDir / "out", Elsewhere = FDir / "elsewhere";
  ForceDirectories(Chosen);
  ForceDirectories(Elsewhere);
  ASSERT_EQ(symlink(Elsewhere.c_str(), (Chosen + "/d").c_str()), 0);
  FUi.AnswerFolder(Chosen);
  Trigger(FForm->PopupMenu1Items[10]);  // extract all files with full path names
  EXPECT_TRUE(FUi.Errors.empty());
  ASSERT_EQ(FUi.Messages.size(), 1u);
  EXPECT_NE(FUi.Messages[0].Text.find("d/planted.txt"), std::string::npos);
  EXPECT_TRUE(FindFiles(Elsewhere, "*", faAnyFile | faHidden).empty());
  EXPECT_EQ(ReadFile(Chosen + "/ok.txt"), "fine");
}

}  // namespace
