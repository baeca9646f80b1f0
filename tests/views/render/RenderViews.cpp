// Renders the folder tree and the file list, filled from a real archive, to PNG
// files, so that anyone can look at them without a display:
//   views_render [ARCHIVE.zip] [OUTPUT-FOLDER]
// Without an archive (or with "") a sample one is written by the engine into the output folder.
#include <QApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <cstdio>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/ImageList.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipListing.h"
#include "views/MoxZipTreeView.h"
#include "views/ViewImages.h"
#include "zip/MoxZip.h"

namespace {

// Builds the sample by letting the engine open a bare end record, 4 signature bytes and 18 zero
// bytes, which by itself is a complete empty zip of 22 bytes.
void WriteSample(const std::string& Name) {
  {
    // The inner scope destroys this stream before the engine opens the same file by name, so the
    // record is on disk and the file is no longer held.
    TFileStream f(Name, fmCreate);
    std::string end = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    f.Write(end.data(), static_cast<int64_t>(end.size()));
  }
  TMoxZip zip;
  zip.Open(Name);
  TDateTime when = EncodeDateTime(2024, 5, 6, 14, 30, 0, 0);
  auto add = [&](const std::string& Entry, const std::string& Data) {
    TStringStream s(Data);
    zip.AddStream(Entry, 0x20, s, when);
  };
  std::string text;
  for (int i = 0; i < 200; ++i) text += "A line of text that packs well. ";
  add("readme.txt", text);
  add("docs/manual.pdf", std::string(5000, 'p'));
  add("docs/notes.txt", "short");
  // The two draft folders differ only in the case of one letter, so the tree has to settle whether
  // they are one folder or two.
  add("docs/Drafts/draft1.odt", text.substr(0, 3000));
  add("docs/drafts/draft2.odt", text.substr(0, 1500));
  add("pics/photo.png", "\x89PNG not really");
  add("pics/logo.svg", "<svg/>");
  add("src/main.cpp", "int main() {}\n");
  add("src/util.h", "#pragma once\n");
  add("data/archive.tar.gz", std::string(100, '\0'));
  add("setup.sh", "#!/bin/sh\n");
  zip.Close();
}

bool Save(QWidget& W, const std::string& Name) {
  // Showing a widget only queues layout and paint work; running the events lets the sizes settle
  // before the picture is grabbed.
  W.show();
  QApplication::processEvents();
  bool ok = W.grab().save(QString::fromStdString(Name));
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", Name.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
  // value already in the environment wins, which allows a run on a real display.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string out = argc > 2 ? argv[2] : ".";
  std::string archive = argc > 1 ? argv[1] : "";
  if (archive.empty()) {
    archive = out + "/views-sample.zip";
    WriteSample(archive);
  }

  TMoxZip zip;
  zip.Open(archive);
  if (!zip.IsZipFile()) {
    std::fprintf(stderr, "%s is not an archive\n", archive.c_str());
    return 1;
  }
  TStringList treeListing, fileListing;
  BuildTreeListing(zip, treeListing);
  BuildFileListing(zip, fileListing);

  // The two views side by side, set up as the main window sets them up.
  QSplitter window;
  window.resize(1000, 360);
  TImageList treeImages;
  AddTreeImages(treeImages);
  auto* tree = new TMoxZipTreeView(&window);
  tree->SetImages(&treeImages);
  tree->SetHideSelection(false);
  tree->SetReadOnly(true);
  // The root is tested first, so its Data value plays no part. Negative data other than
  // TreeFolderData leaves the index at -1.
  auto image = [](TObject*, TTreeNode* N) {
    int i = -1;
    if (!N->Parent())
      i = tiArchive;
    else if (N->Data() == TreeFolderData)
      i = N->Expanded() ? tiOpenFolder : tiClosedFolder;
    else if (N->Data() >= 0)
      i = tiFile;
    N->SetImageIndex(i);
    N->SetSelectedIndex(i);
  };
  tree->OnGetImageIndex = image;
  tree->OnGetSelectedIndex = image;

  TImageList listImages;
  auto* list = new TMoxZipListView(&window);
  list->BeginLoading();
  list->SetLargeImages(&listImages);
  list->SetSmallImages(&listImages);
  list->SetViewStyle(vsReport);
  list->SetShowFolders(true);
  list->SetFiltered(true);
  list->SetMultiSelect(true);
  list->SetReadOnly(true);
  list->EndLoading();
  // Set before the listings are loaded, because the list gets its folder filter from nowhere else
  // here: the SelectFolder calls below reach it through this handler.
  tree->OnChange = [&](TObject*, TTreeNode* Node) {
    list->SetFilterFolder(Node ? tree->GetSelectedFolder() : std::string());
  };
  window.setSizes({230, 770});

  tree->LoadListing(treeListing);
  list->LoadListing(fileListing);
  tree->SelectFolder("docs\\");
  list->ClickColumn(3);  // by size, ascending: the down triangle
  // An archive named on the command line may have no docs folder, so the third row is selected
  // only if there is one.
  if (list->Items()->Count() > 2) list->Items()->Item(2)->SetSelected(true);

  bool ok = Save(window, out + "/views-window.png");
  // The &= does not short-circuit, so every picture is attempted and one failure still turns the
  // exit code to 1.
  ok &= Save(*tree, out + "/views-tree.png");

  // The list alone in each style, the root folder shown.
  tree->SelectFolder("");
  list->ClickColumn(0);
  list->ClickColumn(0);  // by name, descending: the up triangle
  const struct {
    TViewStyle Style;
    const char* Name;
  } styles[] = {
      {vsReport, "report"}, {vsIcon, "icon"}, {vsSmallIcon, "smallicon"}, {vsList, "list"}};
  QWidget* host = new QWidget;
  host->resize(760, 300);
  // Moves the list out of the splitter; from here on host owns it.
  list->setParent(host);
  new QHBoxLayout(host);
  host->layout()->addWidget(list);
  for (auto& s : styles) {
    list->SetViewStyle(s.Style);
    ok &= Save(*host, out + "/views-list-" + s.Name + ".png");
  }
  // Deletes the list as well, while its image list still exists.
  delete host;
  zip.Close();
  return ok ? 0 : 1;
}
