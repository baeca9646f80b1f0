/*
 * Builds the main window in code and joins its views to a chain of data components: database,
 * table, data source, archive component. When the archive component reports a change, both views
 * are refilled, and the folder chosen in the tree becomes the filter of the list. Long commands go
 * through RunCommand, which may work on another thread, so handlers that touch widgets pass
 * through OnUi. Menu items are reached by their position in the item vectors, so the order of the
 * menus is part of the logic. Opening a database, locally or on a server, ends in refreshed
 * commands and a state text.
 */
#include "app/Unit1.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <climits>
#include <filesystem>
#include <system_error>

#include "app/DBGrid.h"
#include "app/ProgressBar.h"
#include "app/Settings.h"
#include "app/StartDatabase.h"
#include "app/ServerConnect.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/connection/MoxAdoUtils.h"
#include "db/connection/login/MoxAdoDBLoginUnit.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ErrorGuard.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SizeText.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipListing.h"
#include "views/MoxZipTreeView.h"
#include "views/ViewImages.h"

// The folder where the next folder dialog starts. FormCreate sets it to the home folder, and
// BrowseForFolder replaces it after a choice.
std::string LastFolder;

// Works on list paths, which use backslashes and end with one. "docs\img\" loses its last
// backslash, is cut after the one before "img" and gives "docs\". A top folder such as "docs\" has
// no backslash left after the first step and gives the empty string, which stands for the root; an
// empty path stays empty.
std::string ParentFolderOf(std::string Folder) {
  if (!Folder.empty() && Folder.back() == '\\') Folder.pop_back();
  const auto Cut = Folder.rfind('\\');
  return Cut == std::string::npos ? std::string() : Folder.substr(0, Cut + 1);
}

namespace {

// Tahoma where it is installed, else a face of similar width, so that the fixed
// layout of the search row keeps its texts whole.
QFont FormFont() {
  QFont F;
  F.setFamilies({"Tahoma", "Liberation Sans", "Arial", "DejaVu Sans Condensed", "DejaVu Sans"});
  return F;
}

// The tree's image for a node: 2 the root, 1/0 an open/closed folder, 3 a file.
int TreeImageIndex(bool HasParent, intptr_t Data, bool Expanded) {
  if (!HasParent) return tiArchive;
  if (Data == TreeFolderData) return Expanded ? tiOpenFolder : tiClosedFolder;
  // Zero and above is the index of an archive entry, so the node is a file. Folders use negative
  // values, which is why they are tested first.
  if (Data >= 0) return tiFile;
  return -1;
}

// An unset or an empty HOME both give the root folder, so the result is not empty and ends with a
// delimiter.
std::string HomeFolder() {
  const char* Home = std::getenv("HOME");
  return Home && *Home ? IncludeTrailingPathDelimiter(Home) : std::string("/");
}

}  // namespace

