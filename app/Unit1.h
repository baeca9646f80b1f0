// The main window: the rows of Table1 in a grid, the current row's archive as a
// folder tree beside a file list, and the commands that change the archive or
// the rows. Every component is created and configured by the constructor (the
// form's stored settings), then FormCreate opens the database.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbzip/RowHistory.h"
#include "platform/db/BlobContent.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ErrorGuard.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/LongWork.h"
#include "platform/ui/Ui.h"
#include "zip/MoxZip.h"

class QAction;
class QCheckBox;
class TMoxAdoLoginUi;
class TServerConnectUi;
class QCloseEvent;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMimeData;
class QToolBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class TDataSet;
class TDataSource;
class TDBGrid;
class TImageList;
class TMoxAdoDatabase;
class TMoxAdoTable;
class TMoxDbZip;
class TMoxZipEntries;
class TMoxZipListView;
class TMoxZipTreeView;
class TProgressBar;
class TListItem;
class TTreeNode;

// The folder the folder browser starts at: the one chosen last, the user's home
// folder at start.
extern std::string LastFolder;

// The parent of an archive folder path ("docs\sub\" gives "docs\"; a folder at
// the root gives the root, "").
std::string ParentFolderOf(std::string Folder);

class TForm1 : public QWidget, public TComponent {
 public:
  // DatabaseFile: the database to open; empty means the one used last, else
  // "db.mdb" in the program's folder, else "db.mdb" in the user's data folder
  // (made there when missing; see StartDatabase).
  explicit TForm1(TUi& Ui, std::string DatabaseFile = {}, QWidget* Parent = nullptr);
  ~TForm1() override;

  TUi& Ui() const { return FUi; }
  // Runs Handler as an event handler: an error it raises ends up in the error box.
  template <class F>
  void Run(F&& Handler);
  // A slot for QObject::connect and the components' events that runs Handler as
  // Run does.
  template <class F>
  auto Slot(F Handler);

  // --- Components -------------------------------------------------------------
  QMenuBar* MainMenu1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  QWidget* Panel2 = nullptr;
  TMoxZipTreeView* MoxDbZipTreeView1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  TMoxZipListView* ListView1 = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // The permanent part of the status bar: what is wrong with the database or the
  // current row's archive, when something is.
  QLabel* StateLabel = nullptr;

  TMoxAdoDatabase* MoxAdoDatabase1 = nullptr;
  TMoxAdoTable* MoxAdoTable1 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TMoxDbZip* MoxDbZip1 = nullptr;

  QMenu* PopupMenu1 = nullptr;  // file list
  QMenu* PopupMenu2 = nullptr;  // grid
  QMenu* PopupMenu3 = nullptr;  // tree
  QMenu* View1 = nullptr;
  // Items by position, separators included, as the menus are laid out.
  std::vector<QAction*> PopupMenu1Items;
  std::vector<QAction*> PopupMenu2Items;
  std::vector<QAction*> PopupMenu3Items;
  QAction* Icons1 = nullptr;
  QAction* SmallIcons1 = nullptr;
  QAction* List1 = nullptr;
  QAction* Report1 = nullptr;

  // The menu bar's own commands (the others are the pop-up menus' items).
  QMenu* FileMenu = nullptr;
  QMenu* EditMenu = nullptr;
  QMenu* ViewMenu = nullptr;
  QMenu* ArchiveMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QMenu* RecentMenu = nullptr;
  QAction* NewDatabase1 = nullptr;
  QAction* OpenDatabase1 = nullptr;
  QAction* ConnectToServer1 = nullptr;
  QAction* Quit1 = nullptr;
  QAction* Rename1 = nullptr;        // F2: the entry, folder or description in focus
  QAction* Delete1 = nullptr;        // Delete: the files, folder or row in focus
  QAction* SelectAll1 = nullptr;     // Ctrl+A
  QAction* Find1 = nullptr;          // Ctrl+F: to the search box
  QAction* ParentFolder1 = nullptr;  // Backspace, Alt+Up
  QAction* Reload1 = nullptr;        // F5
  QAction* ContextMenu1 = nullptr;   // Shift+F10, Menu: the pop-up menu of the focused view
  QAction* About1 = nullptr;
  // Commands added to the pop-up menus (after the seed's items).
  QAction* AddFolder1 = nullptr;  // "Add folder to archive..."
  QAction* NewFolder1 = nullptr;
  QAction* RenameEntry1 = nullptr;  // in the list's and the tree's pop-up menus
  QAction* StoreFolder1 = nullptr;  // "Store folder as new row..."
  QAction* DeleteRow1 = nullptr;

