// The search row of the main window: a global search narrows the table to the rows
// whose file list contains the text, a local search steps through the matching
// files of the current archive, wrapping at its end, and Enter in the search box
// picks one of the two.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/Unit1.h"
#include "db/dataset/MoxAdoCriteria.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/KeyPressChar.h"
#include "platform/ui/QtText.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"

namespace {

// A line of the archive's FileNames is a display path: folders end in "\".
std::string FolderPart(const std::string& Line) {
  const size_t Cut = Line.rfind('\\');
  return Cut == std::string::npos ? std::string() : Line.substr(0, Cut + 1);
}

std::string FilePart(const std::string& Line) {
  const size_t Cut = Line.rfind('\\');
  return Cut == std::string::npos ? Line : Line.substr(Cut + 1);
}

// LowerText: already lower-cased.
bool ContainsText(const std::string& S, const std::string& LowerText) {
  return LowerCase(S).find(LowerText) != std::string::npos;
}

// The first line from From on that matches (with Part applied); -1 when none.
template <class F>
int FindLine(TStrings& Lines, int From, const std::string& LowerText, F Part) {
  for (int i = From; i < Lines.Count(); ++i)
    if (ContainsText(Part(Lines[i]), LowerText)) return i;
  return -1;
}

// The first list item from position From on whose caption matches; none when none.
TListItem* FindItem(TListView& List, int From, const std::string& LowerText) {
  TListItems* Items = List.Items();
  for (int i = From; i < Items->Count(); ++i)
    if (ContainsText(Items->Item(i)->Caption(), LowerText)) return Items->Item(i);
  return nullptr;
}

// Adds the item to the selection and scrolls it fully into view.
void ShowItem(TListView& List, TListItem* Item) {
  Item->SetSelected(true);
  QAbstractItemView* View = List.ActiveView();
  View->scrollTo(View->model()->index(Item->Index(), 0), QAbstractItemView::EnsureVisible);
}

// Delivers the search box's key presses as characters, Enter as 13; a handler
// that sets the key to 0 swallows it.
class TKeyPressFilter : public QObject {
 public:
  TKeyPressFilter(QObject* Parent, std::function<void(char&)> Handler)
      : QObject(Parent), FHandler(std::move(Handler)) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      char Key = KeyPressChar(*static_cast<QKeyEvent*>(Event));
      if (Key != 0) {
        FHandler(Key);
        if (Key == 0) return true;
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::function<void(char&)> FHandler;
};

}  // namespace

void TForm1::ConnectSearchEvents() {
  QObject::connect(Button1, &QPushButton::clicked, this,
                   Slot([this](bool) { Button1Click(); }));
  QObject::connect(Button2, &QPushButton::clicked, this,
                   Slot([this](bool) { Button2Click(); }));
  QObject::connect(Button3, &QPushButton::clicked, this,
                   Slot([this](bool) { Button3Click(); }));
  Edit1->installEventFilter(new TKeyPressFilter(
      Edit1, Slot([this](char& Key) { Edit1KeyPress(this, Key); })));
}

void TForm1::Button1Click() {
  const std::string Text = FromQString(Edit1->text());
  if (Text.empty()) {
    MoxAdoTable1->SetFiltered(false);
    MoxAdoTable1->SetFilter("");
    FLastSearch = Text;
    return;
  }
  const std::string OldFilter = MoxAdoTable1->Filter();
  const bool WasFiltered = MoxAdoTable1->Filtered();
  const bool Completed = RunCommand("Finding " + Text + " in every row", [&](TWorkContext& W) {
    W.CheckCancel();
    MoxAdoTable1->SetFilter(ContainsCriteria("FILES", Text));
    // Once filtered, the new text is already in force; applying it again would
    // only scan the table twice.
    if (!MoxAdoTable1->Filtered()) MoxAdoTable1->SetFiltered(true);
    W.SetCancellable(false);
    if (!W.CancelRequested()) return;
    // Cancelled while the rows were looked at: the table as it was.
    MoxAdoTable1->SetFiltered(false);
    MoxAdoTable1->SetFilter(OldFilter);
    if (WasFiltered) MoxAdoTable1->SetFiltered(true);
    throw EAbort();
  });
  if (!Completed) return;
  if (!MoxAdoTable1->IsEmpty()) {
    const std::string S = LowerCase(Text);
    // Whole display paths: a folder's name finds it too.
    const int Line =
        FindLine(*MoxDbZip1->FileNames(), 0, S, [](const std::string& L) { return L; });
    if (Line >= 0) MoxDbZipTreeView1->SelectFolder(FolderPart((*MoxDbZip1->FileNames())[Line]));
    if (TListItem* Item = FindItem(*ListView1, 0, S)) ShowItem(*ListView1, Item);
  }
  FLastSearch = Text;
  Edit1->setFocus();
  if (CheckBox2->isChecked()) FindDeletedFiles(Text);
}

void TForm1::Button3Click() {
  const std::string Text = FromQString(Edit1->text());
  if (Text.empty()) return;
  const std::string S = LowerCase(Text);
  int Start = 0;
  if (TListItem* Current = ListView1->Selected()) {
    const int K = Current->Index();
    ListView1->SetSelected(nullptr);
    if (TListItem* Next = FindItem(*ListView1, K + 1, S)) {
      ShowItem(*ListView1, Next);
      Edit1->setFocus();
      return;
    }
    // Past the last match shown: go on with the entries after this one.
    if (ContainsText(Current->Caption(), S)) {
      const intptr_t Data = Current->Data();
      const int Count = MoxDbZip1->IsZipFile() ? MoxDbZip1->Entries()->Count() : 0;
      Start = Data < Count - 1 ? static_cast<int>(Data) + 1 : 0;
    }
  }
  // Only file names count in the archive; the list matches folder items as well.
  TStrings& Names = *MoxDbZip1->FileNames();
  int Line = FindLine(Names, Start, S, FilePart);
  if (Line < 0) Line = FindLine(Names, 0, S, FilePart);
  if (Line >= 0) MoxDbZipTreeView1->SelectFolder(FolderPart(Names[Line]));
  if (TListItem* Item = FindItem(*ListView1, 0, S)) {
    ShowItem(*ListView1, Item);
    ListView1->setFocus();
  }
  Edit1->setFocus();
}

void TForm1::Button2Click() {
  MoxAdoTable1->SetFiltered(false);
  MoxAdoTable1->SetFilter("");
}

void TForm1::Edit1KeyPress(TObject*, char& Key) {
  if (Key != 13) return;
  Key = 0;
  if (FromQString(Edit1->text()) != FLastSearch)
    Button1Click();
  else
    Button3Click();
}