// The order of the steps matters. FWork exists before ConnectEvents puts handlers on it, and the
// views and components exist before they are joined. The menu bar and tool bar must be there
// before the second resize asks for their heights. FormCreate comes last, because opening a
// database fills the views through the events connected earlier.
TForm1::TForm1(TUi& Ui, std::string DatabaseFile, QWidget* Parent)
    : QWidget(Parent), FUi(Ui), FDatabaseFile(std::move(DatabaseFile)) {
  SetName("Form1");
  setObjectName("Form1");
  setWindowTitle("MoxDbZip dbAware Control Demo");
  QFont Font = FormFont();
  Font.setPointSize(8);
  setFont(Font);
  resize(730, 496);

  FWork = std::make_unique<TLongWork>(FUi, this);
  CreateLayout();
  CreateMenus();
  CreateMainMenu();
  CreateComponents();
  CreateHistoryCommands();
  ConnectEvents();
  // The form's client area stays as it was; menu bar and tool bar come on top.
  resize(730, 496 + MainMenu1->sizeHint().height() + ToolBar1->sizeHint().height());

  // There may be no primary screen, and then the window stays where the platform puts it. The
  // stored window state is restored after this, so the centring does not override it.
  if (QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
  Run([this] { RestoreWindowState(); });

  Run([this] { FormCreate(); });
}

TForm1::~TForm1() {
  // Closing the window moves the focus while the window is half destroyed.
  QObject::disconnect(FFocusWatch);
  Run([this] { FormDestroy(); });
  // The components go first, while the views their events update still exist;
  // their events are cut so closing the table does not reach half-gone views.
  MoxDbZip1->OnZipChange = nullptr;
  MoxDbZip1->OnCompressFile = nullptr;
  MoxDbZip1->OnDecompressFile = nullptr;
  MoxDbZip1->OnProgress = nullptr;
  MoxDbZip1->OnOverwriteFile = nullptr;
  MoxAdoTable1->AfterScroll = nullptr;
  MoxAdoTable1->BeforeEdit = nullptr;
  MoxAdoTable1->BeforeInsert = nullptr;
  MoxAdoTable1->BeforePost = nullptr;
  MoxAdoTable1->BeforeDelete = nullptr;
  // The grid lets go of the data source while that component still exists.
  DBGrid1->SetDataSource(nullptr);
  DestroyComponents();
  // The image lists go with the members, before QWidget closes and repaints the
  // views that show them.
  ListView1->SetLargeImages(nullptr);
  ListView1->SetSmallImages(nullptr);
  MoxDbZipTreeView1->SetImages(nullptr);
}

// --- Construction ------------------------------------------------------------------

void TForm1::CreateLayout() {
  // From top to bottom: a panel of fixed height with the search row and the grid, the panel with
  // tree and list, the progress bar and the status bar. Only the second has a stretch factor, so
  // it takes the height gained when the window grows.
  auto* Root = new QVBoxLayout(this);
  Root->setContentsMargins(0, 0, 0, 0);
  Root->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(211);
  auto* P1 = new QVBoxLayout(Panel1);
  P1->setContentsMargins(0, 0, 0, 0);
  P1->setSpacing(0);
  auto* Header = new QWidget(Panel1);
  // The header gets 211 - 132 = 79 pixels, which leaves 132 for the grid below it. Its children
  // are placed by coordinates, not by a layout.
  Header->setFixedHeight(211 - 132);
  P1->addWidget(Header);

  Label1 = new QLabel(" Store Entire Directory Into Single BLOB ", Header);
  Label1->setObjectName("Label1");
  Label1->setGeometry(2, -3, 597, 35);
  QFont F1 = FormFont();
  F1.setPixelSize(29);
  F1.setBold(true);
  Label1->setFont(F1);
  // With a substitute font the title can be wider than the fixed 597 pixels; the label then grows
  // so that the text is not cut.
  if (Label1->sizeHint().width() > Label1->width()) Label1->adjustSize();
  Label1->setStyleSheet("color: #008080;");

  Label2 = new QLabel("Right click to see options ", Header);
  Label2->setObjectName("Label2");
  QFont F2 = FormFont();
  F2.setPixelSize(13);
  F2.setBold(true);
  Label2->setFont(F2);
  Label2->setStyleSheet("color: #ff0000;");
  Label2->move(13, 30);
  Label2->adjustSize();

  Edit1 = new QLineEdit(Header);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(70, 50, 153, 21);
  Label3 = new QLabel("&File Name:", Header);
  Label3->setObjectName("Label3");
  // The ampersand in the caption makes F the shortcut letter, and the buddy is what receives the
  // focus when it is pressed.
  Label3->setBuddy(Edit1);
  Label3->move(14, 54);
  Label3->adjustSize();

  auto MakeButton = [Header](const char* Name, const char* Caption, QRect R) {
    auto* B = new QPushButton(Caption, Header);
    B->setObjectName(Name);
    B->setGeometry(R);
    return B;
  };
  Button1 = MakeButton("Button1", "Global find file", QRect(229, 48, 92, 25));
  Button3 = MakeButton("Button3", "Local find file", QRect(326, 48, 106, 25));
  Button2 = MakeButton("Button2", "Clear search results", QRect(438, 48, 115, 25));
  CheckBox1 = new QCheckBox("Compact database on Action", Header);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(560, 52, 159, 17);
  CheckBox1->setChecked(false);
  if (CheckBox1->sizeHint().width() > CheckBox1->width())
    CheckBox1->resize(CheckBox1->sizeHint().width(), CheckBox1->height());

  DBGrid1 = new TDBGrid(Panel1);
  DBGrid1->setObjectName("DBGrid1");
  P1->addWidget(DBGrid1, 1);
  Root->addWidget(Panel1);

  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  auto* P2 = new QHBoxLayout(Panel2);
  P2->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Horizontal, Panel2);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  P2->addWidget(Splitter1);
  MoxDbZipTreeView1 = new TMoxZipTreeView(Splitter1);
  MoxDbZipTreeView1->setObjectName("MoxDbZipTreeView1");
  ListView1 = new TMoxZipListView(Splitter1);
  ListView1->setObjectName("ListView1");
  Splitter1->addWidget(MoxDbZipTreeView1);
  Splitter1->addWidget(ListView1);
  // The tree keeps its width when the window is resized and the list takes the difference. At the
  // start they share 730 pixels as 232 and 498.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({232, 730 - 232});
  Root->addWidget(Panel2, 1);

  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setFixedHeight(16);
  Root->addWidget(ProgressBar1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StateLabel = new QLabel(StatusBar1);
  StateLabel->setObjectName("StateLabel");
  StatusBar1->addPermanentWidget(StateLabel);
  Root->addWidget(StatusBar1);
}

// Makes one menu entry and appends it to Items. Separators are appended too, so a position in
// Items counts them as well. A null Handler leaves the entry unconnected.
QAction* TForm1::AddItem(QMenu* Menu, std::vector<QAction*>& Items, const char* Caption,
                         void (TForm1::*Handler)()) {
  QAction* A;
  // The caption is made a std::string for the comparison; comparing the two pointers would compare
  // addresses, not text.
  if (std::string(Caption) == "-") {
    A = Menu->addSeparator();
  } else {
    A = Menu->addAction(Caption);
    if (Handler)
      QObject::connect(A, &QAction::triggered, this,
                       Slot([this, Handler](bool) { (this->*Handler)(); }));
  }
  Items.push_back(A);
  return A;
}

// The vectors filled here are indexed by number in UpdateCommands, PopupMenu1Popup and
// PopupMenu3Popup. An entry put in the middle shifts the later ones, and those numbers must then
// change with it.
void TForm1::CreateMenus() {
  using THandler = void (TForm1::*)();
  struct TItem {
    const char* Caption;  // "-" for a separator
    THandler Handler;
  };
  // Appends to what Items already holds, so a second call for the same menu continues the
  // numbering.
  auto Fill = [this](QMenu* Menu, std::vector<QAction*>& Items, std::initializer_list<TItem> List) {
    for (const TItem& I : List) AddItem(Menu, Items, I.Caption, I.Handler);
  };
  const TItem AddNew{"Add new archive to the database table",
                     &TForm1::Addnewarchivetothedatabasetable1Click};
  const TItem Replace{"Replace archive in the database table",
                      &TForm1::ReplaceArchiveinthedatabasetable1Click};
  const TItem Save{"Save blob field to archive file", &TForm1::Saveblobfieldtoarchivefile1Click};
  const TItem Separator{"-", nullptr};

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // Positions with separators counted: 0 opens, 2 and 3 add files, 5 to 7 extract, 9 and 10
  // extract with paths, 12 deletes, 14 and 15 add and replace an archive, 17 saves the field. The
  // closing separator is 18.
  Fill(PopupMenu1, PopupMenu1Items,
       {{"Open", &TForm1::Open1Click},
        Separator,
        {"Add file to archive", &TForm1::Addfiletoarchive1Click},
        {"Add files to archive", &TForm1::Addfilestoarchive1Click},
        Separator,
        {"Extract file", &TForm1::Extractfile1Click},
        {"Extract selected files", &TForm1::Extractselectedfiles1Click},
        {"Extract all files", &TForm1::Extractallfiles1Click},
        Separator,
        {"Extract selected files with full path names",
         &TForm1::Extractselectedfileswithfullpathnames1Click},
        {"Extract all files with full pathnames", &TForm1::Extractallfileswithfullpathnames1Click},
        Separator,
        {"Delete selected files from archive", &TForm1::Deleteselectedfilesfromarchive1Click},
        Separator,
        AddNew,
        Replace,
        Separator,
        Save,
        Separator});
  View1 = PopupMenu1->addMenu("View");
  View1->setObjectName("View1");
  // The submenu's own action takes position 19, just as if AddItem had made it. The separator
  // added further down is therefore 20 and the three commands after it are 21, 22 and 23.
  PopupMenu1Items.push_back(View1->menuAction());
  std::vector<QAction*> ViewItems;
  Fill(View1, ViewItems,
       {{"Large Icons", &TForm1::Icons1Click},
        {"Small Icons", &TForm1::SmallIcons1Click},
        {"List", &TForm1::List1Click},
        {"Report", &TForm1::Report1Click}});
  // These positions follow the order of the list just above, so the two must be changed together.
  Icons1 = ViewItems[0];
  SmallIcons1 = ViewItems[1];
  List1 = ViewItems[2];
  Report1 = ViewItems[3];
  for (QAction* A : ViewItems) A->setCheckable(true);
  // Commands beyond the seed's, after its items so that their positions stay.
  Fill(PopupMenu1, PopupMenu1Items,
       {Separator,
        {"Add folder to archive...", &TForm1::AddFolder1Click},
        {"New folder...", &TForm1::NewFolder1Click},
        {"Rename...", &TForm1::RenameEntry1Click}});
  AddFolder1 = PopupMenu1Items[21];
  NewFolder1 = PopupMenu1Items[22];
  RenameEntry1 = PopupMenu1Items[23];

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  Fill(PopupMenu2, PopupMenu2Items,
       {AddNew,
        Replace,
        Separator,
        Save,
        Separator,
        {"Store folder as new row...", &TForm1::StoreFolder1Click},
        {"Delete row", &TForm1::DeleteRow1Click}});
  // Counted with the separators at 2 and 4.
  StoreFolder1 = PopupMenu2Items[5];
  DeleteRow1 = PopupMenu2Items[6];

  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName("PopupMenu3");
  Fill(PopupMenu3, PopupMenu3Items,
       {{"Insert file in selected folder", &TForm1::Insertfileinselectedfolder1Click},
        Separator,
        {"Delete folder", &TForm1::Deletefolder1Click},
        Separator,
        {"Rename...", &TForm1::RenameFolder1Click}});
  // The two actions are the same objects as in PopupMenu1, so enabling them there enables them
  // here. They go in front of the first separator in the menu but not into PopupMenu3Items, whose
  // positions 0, 2 and 4 stay valid.
  PopupMenu3->insertActions(PopupMenu3Items[1], {AddFolder1, NewFolder1});

  // Dialogs.
  SaveDialog1.SetFilter("All Files (*.*)|*.*");
  SaveDialog1.SetOptions(ofPathMustExist);
  OpenDialog2.SetOptions(ofAllowMultiSelect);
  OpenDialog3.SetFilter("Zip Files (*.zip)|*.zip|All Files (*.*)|*.*");
  OpenDialog3.SetDefaultExt("zip");
  OpenDialog3.SetOptions(ofPathMustExist | ofFileMustExist);
  SaveDialog2.SetFilter("Zip Files (*.zip)|*.zip|All Files (*.*)|*.*");
  SaveDialog2.SetDefaultExt("zip");
  SaveDialog2.SetOptions(ofPathMustExist);
  const char* const DatabaseFilter =
      "Databases (*.mdb;*.db;*.sqlite;*.sqlite3)|*.mdb;*.db;*.sqlite;*.sqlite3|All Files (*.*)|*.*";
  OpenDatabaseDialog.SetTitle("Open database");
  OpenDatabaseDialog.SetFilter(DatabaseFilter);
  OpenDatabaseDialog.SetOptions(ofPathMustExist | ofFileMustExist);
  NewDatabaseDialog.SetTitle("New database");
  NewDatabaseDialog.SetFilter(DatabaseFilter);
  NewDatabaseDialog.SetDefaultExt("mdb");
  NewDatabaseDialog.SetOptions(ofPathMustExist);
}

// Builds the chain from back to front: the table names its database, the data source its table,
// and the archive component and the grid share the data source. Moving the table to another row is
// thus seen by both. No connection is opened here; FormCreate does that once the events are
// connected.
void TForm1::CreateComponents() {
  MoxAdoDatabase1 = new TMoxAdoDatabase(this);
  MoxAdoDatabase1->SetName("MoxAdoDatabase1");
  MoxAdoTable1 = new TMoxAdoTable(this);
  MoxAdoTable1->SetName("MoxAdoTable1");
  DataSource1 = new TDataSource(this);
  DataSource1->SetName("DataSource1");
  MoxDbZip1 = new TMoxDbZip(this);
  MoxDbZip1->SetName("MoxDbZip1");

  // The stored settings, applied while the components are loading.
  for (TComponent* C :
       std::initializer_list<TComponent*>{MoxAdoDatabase1, MoxAdoTable1, DataSource1, MoxDbZip1})
    C->BeginLoading();
  MoxAdoDatabase1->SetLoginPrompt(false);
  MoxAdoDatabase1->SetCursorLocation(adUseClient);
  MoxAdoDatabase1->SetMode(adModeReadWrite);

  MoxAdoTable1->SetDatabase(MoxAdoDatabase1);
  MoxAdoTable1->SetTableName("Table1");
  MoxAdoTable1->SetCursorType(adOpenStatic);
  MoxAdoTable1->SetCursorLocation(adUseClient);
  MoxAdoTable1->SetLockType(adLockOptimistic);

  DataSource1->SetDataSet(MoxAdoTable1);

  MoxDbZip1->SetDataSource(DataSource1);
  MoxDbZip1->SetDataField("ZIP");
  // The file list goes into the row in the same write as the archive.
  MoxDbZip1->SetFileListField("Files");
  // Together with the file list field above, this makes a changed archive go into its row without
  // a separate post by the form.
  MoxDbZip1->SetAutoPost(true);
  MoxDbZip1->SetSaveMethod(FastSave);
  MoxDbZip1->SetStoreRelativePath(true);
  MoxDbZip1->SetStoreFolders(true);
  MoxDbZip1->SetCompressionType(ctMaximum);
  MoxDbZip1->SetUseTempFiles(false);
  MoxDbZip1->SetOverwriteAction(oaSkip);
  MoxDbZip1->SetReadOnly(false);
  MoxDbZip1->SetApplyAtributes(true);
  for (TComponent* C :
       std::initializer_list<TComponent*>{MoxAdoDatabase1, MoxAdoTable1, DataSource1, MoxDbZip1})
    C->EndLoading();

  DBGrid1->SetDataSource(DataSource1);
  DBGrid1->AddColumn("ID", "ID", Qt::AlignCenter, 50);
  DBGrid1->AddColumn("Desc", "  Description", Qt::AlignLeft, 543, true);

  ImageList1 = std::make_unique<TImageList>();
  ImageList2 = std::make_unique<TImageList>();
  AddTreeImages(*ImageList2);

  auto* T = MoxDbZipTreeView1;
  T->SetHideSelection(false);
  T->SetImages(ImageList2.get());
  T->SetIndent(19);
  T->SetReadOnly(true);
  T->SetRightClickSelect(true);
  T->SetShowFiles(false);

  auto* L = ListView1;
  // The list has its own loading bracket, closed after the columns exist, so that settings and
  // columns take effect together.
  L->BeginLoading();
  L->SetHideSelection(false);
  L->SetLargeImages(ImageList1.get());
  L->SetSmallImages(ImageList1.get());
  L->SetMultiSelect(true);
  L->SetReadOnly(true);
  L->SetRowSelect(true);
  L->SetViewStyle(vsReport);
  L->SetShowIcons(true);
  L->SetShowSortGlyph(true);
  L->SetShowFolders(true);
  L->SetShowColumns(TShowColumns::All());
  L->SetAutoSizeColumns(false);
  L->SetFiltered(true);
  // Beyond the form: entries can be dragged out, columns reordered, and the
  // chosen sort order stays when the list shows another folder.
  L->SetDragMode(dmAutomatic);
  L->SetColumnsMovable(true);
  L->SetKeepSortOrder(true);
  // Tag identifies the content of a column apart from its place: "File Path" is shown last but has
  // tag 1, and "File Date" is second with tag 2. Reordering the rows here is harmless to the tags,
  // but renumbering them is not.
  struct {
    const char* Caption;
    TAlignment Alignment;
    int Tag;
    int Width;
  } const Columns[] = {
      {"File Name", taLeftJustify, 0, 150},  {"File Date", taRightJustify, 2, 110},
      {"File Size", taRightJustify, 3, 100}, {"Compressed Size", taRightJustify, 4, 100},
      {"Ratio", taRightJustify, 5, 100},     {"Comment", taLeftJustify, 6, 100},
      {"CRC", taLeftJustify, 7, 100},        {"Encrypted", taLeftJustify, 8, 100},
      {"Attr", taRightJustify, 9, 50},       {"File Path", taLeftJustify, 1, 150},
  };
  for (const auto& C : Columns) {
    TListColumn* Column = L->Columns()->Add();
    Column->SetCaption(C.Caption);
    Column->SetAlignment(C.Alignment);
    Column->SetTag(C.Tag);
    Column->SetWidth(C.Width);
  }
  L->EndLoading();
}

// Needs the views, the components, the menus and FWork, so it runs after the steps that create
// them.
void TForm1::ConnectEvents() {
  // The components call these on the thread that works with them: a long
  // command's worker, or the user-interface thread. What touches widgets runs on
  // the latter; progress is only noted (the long work shows it).
  MoxDbZip1->OnZipChange = [this](TObject* S, int C) { OnUi([&] { MoxDbZip1ZipChange(S, C); }); };
  MoxDbZip1->OnCompressFile = [this](TObject* S, int C, int T) { MoxDbZip1CompressFile(S, C, T); };
  MoxDbZip1->OnDecompressFile = [this](TObject* S, int C, int T) {
    MoxDbZip1DecompressFile(S, C, T);
  };
  MoxDbZip1->OnProgress = [this](TObject* S, int64_t D, int64_t T) { MoxDbZip1Progress(S, D, T); };
  MoxDbZip1->OnOverwriteFile = [this](TObject* S, std::string& F, TOverwriteAction& A) {
    MoxDbZip1OverwriteFile(S, F, A);
  };
  MoxAdoTable1->AfterScroll = [this](TDataSet* D) { OnUi([&] { MoxAdoTable1AfterScroll(D); }); };
  // Until a command passes the point where stopping would leave it half done, a
  // cancel request refuses the next change of the table: an archive write-back
  // refused so is rolled back by the archive component, and a new row is dropped.
  auto CancelPoint = [this](TDataSet*) {
    // Only a call from a command's worker is a cancel point. Edits made on the user-interface
    // thread, such as a new description typed in the grid, pass without a check.
    if (TWorkContext* W = FWork->Current(); W && !FWork->OnUiThread()) W->CheckCancel();
  };
  MoxAdoTable1->BeforeEdit = CancelPoint;
  MoxAdoTable1->BeforeInsert = CancelPoint;
  MoxAdoTable1->BeforePost = CancelPoint;
  MoxAdoTable1->BeforeDelete = CancelPoint;
  // A cancel request reaches the archive component at once, so it need not wait for the next
  // change of the table. RunCommand clears the request before and after a command.
  FWork->OnCancel = [this] { MoxDbZip1->Cancel(); };
  // Brings the progress noted by a worker to the bar. A total of zero means there is nothing to
  // measure against yet, and the bar stays as it is.
  FWork->OnTick = [this](const TProgressState& S) {
    if (S.Total > 0) MoxDbZip1Progress(nullptr, S.Done, S.Total);
  };

  // What the user does in the views arrives from Qt: each handler runs guarded.
  auto* T = MoxDbZipTreeView1;
  T->OnChange =
      Slot([this](TObject* S, TTreeNode* N) { MoxDbZipTreeView1Change(S, N); });
  T->OnDblClick = Slot([this](TObject*) { MoxDbZipTreeView1DblClick(); });
  T->OnGetImageIndex =
      Slot([this](TObject* S, TTreeNode* N) { MoxDbZipTreeView1GetImageIndex(S, N); });
  T->OnGetSelectedIndex = Slot(
      [this](TObject* S, TTreeNode* N) { MoxDbZipTreeView1GetSelectedIndex(S, N); });

  auto* L = ListView1;
  L->OnChange =
      Slot([this](TObject* S, TListItem* I, TItemChange) { ListView1Change(S, I); });
  L->OnDblClick = Slot([this](TObject*) { ListView1DblClick(); });
  L->OnKeyPress = Slot([this](TObject* S, char& K) { ListView1KeyPress(S, K); });
  // OnChange tells of one item, while this signal covers changes of the selection as a whole.
  // UpdateStatus therefore gets no current item here and works it out from the list.
  QObject::connect(
      L->ReportView()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
      Slot([this](const QItemSelection&, const QItemSelection&) { UpdateStatus(); }));

  // Pop-up menus: the tree selects the node under the mouse first.
  L->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(L, &QWidget::customContextMenuRequested, this,
                   Slot([this](const QPoint& P) {
                     if (QApplication::activePopupWidget()) return;  // opened by the key
                     // The state of the entries is settled before the menu appears, as it depends
                     // on the item selected at that moment.
                     PopupMenu1Popup();
                     PopupMenu1->popup(ListView1->mapToGlobal(P));
                   }));
  T->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(T, &QWidget::customContextMenuRequested, this,
                   Slot([this](const QPoint& P) {
                     if (QApplication::activePopupWidget()) return;
                     PopupMenu3Popup();
                     PopupMenu3->popup(MoxDbZipTreeView1->viewport()->mapToGlobal(P));
                   }));
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(DBGrid1, &QWidget::customContextMenuRequested, this,
                   Slot([this](const QPoint& P) {
                     if (QApplication::activePopupWidget()) return;
                     // This menu has no preparing method of its own, because its entries depend on
                     // the row and the database and not on a selected item.
                     UpdateCommands();
                     PopupMenu2->popup(DBGrid1->viewport()->mapToGlobal(P));
                   }));
  DBGrid1->SetErrorHandler([this](const std::function<void()>& Action) { Run(Action); });
  // Of the grid's columns, an edit of "Desc" is the one that is written; text reported for another
  // field is dropped.
  DBGrid1->OnCellEdited = [this](const std::string& Field, const std::string& Text) {
    if (Field == "Desc") SetDescription(Text);
  };
  // The keys that act on "what has the focus" remember the view that had it last,
  // for when the focus is elsewhere (the search box, a button).
  FFocusWatch =
      QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
        // The focus may land on a child, such as a view inside the list, so ancestors count as
        // well. When Now is null or lies outside the three views, FLastView keeps its earlier
        // value. The connection is stored because the destructor has to cut it first.
        for (QWidget* V :
             {static_cast<QWidget*>(ListView1), static_cast<QWidget*>(MoxDbZipTreeView1),
              static_cast<QWidget*>(DBGrid1)})
          if (Now && (Now == V || V->isAncestorOf(Now))) FLastView = V;
      });
  ConnectSearchEvents();  // the search row
  ConnectDragDrop();
}

