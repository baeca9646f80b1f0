// Drag and drop. Files and folders dropped from a file manager on the list or on
// a tree folder are added into that folder; entries dragged out of the list are
// extracted to a temporary copy first and offered as file URLs (text/uri-list),
// so a file manager copies them; entries of this window dropped on a tree folder
// (or a folder of the list) are moved into it. The window's own drags carry the
// entries' stored names in a format of their own, tied to the database and row.
#include <QDataStream>
#include <QDrag>
#include <QIODevice>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "app/SafeNames.h"
#include "app/Unit1.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/QtText.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

const char* const kEntriesFormat = "application/x-moxdbzip-entries";

// What the window's own drag carries besides the file URLs.
struct TDraggedEntries {
  std::string Database;
  int64_t Row = 0;
  std::string Folder;              // the folder they were dragged from ("docs\\")
  std::vector<std::string> Names;  // stored names; a folder as its prefix ("docs/sub/")
};

QByteArray Encode(const TDraggedEntries& E) {
  QByteArray Bytes;
  QDataStream Out(&Bytes, QIODevice::WriteOnly);
  QStringList Names;
  for (const std::string& N : E.Names) Names << ToQString(N);
  Out << ToQString(E.Database) << qint64(E.Row) << ToQString(E.Folder) << Names;
  return Bytes;
}

bool Decode(const QByteArray& Bytes, TDraggedEntries& E) {
  QDataStream In(Bytes);
  QString Database, Folder;
  qint64 Row = 0;
  QStringList Names;
  In >> Database >> Row >> Folder >> Names;
  if (In.status() != QDataStream::Ok) return false;
  E.Database = FromQString(Database);
  E.Row = Row;
  E.Folder = FromQString(Folder);
  E.Names.clear();
  for (const QString& N : Names) E.Names.push_back(FromQString(N));
  return true;
}

std::vector<std::string> LocalPaths(const QMimeData* Data) {
  std::vector<std::string> Paths;
  if (!Data || !Data->hasUrls()) return Paths;
  for (const QUrl& U : Data->urls())
    if (U.isLocalFile() && !U.toLocalFile().isEmpty())
      Paths.push_back(FromQString(U.toLocalFile()));
  return Paths;
}

}  // namespace

void TForm1::ConnectDragDrop() {
  auto* L = ListView1;
  L->OnDragOver = [this](TObject*, TListItem* Item, const QMimeData* Data) {
    bool Ok = false;
    Run([&] { Ok = CanDrop(Data, ListDropFolder(Item)); });
    return Ok;
  };
  L->OnDragDrop = [this](TObject*, TListItem* Item, const QMimeData* Data) {
    Run([&] { DropInto(Data, ListDropFolder(Item)); });
  };
  L->OnStartDrag = [this](TObject*) { Run([this] { StartDragOut(); }); };
  auto* T = MoxDbZipTreeView1;
  // Folders and the root take drops; file nodes do not.
  T->OnDragOver = [this](TObject*, TTreeNode* Node, const QMimeData* Data) {
    bool Ok = false;
    Run([&] { Ok = Node && Node->Data() < 0 && CanDrop(Data, NodeFolderPath(Node)); });
    return Ok;
  };
  T->OnDragDrop = [this](TObject*, TTreeNode* Node, const QMimeData* Data) {
    Run([&] {
      if (Node && Node->Data() < 0) DropInto(Data, NodeFolderPath(Node));
    });
  };
}

std::string TForm1::ListDropFolder(TListItem* Item) const {
  if (Item && IsFolderItem(Item) && Item->Caption() != "..")
    return ShownFolder() + Item->Caption() + "\\";
  return ShownFolder();
}

namespace {

// The window's own entries, when Data is a drag of this database's current row.
bool OwnEntries(const QMimeData* Data, const std::string& Database, int64_t Row,
                TDraggedEntries& E) {
  return Data && Data->hasFormat(kEntriesFormat) && Decode(Data->data(kEntriesFormat), E) &&
         E.Database == Database && E.Row == Row;
}

}  // namespace

