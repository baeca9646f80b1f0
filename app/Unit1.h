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

class TForm1 : public QWidget, public TComponent {
 public:
  // DatabaseFile: the database to open; empty means "db.mdb" in the program's
  // folder.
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

  std::unique_ptr<TImageList> ImageList1;  // the list's icons, rebuilt by the list
  std::unique_ptr<TImageList> ImageList2;  // the tree's four images

  TOpenDialog OpenDialog1;
  TOpenDialog OpenDialog2;
  TOpenDialog OpenDialog3;
  TSaveDialog SaveDialog1;
  TSaveDialog SaveDialog2;

  // --- Window state -----------------------------------------------------------------
  TStringList FTempFiles;  // copies opened with their application
  std::string FLastSearch;
  // The private folder that holds those copies (created on first use).
  const std::string& TempFolder() const { return FTempFolder; }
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

  // --- Shared steps ----------------------------------------------------------------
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
  // Adds files (each with its name in the archive, or empty for the engine's own
  // choice) as one change of the row, then stores the list and compacts.
  void AddToArchive(const std::vector<std::pair<std::string, std::string>>& Files,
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
  // entry is listed and the others go on. Tells the outcome in the status bar.
  void RunExtraction(const std::vector<TExtraction>& Plan, bool AskAll);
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