// --- Start and end -------------------------------------------------------------------

void TForm1::FormCreate() {
  // With both limits at zero the bar has no range yet. The first progress report with another
  // total sets one.
  ProgressBar1->SetPosition(0);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(0);
  LastFolder = HomeFolder();
  FLastSearch.clear();
  FTempFiles.Clear();

  UpdateTitle();
  // A local copy, because the server branch clears the member before it passes the text on.
  std::string File = FDatabaseFile;
  if (File.empty()) {
    // The database used last, else the one beside the program, else the user's own.
    try {
      File = StartDatabase(FromQString(AppSettings()->value("Databases/Last").toString()));
    } catch (const std::exception& E) {
      // The reason is kept for the state label. Commands and label are refreshed before the
      // exception goes on, so the window already shows that no database is open.
      FNoDatabase = E.what();
      UpdateCommands();
      UpdateStateLabel();
      throw;
    }
  } else if (IsConnectionString(File)) {
    // A server's database: its password, if any, comes from the string, the
    // client's password file or the login dialog.
    FDatabaseFile.clear();
    // A null login means that ConnectToServer uses its own dialog.
    ConnectToServer(File, nullptr);
    return;
  }
  OpenDatabase(File);
}

// Decides whether the open database may be changed, so the table must be open before the call. The
// three checks of the file system are made for a file database alone; for a server, DataSource
// need not name a file and CanModify decides.
void TForm1::CheckDatabaseState() {
  const std::string File = MoxAdoDatabase1->DataSource();
  // The database engine writes beside the file (its journal), so a folder that
  // cannot be written makes the database read-only too.
  // A file marked read-only counts as such even for a user who could write it.
  // A server says itself what may be written.
  FReadOnlyDatabase = !MoxAdoTable1->CanModify() ||
                      (MoxAdoDatabase1->IsJet() &&
                       ((FileGetAttr(File) & faReadOnly) || access(File.c_str(), W_OK) != 0 ||
                        access(ExtractFilePath(ExpandFileName(File)).c_str(), W_OK) != 0));
  // The window is brought up to date before the message, so what stands behind the box already
  // agrees with it.
  UpdateCommands();
  UpdateStateLabel();
  if (FReadOnlyDatabase)
    FUi.MessageBox("The database " + File +
                       " is read-only: the archives can be viewed, searched and extracted, but "
                       "nothing can be changed.",
                   "Information", miInformation, mbOK);
}

