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

#include "platform/rtl/Component.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ErrorGuard.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Ui.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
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

  // --- Handlers of the window -------------------------------------------------
  void FormCreate();
  void FormDestroy();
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
  void StoreFileList();
  void CompactOnAction();
  void ReshowFolder();
  // The folder browser: the chosen folder (also kept in LastFolder), or empty.
  std::string BrowseForFolder(const std::string& Title, int Flags);

 private:
  void CreateComponents();
  void CreateLayout();
  void CreateMenus();
  void ConnectEvents();
  void ConnectSearchEvents();  // FileSearch.cpp
  QAction* AddItem(QMenu* Menu, std::vector<QAction*>& Items, const char* Caption,
                   void (TForm1::*Handler)());

  // Archive commands' helpers.
  void CheckArchiveOpen();
  std::string ShownFolder() const;
  std::string NodeFolderPath(TTreeNode* Node) const;
  // Extracts entry Index to a copy in the private temporary folder and opens it;
  // false when it could not be extracted or started.
  bool OpenEntry(int Index, const std::string& Caption, bool FromList);
  // Extracts entry Index as Folder + FileName, Folder lying in the chosen folder,
  // whose folders are created without following links. An entry whose stored name
  // or a link on its way leads outside the chosen folder is refused and remembered.
  void ExtractEntry(int Index, const std::string& Folder, const std::string& FileName);
  void ReportRefused();
  // Asks for the target folder and runs Body with it and the entries; reports the
  // refused names and resets the progress bar at the end.
  void ExtractInto(const std::function<void(const std::string&, TMoxZipEntries&)>& Body);
  // Body for each selected item but "..", in display order; Prefix is the lower-case
  // archive folder a folder item stands for (empty for a file item).
  void ForEachSelected(const std::function<void(TListItem*, const std::string&)>& Body);
  void ResetProgress();
  void LoadArchiveIntoRow(bool NewRow);
  std::string EnsureTempFolder();

  TUi& FUi;
  std::string FDatabaseFile;
  std::string FTempFolder;
  // Names that an extraction refused because they lead outside the chosen folder.
  std::vector<std::string> FRefused;
  std::string FExtractRoot;  // the folder the running extraction writes into
};

template <class F>
void TForm1::Run(F&& Handler) {
  Guarded(FUi, std::forward<F>(Handler));
}
