// Renders the main window (menu bar and tool bar included) over a real database
// and archive to a PNG, so anyone can look at it without a display:
//   QT_QPA_PLATFORM=offscreen build/tests/app/render_window window.png
// The archive is made the way a user would: a folder of the program's own source
// files is added through "Add folder to archive...", the archive is stored once
// more as a second row, and one folder of the first row is opened in the views.
// Settings go to a scratch folder, never to the user's.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "TempDir.h"
#include "app/DBGrid.h"
#include "app/Unit1.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/ScriptedUi.h"
#include "tools/mkdb/MakeDatabase.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"
#include "zip/MoxZip.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string Out = argc > 1 ? argv[1] : "window.png";
  TempDir Dir;
  setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
  QApplication App(argc, argv);
  MakeDatabaseIfMissing(Dir / "db.mdb");

  TScriptedUi Ui;
  TForm1 Form(Ui, Dir / "db.mdb");
  Form.show();

  // Copies of a few source files in a small tree of their own.
  const std::string Src = MOX_SOURCE_DIR;
  const std::string Root = Dir / "project";
  ForceDirectories(Root + "/app");
  ForceDirectories(Root + "/zip");
  for (const char* Name :
       {"app/Unit1.cpp", "app/Unit1.h", "app/ArchiveCommands.cpp", "app/RecordCommands.cpp",
        "zip/MoxZip.h", "zip/MoxZip.cpp", "README.md"}) {
    TFileStream In(Src + "/" + Name, fmOpenRead);
    TFileStream Copy(Root + "/" + Name, fmCreate);
    Copy.CopyFrom(In, 0);
  }
  Ui.AnswerFolder(Root);
  Form.AddFolder1Click();
  // A second row: the first row's archive saved to a file and stored again.
  Ui.AnswerSave(Dir / "copy.zip");
  Form.Saveblobfieldtoarchivefile1Click();
  Ui.AnswerOpen({Dir / "copy.zip"});
  Form.Addnewarchivetothedatabasetable1Click();
  Form.DBGrid1->SelectRow(0);

  // Show the folder that holds the copies, with one file selected.
  std::string Folder = "project\\app\\";
  Form.MoxDbZipTreeView1->SelectFolder(Folder);
  if (Form.ListView1->Items()->Count() > 1) {
    TListItem* Item = Form.ListView1->Items()->Item(Form.ListView1->Items()->Count() - 1);
    Item->SetSelected(true);
    Form.ListView1->SetItemFocused(Item);
  }
  App.processEvents();
  const bool Saved = Form.grab().save(QString::fromStdString(Out), "PNG");
  for (const auto& E : Ui.Errors) std::fprintf(stderr, "error box: %s\n", E.c_str());
  std::printf("%s %s\n", Saved ? "wrote" : "could not write", Out.c_str());
  return Saved && Ui.Errors.empty() ? 0 : 1;
}