// Returns true when connected and false when the login was cancelled; other failures are thrown
// after the state has been recorded. Both kinds of failure leave the window without a database,
// since the former one is closed first and not reopened. A given Login stays the caller's; without
// one the form makes its own on first use and keeps it for later calls.
bool TForm1::ConnectToServer(const std::string& ConnectionString, TMoxAdoLoginUi* Login) {
  if (!Login) {
    if (!FLoginUi) FLoginUi = std::make_unique<TMoxAdoQtLoginUi>();
    Login = FLoginUi.get();
  }
  // What was shown is let go first: the window shows one database at a time.
  MoxAdoTable1->Close();
  MoxAdoDatabase1->Close();
  auto NoDatabase = [&](const std::string& Why) {
    FNoDatabase = Why;
    // Without a database the read-only mark of the previous one must not remain, or the label
    // would still show it.
    FReadOnlyDatabase = false;
    UpdateCommands();
    UpdateStateLabel();
  };
  MoxAdoDatabase1->SetConnectionString(ConnectionString);
  MoxAdoDatabase1->SetLoginUi(Login);
  MoxAdoDatabase1->SetLoginPrompt(true);
  try {
    MoxAdoDatabase1->Open();
    // A login given up by the user does not throw: Open returns normally and leaves the connection
    // closed.
    if (!MoxAdoDatabase1->Connected()) {
      NoDatabase("the login was cancelled");
      return false;
    }
    MoxAdoTable1->Open();
  } catch (const std::exception& E) {
    NoDatabase(E.what());
    throw;
  }
  // The old reason has to go before CheckDatabaseState refreshes the label, because a reason that
  // is not empty outranks everything else shown there.
  FNoDatabase.clear();
  FDatabaseFile.clear();  // the title names the server's database now
  UpdateTitle();
  CheckDatabaseState();
  return true;
}

