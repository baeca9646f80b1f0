// The menu bar (File, Edit, View, Archive, Help) and the tool bar: the pop-up
// menus' commands in one place, with the standard shortcuts of a desktop
// program. The commands are the pop-up menus' own actions, so that one rule
// enables each of them wherever it is shown; the keys that act on "what has the
// focus" (Delete, F2, Shift+F10) pick the list, the tree or the grid.
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

#include "app/DBGrid.h"
#include "app/Unit1.h"
#include "db/dataset/MoxAdoTable.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

#ifndef MOX_VERSION
// Used when the build sets no version. It has to be a string literal, as About1Click joins it to
// the literals beside it.
#define MOX_VERSION "0"
#endif

namespace {

// The theme's icon, or the style's own picture where the theme has none.
void SetIcon(QAction* A, const char* ThemeName, QStyle::StandardPixmap Fallback) {
  A->setIcon(QIcon::fromTheme(ThemeName, QApplication::style()->standardIcon(Fallback)));
}

}  // namespace

// The pop-up menus and their actions must exist before this runs, and so must the window's layout.
// CreateHistoryCommands comes later, since it adds to the Edit and Archive menus made here.
void TForm1::CreateMainMenu() {
  // Makes an action owned by the window that calls Handler on this form; the checked flag of
  // triggered is dropped. Without Keys the command has no shortcut, as with "Connect to a
  // server...".
  auto Action = [this](const char* Caption, void (TForm1::*Handler)(),
                       QList<QKeySequence> Keys = {}) {
    auto* A = new QAction(Caption, this);
    A->setShortcuts(Keys);
    QObject::connect(A, &QAction::triggered, this,
                     Slot([this, Handler](bool) { (this->*Handler)(); }));
    // Shortcuts work wherever the focus is in the window.
    addAction(A);
    return A;
  };
  NewDatabase1 =
      Action("&New database...", &TForm1::NewDatabase1Click, {QKeySequence(Qt::CTRL | Qt::Key_N)});
  OpenDatabase1 = Action("&Open database...", &TForm1::OpenDatabase1Click,
                         {QKeySequence(Qt::CTRL | Qt::Key_O)});
  ConnectToServer1 = Action("&Connect to a server...", &TForm1::ConnectToServer1Click);
  Quit1 = Action("&Quit", &TForm1::Quit1Click, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
  Rename1 = Action("&Rename...", &TForm1::Rename1Click, {QKeySequence(Qt::Key_F2)});
  Delete1 = Action("&Delete", &TForm1::Delete1Click, {QKeySequence(Qt::Key_Delete)});
  SelectAll1 =
      Action("Select &all", &TForm1::SelectAll1Click, {QKeySequence(Qt::CTRL | Qt::Key_A)});
  Find1 = Action("&Find file", &TForm1::Find1Click, {QKeySequence(Qt::CTRL | Qt::Key_F)});
  // The first key is the one the tool bar's tooltip names. A line edit that has the focus keeps
  // Backspace for deleting text.
  ParentFolder1 = Action("&Parent folder", &TForm1::ParentFolder1Click,
                         {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
  Reload1 = Action("Re&load", &TForm1::Reload1Click, {QKeySequence(Qt::Key_F5)});
  // Put into no menu and not on the tool bar: it is reached through its keys, which work because
  // the action belongs to the window.
  ContextMenu1 = Action("Pop-up menu", &TForm1::ContextMenu1Click,
                        {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
  About1 = Action("&About MoxDbZip", &TForm1::About1Click);

  SetIcon(NewDatabase1, "document-new", QStyle::SP_FileIcon);
  SetIcon(OpenDatabase1, "document-open", QStyle::SP_DialogOpenButton);
  SetIcon(Quit1, "application-exit", QStyle::SP_DialogCloseButton);
  SetIcon(Delete1, "edit-delete", QStyle::SP_TrashIcon);
  SetIcon(Rename1, "edit-rename", QStyle::SP_FileDialogDetailedView);
  SetIcon(ParentFolder1, "go-up", QStyle::SP_FileDialogToParent);
  SetIcon(Reload1, "view-refresh", QStyle::SP_BrowserReload);
  SetIcon(About1, "help-about", QStyle::SP_MessageBoxInformation);
  // From here on the icons go to actions of the pop-up menus, which share them with the menu bar,
  // so the pictures can appear in both.
  SetIcon(AddFolder1, "folder", QStyle::SP_DirIcon);
  SetIcon(NewFolder1, "folder-new", QStyle::SP_FileDialogNewFolder);
  SetIcon(PopupMenu1Items[3], "list-add", QStyle::SP_FileIcon);
  SetIcon(PopupMenu1Items[6], "document-save", QStyle::SP_DialogSaveButton);
  SetIcon(PopupMenu1Items[0], "document-open", QStyle::SP_DialogOpenButton);

  // Commands without a member of their own are picked by position, up to M1[17] and M3[2]. A new
  // item in the middle of a pop-up menu shifts the numbers after it, and then the menus, the tool
  // bar and the icon calls above must be changed together.
  auto& M1 = PopupMenu1Items;
  auto& M3 = PopupMenu3Items;
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  FileMenu = MainMenu1->addMenu("&File");
  FileMenu->addAction(NewDatabase1);
  FileMenu->addAction(OpenDatabase1);
  FileMenu->addAction(ConnectToServer1);
  // Left empty here; FillRecentMenu fills it at the end of this method and again whenever the File
  // menu opens.
  RecentMenu = FileMenu->addMenu("Open &recent");
  FileMenu->addSeparator();
  FileMenu->addActions({M1[14], StoreFolder1, M1[15], M1[17]});
  FileMenu->addSeparator();
  FileMenu->addAction(DeleteRow1);
  FileMenu->addSeparator();
  FileMenu->addAction(Quit1);

  EditMenu = MainMenu1->addMenu("&Edit");
  EditMenu->addActions({Rename1, Delete1});
  EditMenu->addSeparator();
  EditMenu->addActions({SelectAll1, Find1});

  ViewMenu = MainMenu1->addMenu("&View");
  ViewMenu->addActions({Icons1, SmallIcons1, List1, Report1});
  ViewMenu->addSeparator();
  ViewMenu->addActions({ParentFolder1, Reload1});

  ArchiveMenu = MainMenu1->addMenu("&Archive");
  ArchiveMenu->addAction(M1[0]);
  ArchiveMenu->addSeparator();
  ArchiveMenu->addActions({M1[2], M1[3], AddFolder1, M3[0], NewFolder1});
  ArchiveMenu->addSeparator();
  ArchiveMenu->addActions({M1[5], M1[6], M1[7], M1[9], M1[10]});
  ArchiveMenu->addSeparator();
  ArchiveMenu->addActions({M1[12], M3[2]});

  HelpMenu = MainMenu1->addMenu("&Help");
  HelpMenu->addAction(About1);

  // The pop-up menus' rules decide what the menu bar offers too.
  QObject::connect(ViewMenu, &QMenu::aboutToShow, this,
                   Slot([this] { PopupMenu1Popup(); }));
  // This menu mixes commands of both pop-up menus, so the rules of both have to run before it
  // shows.
  QObject::connect(ArchiveMenu, &QMenu::aboutToShow, this, Slot([this] {
                     PopupMenu1Popup();
                     PopupMenu3Popup();
                   }));
  QObject::connect(FileMenu, &QMenu::aboutToShow, this, Slot([this] {
                     UpdateCommands();
                     FillRecentMenu();
                   }));
  QObject::connect(EditMenu, &QMenu::aboutToShow, this,
                   Slot([this] { UpdateCommands(); }));

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar1->setIconSize(QSize(20, 20));
  ToolBar1->addActions({NewDatabase1, OpenDatabase1});
  ToolBar1->addSeparator();
  ToolBar1->addActions({M1[3], AddFolder1, NewFolder1});
  ToolBar1->addSeparator();
  ToolBar1->addActions({M1[0], M1[6], Rename1, Delete1});
  ToolBar1->addSeparator();
  ToolBar1->addActions({ParentFolder1, Reload1});
  // A button's tooltip names its command and its key.
  for (QAction* A : ToolBar1->actions())
    if (!A->isSeparator()) {
      // The "&" marks the access key in a menu and would be shown literally in a tooltip.
      // "Re&load" with F5 becomes "Reload (F5)"; of several keys only the first is named, and a
      // command without a key keeps its bare name.
      QString Tip = A->text().remove('&');
      if (!A->shortcut().isEmpty())
        Tip += " (" + A->shortcut().toString(QKeySequence::NativeText) + ")";
      A->setToolTip(Tip);
    }

  // The cast is not checked, so the window's layout has to be a QVBoxLayout. The menu bar is not
  // one of the layout's items; index 0 therefore puts the tool bar directly below it and above
  // everything else.
  auto* Root = static_cast<QVBoxLayout*>(layout());
  Root->setMenuBar(MainMenu1);
  Root->insertWidget(0, ToolBar1);
  FillRecentMenu();
}

// Tells which view a key command is meant for: 1 the list, 2 the tree, 3 the grid. When the focus
// is elsewhere, for instance in the search box, FLastView decides, and the list is the answer when
// that is neither tree nor grid. Delete1Click, Rename1Click and ContextMenu1Click switch on these
// numbers.
int TForm1::FocusedView() const {
  QWidget* F = focusWidget();
  // A child widget counts as its view, such as an editor open inside the grid. With no focus
  // widget at all the answer is false for each view.
  auto In = [F](QWidget* V) { return F && (F == V || V->isAncestorOf(F)); };
  if (In(ListView1)) return 1;
  if (In(MoxDbZipTreeView1)) return 2;
  if (In(DBGrid1)) return 3;
  if (FLastView == MoxDbZipTreeView1) return 2;
  if (FLastView == DBGrid1) return 3;
  return 1;
}

void TForm1::Quit1Click() {
  // Sends the window a close event, which can still be refused, instead of ending the program
  // outright.
  close();
}

void TForm1::About1Click() {
  std::string Text = "MoxDbZip " MOX_VERSION
                     "\n\nKeeps whole folder trees as ZIP archives in the rows of a database "
                     "table, one archive per row, and lets you work on them as folders.";
  if (MoxAdoTable1->Active()) Text += "\n\nDatabase: " + FDatabaseFile;
  FUi.MessageBox(Text, "About MoxDbZip", miInformation, mbOK);
}

void TForm1::Find1Click() {
  Edit1->setFocus(Qt::ShortcutFocusReason);
  // With the old text selected, typing replaces it at once.
  Edit1->selectAll();
}

void TForm1::SelectAll1Click() {
  TListItems* Items = ListView1->Items();
  // The ".." item leads to the parent folder and is no content of the shown one, so it is left
  // out; otherwise commands for the selected items would get it too. The status is updated once
  // after the loop, not per item.
  for (int i = 0; i < Items->Count(); ++i)
    if (Items->Item(i)->Caption() != "..") Items->Item(i)->SetSelected(true);
  UpdateStatus();
}

void TForm1::ParentFolder1Click() {
  // Nothing to do when the list is not limited to a folder, or when the folder is empty, which is
  // the root.
  if (!ListView1->Filtered() || ListView1->FilterFolder().empty()) return;
  const std::string Parent = ParentFolderOf(ListView1->FilterFolder());
  ListView1->SetFilterFolder(Parent);
  // The tree is moved to the same folder, so that both views keep showing one place. The focus
  // then goes to the first item, so that the keyboard can go on from there.
  MoxDbZipTreeView1->SelectFolder(Parent);
  if (ListView1->Items()->Count() > 0) ListView1->SetItemFocused(ListView1->Items()->Item(0));
}

void TForm1::Delete1Click() {
  switch (FocusedView()) {
    case 2:
      Deletefolder1Click();
      break;
    case 3:
      DeleteRow1Click();
      break;
    default:
      // The list needs a selected item before its command is called; for the tree and the grid the
      // called handlers decide for themselves.
      if (ListView1->Selected()) Deleteselectedfilesfromarchive1Click();
  }
}

void TForm1::Rename1Click() {
  switch (FocusedView()) {
    case 2:
      // True renames the folder chosen in the tree, false the entry chosen in the list. In the
      // grid F2 opens the row's Desc field for editing instead.
      RenameEntry(true);
      break;
    case 3:
      DBGrid1->EditField("Desc");
      break;
    default:
      RenameEntry(false);
  }
}

void TForm1::ContextMenu1Click() {
  // Where the keyboard is: at the current item, else at the view's corner.
  auto At = [](QAbstractItemView* View, const QModelIndex& Index) {
    // A view without a current item, or one whose item has no visible rectangle, gets the point
    // (8, 8) near its top left corner.
    QRect R = Index.isValid() ? View->visualRect(Index) : QRect();
    QPoint P = R.isValid() ? R.center() : QPoint(8, 8);
    // visualRect counts from the viewport, not from the view's frame, so the viewport has to do
    // the mapping; a header would otherwise shift the menu.
    return View->viewport()->mapToGlobal(P);
  };
  if (QApplication::activePopupWidget()) return;  // the Menu key's own menu is open
  switch (FocusedView()) {
    case 2: {
      // The rules run before the menu is opened, so that it comes up with the right commands
      // enabled; the other two cases keep the same order.
      PopupMenu3Popup();
      QTreeView* T = MoxDbZipTreeView1;
      PopupMenu3->popup(At(T, T->currentIndex()));
      break;
    }
    case 3:
      UpdateCommands();
      PopupMenu2->popup(At(DBGrid1, DBGrid1->currentIndex()));
      break;
    default: {
      PopupMenu1Popup();
      // The list's active view is asked for on each call, as the current item and the menu's
      // position both have to come from the view in use.
      QAbstractItemView* V = ListView1->ActiveView();
      PopupMenu1->popup(At(V, V->currentIndex()));
    }
  }
}