  std::unique_ptr<TImageList> ImageList1;  // the list's icons, rebuilt by the list
  std::unique_ptr<TImageList> ImageList2;  // the tree's four images

  TOpenDialog OpenDialog1;
  TOpenDialog OpenDialog2;
  TOpenDialog OpenDialog3;
  TSaveDialog SaveDialog1;
  TSaveDialog SaveDialog2;
  TOpenDialog OpenDatabaseDialog;
  TSaveDialog NewDatabaseDialog;

  // --- Window state -----------------------------------------------------------------
  TStringList FTempFiles;  // copies opened with their application
  std::string FLastSearch;
  // The private folder that holds those copies (created on first use).
  const std::string& TempFolder() const { return FTempFolder; }
  // The database file open (or last tried), as given.
  const std::string& DatabaseFile() const { return FDatabaseFile; }
  // Why no database is open (empty when one is), and whether it is read-only.
  const std::string& NoDatabaseReason() const { return FNoDatabase; }
  bool DatabaseReadOnly() const { return FReadOnlyDatabase; }
  // The long work of the window (commands that take long run through it).
  TLongWork& Work() const { return *FWork; }

  // --- A database on a server ------------------------------------------------
  // Shows the database a connection string names on a PostgreSQL server instead of
  // the one shown: the login dialog (Login; nullptr: the window's own) asks for the
  // password. False when the login was cancelled; a failure is raised. Either
  // leaves the window without a database, as a file that does not open does.
  bool ConnectToServer(const std::string& ConnectionString, TMoxAdoLoginUi* Login = nullptr);
  // "Connect to a server...": the server's address (Ask), then the login dialog.
  void ConnectToServerClick(TServerConnectUi& Ask, TMoxAdoLoginUi* Login = nullptr);
  // File > Connect to a server: the address dialog, then the login dialog.
  void ConnectToServer1Click();

  // --- Handlers of the window -------------------------------------------------
  void FormCreate();
  void FormDestroy();
  // Asked before the window closes: copies opened and changed since are offered
  // for writing back, once for all of them.
  void FormCloseQuery(bool& CanClose);
  void MoxDbZip1ZipChange(TObject* Sender, int ChangeType);
  void MoxAdoTable1AfterScroll(TDataSet* DataSet);
  void MoxDbZipTreeView1Change(TObject* Sender, TTreeNode* Node);
  void MoxDbZipTreeView1GetImageIndex(TObject* Sender, TTreeNode* Node);
  void MoxDbZipTreeView1GetSelectedIndex(TObject* Sender, TTreeNode* Node);
  void MoxDbZipTreeView1DblClick();
  void ListView1Change(TObject* Sender, TListItem* Item);
  void ListView1DblClick();
  void ListView1KeyPress(TObject* Sender, char& Key);
  void PopupMenu1Popup();
  void PopupMenu3Popup();
  void Icons1Click();
  void SmallIcons1Click();
  void List1Click();
  void Report1Click();
  void MoxDbZip1CompressFile(TObject* Sender, int Current, int Total);
  void MoxDbZip1DecompressFile(TObject* Sender, int Current, int Total);
  void MoxDbZip1Progress(TObject* Sender, int64_t Done, int64_t Total);
  void MoxDbZip1OverwriteFile(TObject* Sender, std::string& FileName, TOverwriteAction& Action);

  // --- Databases (DatabaseCommands.cpp) -------------------------------------------
  // Closes the open database and opens File in its place; false (with a message,
  // the old database still open) when File is no database of this kind.
  bool OpenDatabase(const std::string& File);
  void NewDatabase1Click();
  void OpenDatabase1Click();
  void OpenRecentDatabase(const std::string& File);
  void ClearRecentDatabases();
  void Reload1Click();
  // The files of the recent-databases menu, most recent first.
  std::vector<std::string> RecentDatabases() const;

  // --- Menu bar and keys (MainMenu.cpp) ------------------------------------------------
  void Quit1Click();
  void About1Click();
  void Find1Click();
  void SelectAll1Click();
  void ParentFolder1Click();
  // Act on the view that has (or last had) the focus: the list, the tree or the grid.
  void Delete1Click();
  void Rename1Click();
  void ContextMenu1Click();