// Asks for the address first and connects afterwards, so cancelling the question leaves the open
// database untouched. The user name of the present connection is offered as the starting value.
// Both dialogs are passed in, so the steps can run without the real ones.
void TForm1::ConnectToServerClick(TServerConnectUi& Ask, TMoxAdoLoginUi* Login) {
  TServerAddress Address;
  Address.User = MoxAdoDatabase1->UserName();
  if (!Ask.AskServer(Address)) return;
  ConnectToServer(ServerConnectionString(Address), Login);
}

void TForm1::ConnectToServer1Click() {
  TQtServerConnectUi Ask(this);
  ConnectToServerClick(Ask);
}

void TForm1::FormDestroy() {
  SaveWindowState();
  // Copies made for drags: the file manager has had them as long as the window lived.
  for (const std::string& Folder : FDragFolders) {
    // The form with an error code does not throw when a folder cannot be removed, so the remaining
    // copies still get their turn.
    std::error_code Error;
    std::filesystem::remove_all(ToNativePath(Folder), Error);
  }
  // Files may have been removed already by someone else, so each is looked for first. They go
  // before the folder, which can be removed only when empty.
  for (int i = 0; i < FTempFiles.Count(); ++i)
    if (FileExists(FTempFiles[i])) DeleteFile(FTempFiles[i]);
  // The folder goes too when nothing else was left in it.
  if (!FTempFolder.empty()) RemoveDir(FTempFolder);
}

// --- Keeping the views in step -------------------------------------------------------

void TForm1::MoxDbZip1ZipChange(TObject*, int) {
  // Both views are emptied before the test, so a row without an archive shows nothing instead of
  // the previous row's entries. The indexes kept in nodes and items belong to one archive, and a
  // refill replaces them all.
  ListView1->Items()->Clear();
  MoxDbZipTreeView1->Items()->Clear();
  // A name shown for the previous archive must not stay.
  StatusBar1->clearMessage();
  if (MoxDbZip1->IsZipFile()) {
    TStringList Listing;
    BuildTreeListing(*MoxDbZip1, Listing);
    MoxDbZipTreeView1->LoadListing(Listing);
    // The same list is used again for the file lines, so the lines of the tree must be gone first.
    Listing.Clear();
    BuildFileListing(*MoxDbZip1, Listing);
    ListView1->LoadListing(Listing);
  }
  UpdateStateLabel();
  UpdateCommands();
}

