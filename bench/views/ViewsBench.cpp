// The browser views over a 10,000-entry archive: building the listings from the
// engine's entries, filling the list (one folder and every file), switching the
// folder filter, sorting by a column and building the tree.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/rtl/FileUtils.h"
#include "platform/ui/ImageList.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipListing.h"
#include "views/MoxZipTreeView.h"
#include "zip/MoxZip.h"

namespace {

constexpr int Entries = 10000;

// 100 folders of 100 files with five types, written once by Python's zipfile.
struct TBigArchive {
  std::string Dir = CreateTempDir("moxbench");
  std::string Name = Dir + "/big.zip";
  TMoxZip Zip;
  TStringList Tree, Files;
  TBigArchive() {
    std::string cmd = "python3 -c \"import zipfile\nz=zipfile.ZipFile('" + Name +
                      "','w')\nx=['txt','png','pdf','cpp','h']\n"
                      "for i in range(" +
                      std::to_string(Entries) +
                      "):\n z.writestr('dir%02d/sub%d/file%05d.%s'%(i//100,i%3,i,x[i%5]),"
                      "'x'*(i%97))\nz.close()\"";
    if (std::system(cmd.c_str()) != 0) std::abort();
    Zip.Open(Name);
    BuildTreeListing(Zip, Tree);
    BuildFileListing(Zip, Files);
  }
  ~TBigArchive() {
    Zip.Close();
    std::remove(Name.c_str());
    RemoveDir(Dir);
  }
};

TBigArchive& Big() {
  static TBigArchive a;
  return a;
}

struct TList {
  TImageList Images;
  TMoxZipListView View;
  explicit TList(bool Filtered, const std::string& Folder = "") {
    View.BeginLoading();
    View.SetLargeImages(&Images);
    View.SetSmallImages(&Images);
    View.SetViewStyle(vsReport);
    View.SetShowFolders(true);
    View.SetFiltered(Filtered);
    View.SetFilterFolder(Folder);
    View.SetMultiSelect(true);
    View.EndLoading();
    View.resize(800, 400);
    View.show();
  }
};

void BM_BuildListings(benchmark::State& State) {
  TBigArchive& a = Big();
  for (auto _ : State) {
    TStringList tree, files;
    BuildTreeListing(a.Zip, tree);
    BuildFileListing(a.Zip, files);
    benchmark::DoNotOptimize(files.Count());
  }
}
BENCHMARK(BM_BuildListings)->Unit(benchmark::kMillisecond);

// Every one of the 10,000 files listed (the largest fill).
void BM_ListFillAllFiles(benchmark::State& State) {
  TList l(false);
  for (auto _ : State) {
    l.View.LoadListing(Big().Files);
    QApplication::processEvents();
  }
  State.counters["items"] = l.View.Items()->Count();
}
BENCHMARK(BM_ListFillAllFiles)->Unit(benchmark::kMillisecond);

// The archive root: 100 folder items collected from 10,000 lines.
void BM_ListFillRoot(benchmark::State& State) {
  TList l(true);
  for (auto _ : State) {
    l.View.LoadListing(Big().Files);
    QApplication::processEvents();
  }
  State.counters["items"] = l.View.Items()->Count();
}
BENCHMARK(BM_ListFillRoot)->Unit(benchmark::kMillisecond);

// A tree click: the filter moves between two folders of the kept listing.
void BM_ListFolderSwitch(benchmark::State& State) {
  TList l(true, "dir00\\sub0\\");
  l.View.LoadListing(Big().Files);
  bool flip = false;
  for (auto _ : State) {
    l.View.SetFilterFolder(flip ? "dir00\\sub0\\" : "dir42\\");
    flip = !flip;
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ListFolderSwitch)->Unit(benchmark::kMillisecond);

// A header click on 10,000 items, alternating the size and CRC columns.
void BM_ListSortColumn(benchmark::State& State) {
  TList l(false);
  l.View.LoadListing(Big().Files);
  int size = l.View.SubItemIndexOfTag(3) + 1, crc = l.View.SubItemIndexOfTag(7) + 1;
  bool flip = false;
  for (auto _ : State) {
    l.View.ClickColumn(flip ? size : crc);
    flip = !flip;
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ListSortColumn)->Unit(benchmark::kMillisecond);

void BM_TreeBuild(benchmark::State& State) {
  TMoxZipTreeView tree;
  tree.SetShowFiles(State.range(0) != 0);
  tree.resize(300, 400);
  tree.show();
  for (auto _ : State) {
    tree.LoadListing(Big().Tree);
    QApplication::processEvents();
  }
  State.counters["nodes"] = tree.Items()->Count();
}
BENCHMARK(BM_TreeBuild)->Arg(0)->Arg(1)->ArgName("files")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