  // --- Remembered state (WindowState.cpp) -------------------------------------------------
  // Window geometry, splitter, the list's columns, view style and sort order, in
  // the settings under the XDG config folder.
  void SaveWindowState();
  void RestoreWindowState();

  // --- Folders and names (FolderCommands.cpp, Rename.cpp) -----------------------------------
  void AddFolder1Click();
  void NewFolder1Click();
  void StoreFolder1Click();
  // Renames the selected list item, or the tree's selected folder when FromTree.
  void RenameEntry(bool FromTree);
  void RenameEntry1Click() { RenameEntry(false); }
  void RenameFolder1Click() { RenameEntry(true); }
  // Moves the entries with these stored names (a folder entry with everything
  // below it) into the archive folder Folder ("docs\sub\", empty for the root).
  void MoveEntries(const std::vector<std::string>& Names, const std::string& Folder);

  // --- Drag and drop (DragDrop.cpp) ----------------------------------------------------------
  // Whether Data may be dropped into the archive folder Folder: local files and
  // folders, or this window's own entries (which are moved there).
  bool CanDrop(const QMimeData* Data, const std::string& Folder) const;
  // Adds the dropped files and folders into Folder, or moves this window's own
  // entries there. The work starts once the drop has returned.
  void DropInto(const QMimeData* Data, const std::string& Folder);
  // Extracts the selected items to a temporary folder and describes them for a
  // drag: file URLs of the copies (text/uri-list) and the entries' stored names
  // for drops on this window. None when nothing is selected or the user cancelled.
  QMimeData* DragData();
  // Folder a drop on the list lands in: a folder item's (not ".."), else the
  // shown folder.
  std::string ListDropFolder(TListItem* Item) const;

  // --- Rows (RowCommands.cpp) -----------------------------------------------------------------
  void DeleteRow1Click();
  // Sets the current row's description (one write); from the grid's editor.
  void SetDescription(const std::string& Text);

  // --- Archive commands ---------------------------------------------------------
  void Open1Click();
  void Addfiletoarchive1Click();
  void Addfilestoarchive1Click();
  void Insertfileinselectedfolder1Click();
  void Deleteselectedfilesfromarchive1Click();
  void Deletefolder1Click();
  void Extractfile1Click();
  void Extractselectedfiles1Click();
  void Extractallfiles1Click();
  void Extractselectedfileswithfullpathnames1Click();
  void Extractallfileswithfullpathnames1Click();

  // --- Record commands ------------------------------------------------------------
  void Addnewarchivetothedatabasetable1Click();
  void ReplaceArchiveinthedatabasetable1Click();
  void Saveblobfieldtoarchivefile1Click();

  // --- File search (FileSearch.cpp) ---------------------------------------------------
  void Button1Click();  // "Global find file"
  void Button2Click();  // "Clear search results"
  void Button3Click();  // "Local find file"
  void Edit1KeyPress(TObject* Sender, char& Key);
  // --- End of file search -------------------------------------------------------------

  // --- History (HistoryCommands.cpp) ---------------------------------------------------
  void Restoredeletedfiles1Click();  // "Restore deleted files…"
  void Undolastchange1Click();       // "Undo last change"
  QAction* Restoredeletedfiles1 = nullptr;
  QAction* Undolastchange1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;  // "Also search deleted files"
  TRowHistory* History() const { return FHistory.get(); }

  // --- Shared steps ----------------------------------------------------------------
  // One thing to add: a file (with its name in the archive, or empty for the
  // engine's own choice), or with Folder an empty folder entry Name ("a/b/").
  struct TAddition {
    std::string File;
    std::string Name;
    bool Folder = false;
    TDateTime Time = 0;
    int Mode = -1;
  };
  static bool IsFolderItem(const TListItem* Item);
  void CompactOnAction();
  // Shows Folder again (the list's folder when none is given), or its nearest
  // parent that still exists.
  void ReshowFolder();
  void ReshowFolder(const std::string& Folder);
  // Runs Body as a long command: on a worker thread, with its progress shown and
  // a Cancel button, the grid and the window's input held meanwhile. True when it
  // ran to its end, false when the user cancelled it; other errors pass on.
  // Everything that changes the archive or the rows runs through here, so that
  // one place knows how long work is done.
  bool RunCommand(const std::string& Caption, const std::function<void(TWorkContext&)>& Body);
  // Runs F on the user-interface thread (at once when already there): the
  // components' events arrive on the thread that works with them.
  void OnUi(const std::function<void()>& F);
  // Enables the commands the database and the current row allow.
  void UpdateCommands();
  // The status bar's account of the selection: one item by its name (Current
  // when nothing else is selected), several by their number and size.
  void UpdateStatus(TListItem* Current = nullptr);
  // The stored name of a file item's entry.
  std::string StoredName(const TListItem* Item) const;
  // The folder browser: the chosen folder (also kept in LastFolder), or empty.
  std::string BrowseForFolder(const std::string& Title, int Flags);