void TForm1::MoxAdoTable1AfterScroll(TDataSet*) {
  // A newly shown row starts at the root. Selecting the first node also sets the list's filter to
  // the empty folder, through MoxDbZipTreeView1Change. A row without an archive has no node to
  // select.
  if (MoxDbZipTreeView1->Items()->Count() > 0)
    MoxDbZipTreeView1->SetSelected(MoxDbZipTreeView1->Items()->GetFirstNode());
}

// For the node "img" in "docs" the result is "docs\img\"; a file node in "docs" gives "docs\", and
// the root or a null node gives the empty string. This is the form in which SetFilterFolder gets
// its path.
std::string TForm1::NodeFolderPath(TTreeNode* Node) const {
  // Folders from the node up to, not including, the root; file nodes add nothing.
  std::string Path;
  for (TTreeNode* N = Node; N && N->Parent(); N = N->Parent())
    if (N->Data() < 0) Path = N->Text() + "\\" + Path;
  return Path;
}

void TForm1::MoxDbZipTreeView1Change(TObject*, TTreeNode* Node) {
  ListView1->SetFilterFolder(Node ? NodeFolderPath(Node) : std::string());
}

void TForm1::MoxDbZipTreeView1GetImageIndex(TObject*, TTreeNode* Node) {
  // Worked out anew on each request, because the picture of a folder depends on whether it is
  // expanded now.
  Node->SetImageIndex(TreeImageIndex(Node->Parent() != nullptr, Node->Data(), Node->Expanded()));
}

void TForm1::MoxDbZipTreeView1GetSelectedIndex(TObject*, TTreeNode* Node) {
  Node->SetSelectedIndex(TreeImageIndex(Node->Parent() != nullptr, Node->Data(), Node->Expanded()));
}

// A null item is no folder. The ".." item counts as one, so callers that need a real folder must
// look at the caption too.
bool TForm1::IsFolderItem(const TListItem* Item) {
  return Item && Item->Data() == -1;
}

void TForm1::ListView1Change(TObject*, TListItem* Item) {
  if (Item) UpdateStatus(Item);
}

// Gives the entry's full name for display. The item's data is its index in the archive, checked
// against the count before use. When the engine cannot be asked, the name is put together from the
// listing: a folder part "docs\" and the caption "a.txt" become "docs/a.txt".
std::string TForm1::StoredName(const TListItem* Item) const {
  const intptr_t Index = Item->Data();
  // The engine is asked only while no long command works with it.
  if (!FWork->Running() && MoxDbZip1->IsZipFile() && Index >= 0 &&
      Index < MoxDbZip1->Entries()->Count())
    return MoxDbZip1->Entries()->Items(int(Index))->FileName();
  std::string Name = Item->Caption();
  if (const TFileListingFields* Line = ListView1->ItemLine(Item)) Name = Line->Name + Name;
  for (char& C : Name)
    if (C == '\\') C = '/';
  return Name;
}

// Chooses what to describe. Two or more selected items are described together, whatever Current
// is. With one or none selected, Current is used, and if it is null, the focused item. If that is
// missing too, a single selected item remains; with nothing at all the message is cleared.
void TForm1::UpdateStatus(TListItem* Current) {
  // Everything comes from the list's own listing, which is the current row's.
  std::vector<TListItem*> Chosen;
  TListItems* Items = ListView1->Items();
  for (int i = 0; i < Items->Count(); ++i)
    if (Items->Item(i)->Selected()) Chosen.push_back(Items->Item(i));
  if (Chosen.size() <= 1 && !Current) Current = ListView1->ItemFocused();
  if (Chosen.size() <= 1 && Current) Chosen = {Current};
  if (Chosen.empty()) {
    StatusBar1->clearMessage();
    return;
  }
  // Folders count among the selected items but not among the files or bytes. Two files and one
  // folder give "3 items selected, 2 files of" followed by the size of the two files.
  uint64_t Bytes = 0;
  int Files = 0;
  for (TListItem* I : Chosen)
    if (!IsFolderItem(I)) {
      ++Files;
      Bytes += ListView1->ItemSize(I);
    }
  std::string Text;
  if (Chosen.size() == 1) {
    TListItem* I = Chosen[0];
    Text = IsFolderItem(I) ? I->Caption() : StoredName(I) + "  (" + SizeText(Bytes) + ")";
  } else {
    Text = std::to_string(Chosen.size()) + " items selected";
    if (Files > 0)
      Text += ", " + std::to_string(Files) + (Files == 1 ? " file of " : " files of ") +
              SizeText(Bytes);
  }
  StatusBar1->showMessage(ToQString(" " + Text));
}

void TForm1::ListView1DblClick() {
  if (TListItem* Item = ListView1->Selected()) {
    // Copies: a refill below frees the item.
    const std::string Caption = Item->Caption();
    const intptr_t Data = Item->Data();
    if (IsFolderItem(Item)) {
      if (ListView1->Filtered()) {
        // A copy: the tree's selection changes below rewrite the list's folder.
        std::string Folder = ListView1->FilterFolder();
        // In "docs\img\" the item ".." leads to "docs\", while a folder "old" leads to
        // "docs\img\old\".
        if (Caption == "..") {
          Folder = ParentFolderOf(Folder);
        } else {
          Folder += Caption + "\\";
        }
        // The list gets its filter directly, then the tree follows. The change event of the tree
        // sets the same folder again, so both views end up on one path.
        ListView1->SetFilterFolder(Folder);
        MoxDbZipTreeView1->SelectFolder(Folder);
        // The former item is gone after the refill, so the first one gets the focus and the
        // keyboard can go on from there.
        if (ListView1->Items()->Count() > 0) ListView1->SetItemFocused(ListView1->Items()->Item(0));
      }
    } else if (!OpenEntry(static_cast<int>(Data), Caption, true)) {
      // The entry was not opened, so the focus is left where it is.
      return;
    }
  }
  ListView1->setFocus();
}

void TForm1::ListView1KeyPress(TObject*, char& Key) {
  if (Key == 13) {
    // A zero key marks the key as used, so the list does not act on Enter as well.
    Key = 0;
    ListView1DblClick();
  }
}

void TForm1::MoxDbZipTreeView1DblClick() {
  TTreeNode* Node = MoxDbZipTreeView1->Selected();
  // Folder nodes have negative data and are left to the tree's own double-click behaviour.
  if (Node && Node->Data() >= 0) OpenEntry(static_cast<int>(Node->Data()), Node->Text(), false);
}

// --- Menus -----------------------------------------------------------------------------