bool TForm1::CanDrop(const QMimeData* Data, const std::string& Folder) const {
  // Asked at every move of the mouse: only what opening found is looked at (the
  // drop itself checks the archive thoroughly before changing it).
  if (FWork->Running() || FReadOnlyDatabase || !MoxAdoTable1->Active() || !MoxDbZip1->IsZipFile() ||
      !DamageReason(false).empty())
    return false;
  TDraggedEntries Own;
  int64_t Row = 0;
  try {
    Row = MoxAdoTable1->FieldByName("ID")->AsLargeInt();
  } catch (const Exception&) {
  }
  if (OwnEntries(Data, FDatabaseFile, Row, Own)) {
    // Moved somewhere else, and no folder into itself.
    if (SameText(Own.Folder, Folder)) return false;
    const std::string Target = LowerCase(ToZipName(Folder));
    for (const std::string& N : Own.Names)
      if (!N.empty() && N.back() == '/' && StartsStr(LowerCase(N), Target)) return false;
    return true;
  }
  return !LocalPaths(Data).empty();
}

void TForm1::DropInto(const QMimeData* Data, const std::string& Folder) {
  if (!CanDrop(Data, Folder)) return;
  // The data goes with the drop; the work starts once the drop is answered, so
  // the file manager is not kept waiting.
  TDraggedEntries Own;
  const int64_t Row = MoxAdoTable1->FieldByName("ID")->AsLargeInt();
  if (OwnEntries(Data, FDatabaseFile, Row, Own)) {
    QTimer::singleShot(
        0, this, [this, Names = Own.Names, Folder] { Run([&] { MoveEntries(Names, Folder); }); });
    return;
  }
  QTimer::singleShot(0, this, [this, Paths = LocalPaths(Data), Folder] {
    Run([&] {
      CheckArchiveChangeable();
      AddPaths(Paths, Folder, "Adding dropped files to the archive");
    });
  });
}

QMimeData* TForm1::DragData() {
  if (!MoxDbZip1->IsZipFile() || !ListView1->Selected()) return nullptr;
  if (!ConfirmDamagedExtraction()) return nullptr;
  FRefused.clear();
  // A folder of its own for each drag: the names of one never meet another's.
  const std::string D =
      IncludeTrailingPathDelimiter(EnsureTempFolder()) + "drag" + std::to_string(++FDragCount);
  if (!ForceDirectories(D)) throw Exception("Cannot create the folder " + D);
  FDragFolders.push_back(D);
  std::vector<TExtraction> Plan;
  PlanSelected(D, *MoxDbZip1->Entries(), Plan);
  ReportRefused();
  if (!Plan.empty() && !RunExtraction(Plan, false)) return nullptr;

  TDraggedEntries Own;
  Own.Database = FDatabaseFile;
  Own.Row = MoxAdoTable1->FieldByName("ID")->AsLargeInt();
  Own.Folder = ShownFolder();
  QList<QUrl> Urls;
  ForEachSelected([&](TListItem* Item, const std::string&) {
    if (!IsPlainFileName(Item->Caption())) return;
    const std::string Copy = IncludeTrailingPathDelimiter(D) + Item->Caption();
    if (FileExists(Copy) || DirectoryExists(Copy)) Urls << QUrl::fromLocalFile(ToQString(Copy));
    if (IsFolderItem(Item)) {
      Own.Names.push_back(ToZipName(Own.Folder + Item->Caption() + "\\"));
    } else if (Item->Data() >= 0 && Item->Data() < MoxDbZip1->Entries()->Count()) {
      Own.Names.push_back(MoxDbZip1->Entries()->Items(int(Item->Data()))->FileName());
    }
  });
  auto* Data = new QMimeData;
  Data->setUrls(Urls);
  Data->setData(kEntriesFormat, Encode(Own));
  return Data;
}

void TForm1::StartDragOut() {
  QMimeData* Data = DragData();
  if (!Data) return;
  auto* Drag = new QDrag(ListView1);
  Drag->setMimeData(Data);
  if (TListItem* Item = ListView1->Selected(); Item && !IsFolderItem(Item)) {
    const QIcon Icon = TMoxZipListView::GetFileIcon(Item->Caption(), false);
    if (!Icon.isNull()) Drag->setPixmap(Icon.pixmap(32, 32));
  }
  // A move dropped on this window moves the entries; anywhere else it is a copy
  // of the temporary files, which the archive keeps in any case.
  Drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}