 private:
  void closeEvent(QCloseEvent* Event) override;
  void CreateComponents();
  void CreateLayout();
  void CreateMenus();
  void ConnectEvents();
  void ConnectSearchEvents();  // FileSearch.cpp
  void CreateMainMenu();       // MainMenu.cpp
  void ConnectDragDrop();      // DragDrop.cpp
  void UpdateTitle();
  void RememberDatabase(const std::string& File);
  void FillRecentMenu();
  // Closes the table and the connection (the views go empty).
  void CloseDatabase();
  // The view the keyboard commands act on: 0 none, 1 the list, 2 the tree, 3 the grid.
  int FocusedView() const;
  // HistoryCommands.cpp
  void CreateHistoryCommands();
  void UpdateHistoryCommands(bool Writable);
  // Lists the deleted files whose names contain Text and restores the chosen ones.
  void FindDeletedFiles(const std::string& Text);
  // Restores kept entries (or one archive) into the current row, asking first.
  void RestoreFromHistory(const std::vector<THistoryItem>& Items);
  // Makes the row current, clearing the search when it hides the row.
  bool GoToRow(int64_t RowID);
  int64_t CurrentRowID() const;
  QAction* AddItem(QMenu* Menu, std::vector<QAction*>& Items, const char* Caption,
                   void (TForm1::*Handler)());

  // Archive commands' helpers.
  void CheckArchiveOpen();
  // Refuses (with a message) to change a damaged archive.
  void CheckArchiveChangeable();
  // For a damaged archive: asks whether to extract what can be read.
  bool ConfirmDamagedExtraction();
  std::string RowName() const;
  // Why the current row's archive is damaged, or empty when it is not.
  // Why the row's archive is damaged, or empty. Thorough checks every entry's
  // local record (a read of each); otherwise only what opening found is told.
  std::string DamageReason(bool Thorough = true) const;
  // Shows the current row's archive as the database holds it, after a step found
  // the row changed by another user.
  void ShowStoredRow();
  // Adds files as one change of the row, then stores the list and compacts;
  // false when cancelled (the row is as it was).
  bool AddToArchive(const std::vector<TAddition>& Files, const std::string& Caption);
  // The additions for files and folders on disk put into the archive folder Shown
  // ("docs\"): a file under its own name, a folder with everything below it.
  // Items that cannot be added (links to folders, devices) are left out and
  // named in Skipped.
  // False when the user cancelled the walk through the folders.
  bool PlanAdditions(const std::vector<std::string>& Paths, const std::string& Shown,
                     std::vector<TAddition>& Plan, std::vector<std::string>& Skipped);
  // Asks once before additions replace entries of the same name: false when the
  // user cancelled; "Skip" drops those additions.
  bool ConfirmReplacements(std::vector<TAddition>& Additions);
  // Adds files and folders into Shown: plans, asks, adds, reports what was skipped.
  void AddPaths(const std::vector<std::string>& Paths, const std::string& Shown,
                const std::string& Caption);
  // Renames entries (index, new stored name) as one change of the row.
  bool RenameInArchive(const std::vector<std::pair<int, std::string>>& Renames,
                       const std::string& Caption);
  // Removes entries as one change of the row, then stores the list and compacts;
  // false when cancelled.
  bool RemoveFromArchive(std::vector<int> Indexes);
  void TellNotChanged();
  struct TExtraction {
    int Index;
    std::string Folder;    // created first
    std::string FileName;  // empty: the entry is a folder, only Folder is made
  };
  // Extracts the planned entries, asking before files are replaced; a damaged
  // entry is listed and the others go on. Tells the outcome in the status bar;
  // false when cancelled.
  bool RunExtraction(const std::vector<TExtraction>& Plan, bool AskAll);
  // Plans the selected items into D as "Extract selected files" does: files
  // directly in D, a folder item with its whole sub-tree.
  void PlanSelected(const std::string& D, TMoxZipEntries& Entries, std::vector<TExtraction>& P);
  // Starts a drag of the selected items out of the list (see DragData).
  void StartDragOut();
  std::string ShownFolder() const;
  std::string NodeFolderPath(TTreeNode* Node) const;
  // Extracts entry Index to a copy in the private temporary folder and opens it;
  // false when it could not be extracted or started.
  bool OpenEntry(int Index, const std::string& Caption, bool FromList);
  // Plans entry Index as Folder + FileName. An entry whose stored name leads
  // outside the chosen folder is refused and remembered.
  void PlanEntry(std::vector<TExtraction>& Plan, int Index, const std::string& Folder,
                 const std::string& FileName);
  void ReportRefused();
  // Asks for the target folder, lets Plan fill in what goes where and extracts
  // it; reports the refused names and resets the progress bar at the end.
  void ExtractInto(const std::function<void(const std::string&, TMoxZipEntries&,
                                            std::vector<TExtraction>&)>& Plan);
  // Body for each selected item but "..", in display order; Prefix is the lower-case
  // archive folder a folder item stands for (empty for a file item).
  void ForEachSelected(const std::function<void(TListItem*, const std::string&)>& Body);
  void ResetProgress();
  void LoadArchiveIntoRow(bool NewRow);
  std::string EnsureTempFolder();
  // Checks the database after it opened: read-only files are told once.
  void CheckDatabaseState();
  void UpdateStateLabel();