void TForm1::PopupMenu1Popup() {
  // UpdateCommands sets the general state first, and the lines below only take away from it. In
  // the other order it would enable the entries again.
  UpdateCommands();
  QAction* ExtractFile = PopupMenu1Items[5];
  if (TListItem* Item = ListView1->Selected(); Item && IsFolderItem(Item))
    ExtractFile->setEnabled(false);
  // Rename needs one item that has a name of its own.
  if (TListItem* Item = ListView1->Selected(); !Item || Item->Caption() == "..")
    RenameEntry1->setEnabled(false);
  // The four actions belong to no exclusive group, so the old mark is removed by hand before the
  // present style gets its own.
  for (QAction* A : {List1, SmallIcons1, Icons1, Report1}) A->setChecked(false);
  switch (ListView1->ViewStyle()) {
    case vsIcon:
      Icons1->setChecked(true);
      break;
    case vsSmallIcon:
      SmallIcons1->setChecked(true);
      break;
    case vsList:
      List1->setChecked(true);
      break;
    case vsReport:
      Report1->setChecked(true);
      break;
  }
}

void TForm1::PopupMenu3Popup() {
  // Starts with insert, delete and rename off and turns on what the node permits. Data -1, a
  // folder, permits insert and delete, and rename if there is an archive; -2 permits insert alone.
  // A file node, with data of zero or more, leaves all three off. This overrides what
  // UpdateCommands set for the same entries.
  PopupMenu3Items[0]->setEnabled(false);
  PopupMenu3Items[2]->setEnabled(false);
  PopupMenu3Items[4]->setEnabled(false);
  TTreeNode* Node = MoxDbZipTreeView1->Selected();
  if (!Node || !MoxAdoTable1->Active() || FReadOnlyDatabase) return;
  if (Node->Data() == -1) {
    PopupMenu3Items[0]->setEnabled(true);
    PopupMenu3Items[2]->setEnabled(true);
    PopupMenu3Items[4]->setEnabled(MoxDbZip1->IsZipFile());
  } else if (Node->Data() == -2) {
    PopupMenu3Items[0]->setEnabled(true);
  }
}

void TForm1::Icons1Click() {
  ListView1->SetViewStyle(vsIcon);
}
void TForm1::SmallIcons1Click() {
  ListView1->SetViewStyle(vsSmallIcon);
}
void TForm1::List1Click() {
  ListView1->SetViewStyle(vsList);
}
void TForm1::Report1Click() {
  ListView1->SetViewStyle(vsReport);
}

// --- Progress --------------------------------------------------------------------------

void TForm1::MoxDbZip1CompressFile(TObject* Sender, int Current, int Total) {
  // Counts of files and counts of bytes take the same path to the bar. A change of unit shows up
  // as a new total, which restarts the bar.
  MoxDbZip1Progress(Sender, Current, Total);
}

void TForm1::MoxDbZip1Progress(TObject*, int64_t Done, int64_t Total) {
  // A worker must not touch the bar, so it leaves its numbers in the context. The tick handler
  // later calls this method again on the other path.
  if (TWorkContext* W = FWork->Current(); W && !FWork->OnUiThread()) {
    W->SetProgress(Done, Total);  // shown by the long work's ticks
    return;
  }
  // The bar counts in ints: larger totals are shown in KiB.
  while (Total > INT_MAX) {
    // Both numbers shrink alike, so the proportion stays. A total of 3221225472 bytes (3 GiB)
    // becomes 3145728, and 1073741824 done becomes 1048576, still one third. Totals that are still
    // too large go round again.
    Total /= 1024;
    Done /= 1024;
  }
  const int Current = int(Done);
  if (int(Total) != ProgressBar1->Max()) {
    // The position returns to zero before the limits change, so a position from the longer range
    // is not left beyond a shorter one.
    ProgressBar1->SetPosition(0);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(int(Total));
  }
  ProgressBar1->SetPosition(Current);
}

void TForm1::MoxDbZip1DecompressFile(TObject* Sender, int Current, int Total) {
  MoxDbZip1CompressFile(Sender, Current, Total);
}

void TForm1::ResetProgress() {
  ProgressBar1->SetPosition(0);
}

// --- Shared steps -------------------------------------------------------------------------

void TForm1::CompactOnAction() {
  // FCompact was settled when the command began, so ticking the box during the work does not
  // change this step. The table and the database are closed around the compaction and opened again
  // in reverse order. That happens after a failed compaction too, because the exception ends in
  // the handler.
  if (!FCompact) return;
  if (TWorkContext* W = FWork->Current()) W->SetAction("Compacting the database");
  const std::string File = MoxAdoDatabase1->DataSource();  // emptied by Close
  MoxAdoTable1->Close();
  MoxAdoDatabase1->Close();
  try {
    MoxAdoDatabase1->CompactDatabase(File, "", "", "", "", "", "", "", false, false, "");
  } catch (const std::exception&) {
    // Compaction is optional: the database stays as it was.
  }
  MoxAdoDatabase1->Open();
  MoxAdoTable1->Open();
}

void TForm1::ReshowFolder() {
  ReshowFolder(ListView1->FilterFolder());
}

void TForm1::ReshowFolder(const std::string& Folder) {
  if (!ListView1->Filtered()) return;
  // The folder may have vanished through the command just run, so the tree is asked which folder
  // to show in its place.
  const std::string Existing = MoxDbZipTreeView1->ExistingFolder(Folder);
  // Selecting a node normally sets the list's filter through the change event. If that node was
  // selected already there may be no event, and the comparison below catches this case.
  MoxDbZipTreeView1->SelectFolder(Existing);
  // The tree's root stands for "" and for folders that are gone altogether.
  if (ListView1->FilterFolder() != Existing) ListView1->SetFilterFolder(Existing);
}

// --- Long commands ---------------------------------------------------------------------

void TForm1::OnUi(const std::function<void()>& F) {
  FWork->Synchronize(F);
}

// Runs Body as a long command and returns false when it was cancelled. An exception from Body
// passes through to the caller, without the message about cancelling.
bool TForm1::RunCommand(const std::string& Caption,
                        const std::function<void(TWorkContext&)>& Body) {
  // A command started inside another joins the running work. It skips the preparation and the
  // clean-up, which belong to the outer command: resetting the cancel request here would lose one
  // already made.
  if (FWork->Running()) return FWork->Run(Caption, Body);
  // The box is read once, before the work starts, so the worker need not touch the widget. A
  // read-only database is not compacted.
  FCompact = CheckBox1->isChecked() && !FReadOnlyDatabase;
  MoxDbZip1->ResetCancel();
  // The grid stays frozen during the work, as the table it shows is in use by the command.
  DBGrid1->SetFrozen(true);
  // The destructor does the clean-up, so it happens whether Body ends normally, is cancelled or
  // throws. The grid is released before the commands are refreshed.
  struct TAfter {
    TForm1* Self;
    ~TAfter() {
      Self->MoxDbZip1->ResetCancel();
      Self->DBGrid1->SetFrozen(false);
      Self->Run([this] { Self->UpdateCommands(); });
      // Copies that changed meanwhile are looked at now.
      if (!Self->FCopies.empty())
        QTimer::singleShot(0, Self, [S = Self] { S->Run([S] { S->CheckOpenedCopies(); }); });
    }
  } After{this};
  const bool Completed = FWork->Run(Caption, Body);
  if (!Completed) StatusBar1->showMessage(ToQString(" " + Caption + ": cancelled."));
  return Completed;
}

// --- State of the database and of the row --------------------------------------------------

std::string TForm1::RowName() const {
  // The name is used inside messages, some of them about failures, so an error while reading the
  // ID must not replace the message. Without an open table, a row or a readable ID, the general
  // wording is returned.
  try {
    if (MoxAdoTable1->Active() && !MoxAdoTable1->IsEmpty())
      return "row " + MoxAdoTable1->FieldByName("ID")->AsString();
  } catch (const std::exception&) {
  }
  return "the current row";
}

void TForm1::ShowStoredRow() {
  // The folder is noted first, because showing the row again refills the views and loses it.
  // ReshowFolder then copes with a folder that the stored archive does not have.
  const std::string Shown = ShownFolder();
  MoxDbZip1->ShowStoredRow();
  ReshowFolder(Shown);
}

// An empty result means that no damage was found at the chosen depth. The quick form asks whether
// the directory had to be rebuilt; the thorough one asks about the entries as well. Entries whose
// local header has signature zero are counted: 2 such among 5 give "2 of its 5 entries have no
// data where the directory says". If there are none, the directory itself is named as the cause.
std::string TForm1::DamageReason(bool Thorough) const {
  if (!MoxDbZip1->IsZipFile()) return {};
  if (!(Thorough ? MoxDbZip1->EntriesDamaged() : MoxDbZip1->DirectoryRebuilt())) return {};
  const int Count = MoxDbZip1->Entries()->Count();
  int Missing = 0;
  for (int i = 0; i < Count; ++i)
    if (MoxDbZip1->Entries()->Items(i)->LocalHeader().LocalFileHeaderSignature == 0) ++Missing;
  if (Missing > 0)
    return std::to_string(Missing) + " of its " + std::to_string(Count) +
           " entries have no data where the directory says";
  // Sound local records without a directory that leads to them: the engine found
  // them by reading the data.
  return "its directory is missing or unreadable; " + std::to_string(Count) +
         (Count == 1 ? " entry was" : " entries were") + " found by reading the data";
}

void TForm1::UpdateStateLabel() {
  // The first matching reason is shown: no database, then a row without an archive, then a damaged
  // one. The test for browsing keeps a row that is still being inserted or edited from being
  // reported as lacking an archive.
  std::string Text;
  if (!FNoDatabase.empty())
    Text = "No database is open: " + FNoDatabase;
  else if (MoxAdoTable1->Active() && !MoxAdoTable1->IsEmpty() &&
           MoxAdoTable1->State() == dsBrowse && !MoxDbZip1->IsZipFile())
    Text = "The " + RowName() + " holds no archive";
  else if (const std::string Why = DamageReason(false); !Why.empty())
    // A row change reads only the directory; a command that needs the entries'
    // data checks them all (and says so) before it starts.
    Text = "The archive of " + RowName() + " is damaged: " + Why;
  // Being read-only does not compete with the reasons above. It is put in front of them, so both
  // can be read.
  if (FReadOnlyDatabase) Text = Text.empty() ? "Read-only database" : "Read-only database. " + Text;
  StateLabel->setText(ToQString(Text));
  StateLabel->setToolTip(ToQString(Text));
}

// Derives the state of the commands from three facts: a table is open, it may be written, and the
// row holds an archive. It has to be called after any change of these. The menus' own preparing
// methods may then narrow the result for the selected item.
void TForm1::UpdateCommands() {
  const bool Db = MoxAdoTable1->Active();
  const bool Writable = Db && !FReadOnlyDatabase;
  const bool Archive = Db && MoxDbZip1->IsZipFile();
  auto Enable = [](QAction* A, bool On) { A->setEnabled(On); };
  auto& M1 = PopupMenu1Items;
  Enable(M1[0], Archive);
  Enable(M1[2], Writable);
  Enable(M1[3], Writable);
  for (int I : {5, 6, 7, 9, 10}) Enable(M1[I], Archive);
  Enable(M1[12], Writable && Archive);
  Enable(M1[14], Writable);
  // Replacing needs a row to write to, whereas adding an archive makes a new one and works on an
  // empty table.
  Enable(M1[15], Writable && !MoxAdoTable1->IsEmpty());
  Enable(M1[17], Db && !MoxAdoTable1->IsEmpty());
  // The grid's menu has actions of its own for the same commands, so their state is copied from
  // the first menu.
  Enable(PopupMenu2Items[0], M1[14]->isEnabled());
  Enable(PopupMenu2Items[1], M1[15]->isEnabled());
  Enable(PopupMenu2Items[3], M1[17]->isEnabled());
  Enable(PopupMenu3Items[0], Writable);
  Enable(PopupMenu3Items[2], Writable);
  for (QPushButton* B : {Button1, Button2, Button3}) B->setEnabled(Db);
  Edit1->setEnabled(Db);
  CheckBox1->setEnabled(Writable);
  // The commands beyond the seed's.
  const bool Changeable = Writable && Archive;
  Enable(AddFolder1, Changeable);
  Enable(NewFolder1, Changeable);
  Enable(RenameEntry1, Changeable);
  Enable(PopupMenu3Items[4], Changeable);
  Enable(Rename1, Db);
  Enable(Delete1, Db);
  Enable(StoreFolder1, Writable);
  Enable(DeleteRow1, Writable && !MoxAdoTable1->IsEmpty());
  Enable(SelectAll1, Archive);
  Enable(ParentFolder1, Archive);
  Enable(Find1, Db);
  // Also available with no table open when a file name is known, so that a database that failed to
  // open can be tried again.
  Enable(Reload1, Db || !FDatabaseFile.empty());
  UpdateHistoryCommands(Writable);
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // The answer starts as yes, and FormCloseQuery may turn it into no. Ignoring the event keeps the
  // window open.
  bool CanClose = true;
  Run([&] { FormCloseQuery(CanClose); });
  if (CanClose)
    Event->accept();
  else
    Event->ignore();
}

std::string TForm1::BrowseForFolder(const std::string& Title, int) {
  // An empty result means that no folder was chosen. It is returned as it is, and LastFolder keeps
  // its value for the next dialog.
  std::string Folder = FUi.BrowseForFolder(Title, LastFolder);
  if (!Folder.empty()) LastFolder = Folder;
  return Folder;
}