  // Opened copies whose changes may be written back (OpenedCopies.cpp).
  struct TOpenedCopy {
    std::string Path;
    int RowID = 0;
    std::string EntryName;     // stored name
    uint32_t ArchiveCrc = 0;   // of what the row's archive holds for it
    bool Declined = false;     // the user said No to this content...
    uint32_t DeclinedCrc = 0;  // ...whose CRC-32 is this
  };
  void WatchCopy(const std::string& Path, int EntryIndex);
  void CheckOpenedCopies();
  // The copies whose content differs from their entry in the archive.
  std::vector<TOpenedCopy*> ChangedCopies();
  // Replaces the copies' entries in their rows' archives; false when one failed.
  bool WriteBack(const std::vector<TOpenedCopy*>& Copies);

  TUi& FUi;
  std::string FDatabaseFile;
  // The view that last had the focus (see FocusedView), and the watch that keeps it.
  QWidget* FLastView = nullptr;
  QMetaObject::Connection FFocusWatch;
  // Folders of copies made for drags out of the list (removed with the window).
  std::vector<std::string> FDragFolders;
  int FDragCount = 0;
  std::string FTempFolder;
  // Names that an extraction refused because they lead outside the chosen folder.
  std::vector<std::string> FRefused;
  std::unique_ptr<TLongWork> FWork;
  bool FCompact = false;  // "Compact database on Action", read when a command starts
  std::string FNoDatabase;
  std::unique_ptr<TMoxAdoLoginUi> FLoginUi;  // the login dialog of server connections
  bool FReadOnlyDatabase = false;
  // The overwrite question: asked only while an extraction command runs.
  bool FAskOverwrite = false;
  bool FAskAll = false;
  TOverwriteAction FOverwriteAll = oaSkip;  // oaOverwriteAll / oaSkipAll once answered
  TOverwriteAction FLastDecision = oaSkip;
  std::vector<TOpenedCopy> FCopies;
  QFileSystemWatcher* FWatcher = nullptr;
  QTimer* FCopyCheck = nullptr;
  bool FCheckingCopies = false;
  std::string FExtractRoot;  // the folder the running extraction writes into
  // What changes take away from the rows, kept in the database (MoxDbZip1 keeps it).
  std::unique_ptr<TRowHistory> FHistory;
};

template <class F>
void TForm1::Run(F&& Handler) {
  Guarded(FUi, [&] {
    try {
      std::forward<F>(Handler)();
    } catch (const ERowChanged&) {
      // Whatever step met it, the views go back to the row as it is stored
      // before the message tells why.
      ShowStoredRow();
      throw;
    }
  });
}

template <class F>
auto TForm1::Slot(F Handler) {
  return [this, Handler = std::move(Handler)](auto&&... Args) {
    Run([&] { Handler(std::forward<decltype(Args)>(Args)...); });
  };
}
