/*
 * Keeps a Qt table view in step with a dataset in both directions. Dataset notifications arrive
 * through a data link, which asks the grid either to read the rows again or merely to find the
 * current one. Cells are painted from a second, read-only table, so rows in the two are matched by
 * key and not by position. A click travels the other way: its row number becomes a key, the
 * dataset is moved to that key, and the selection is then set from wherever the dataset ended up.
 * Freezing swaps the live reads for copied cells, and the notifications that come meanwhile are
 * kept as two flags for the thaw.
 */
#include "app/DBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <QTimer>
#include <algorithm>
#include <cctype>

#include "db/dataset/MoxAdoTable.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/rtl/Strings.h"

class TGridLink : public TDataLink {
 public:
  explicit TGridLink(TDBGrid* Grid) : FGrid(Grid) {}

 protected:
  // Frozen, the grid is told from the thread that works with the dataset: it only
  // notes that it must read the rows again.
  void ActiveChanged() override { Changed(kOpened); }
  // Goes to DataChanged(false), which may get by with the posted row's cells; opening passes true
  // and so rereads every row.
  void DataSetChanged() override { Changed(kData); }
  void DataSetScrolled(int) override { Changed(kMoved); }
  void RecordChanged(TField*) override { Changed(kMoved); }
  void EditingChanged() override { Changed(kMoved); }

 private:
  enum TChange { kOpened, kData, kMoved };
  void Changed(TChange Change) {
    // Frozen, this may run on the working thread, so it touches nothing but atomics. An opening
    // sets both flags: the first makes the thaw refresh at all, the second makes that refresh a
    // full reread.
    if (FGrid->Frozen()) {
      FGrid->FChangedWhileFrozen.store(true);
      if (Change == kOpened) FGrid->FOpenedWhileFrozen.store(true);
    } else if (Change == kMoved) {
      FGrid->Scrolled();
    } else {
      FGrid->DataChanged(Change == kOpened);
    }
  }
  TDBGrid* FGrid;
};

// --- Model -----------------------------------------------------------------------------

namespace {

// Letters, digits, "_" and blanks: a name that stays one name within brackets.
bool PlainName(const std::string& Name) {
  // A "]" would end the bracketed name early, so "Order Date" passes and "a]b" does not. The cast
  // matters because isalnum is undefined for negative char values.
  return !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == ' ';
  });
}

}  // namespace

TDBGridModel::TDBGridModel(QObject* Parent) : QAbstractTableModel(Parent) {}

TDBGridModel::~TDBGridModel() {
  CloseRows();
}

void TDBGridModel::CloseRows() {
  if (!FRows) return;
  try {
    // The destructor comes through here too, and an exception leaving it would end the program;
    // the table is dropped even if closing it fails.
    FRows->Close();
  } catch (const std::exception&) {
  }
  FRows.reset();
}

// Builds the second table from the dataset's present columns, order and filter. Cells kept by
// RowPosted are dropped first, since the fresh rows replace them. Exceptions are caught inside, so
// the reset that was begun is also ended; views lose their selection in it, which is why
// DataChanged calls ShowCurrentRow afterwards.
void TDBGridModel::Reload() {
  beginResetModel();
  CloseRows();
  FRowCount = 0;
  FCurrentKnown = false;
  FPosted.clear();
  try {
    if (FTable && FTable->Active() && FTable->Database()) {
      FRows = std::make_unique<TMoxAdoTable>();
      FRows->SetDatabase(FTable->Database());
      // Every column but the binary ones (an archive may take hundreds of MB to
      // read): the grid shows text, and a filter may name any text column. Names
      // come from the database file, so only plain ones go into the statement;
      // the grid's own columns and its key are always plain.
      std::string Columns;
      for (TField* F : FTable->FieldList()) {
        if (F->IsBlob() && F->DataType() != ftMemo && F->DataType() != ftFmtMemo) continue;
        if (!PlainName(F->FieldName())) continue;
        // Fields ID and Name give "[ID], [Name]".
        Columns += (Columns.empty() ? "[" : ", [") + F->FieldName() + "]";
      }
      if (PlainName(FTable->TableName()) && !Columns.empty()) {
        TStringList Sql;
        Sql.Add("SELECT " + Columns + " FROM [" + FTable->TableName() + "]");
        FRows->SetSQL(Sql);
      } else {
        // Without a plain table name, or with no usable column, the table is opened by name and no
        // column is left out.
        FRows->SetTableName(FTable->TableName());
      }
      FRows->SetCursorType(adOpenStatic);
      FRows->SetCursorLocation(adUseClient);
      FRows->SetLockType(adLockReadOnly);
      FRows->SetReadOnly(true);
      if (FTable->SortedBy().Count() > 0) FRows->SetSortedBy(FTable->SortedBy());
      FRows->SetFilter(FTable->Filter());
      FRows->SetFiltered(FTable->Filtered());
      FRows->Open();
      // ADO reports -1 when it cannot tell the count; that becomes an empty grid here.
      FRowCount = std::max(0, FRows->RecordCount());
      // A filter that is set but switched off is remembered as empty, the same way SameRows
      // compares it.
      FRowsFilter = FTable->Filtered() ? FTable->Filter() : std::string();
    }
  } catch (const std::exception&) {
    // A grid that cannot read the rows shows none; the dataset reports its own errors.
    CloseRows();
    FRowCount = 0;
  }
  endResetModel();
}

bool TDBGridModel::SameRows() const {
  if (!FRows || !FRows->Active() || !FTable || !FTable->Active() || FTable->State() != dsBrowse)
    return false;
  // If 10 rows were read and an insert makes it 11, this is false and DataChanged reloads.
  return (FTable->Filtered() ? FTable->Filter() : std::string()) == FRowsFilter &&
         FTable->RecordCount() == FRowCount;
}

// The cells are kept by key, in the order of FColumns, because CellText picks them by column
// number. Without a usable key nothing is stored.
void TDBGridModel::RowPosted() {
  FCurrentKnown = false;
  int64_t Key;
  if (!CurrentKey(Key)) return;
  std::vector<std::string> Cells;
  try {
    for (const TColumn& C : FColumns) Cells.push_back(FTable->FieldByName(C.FieldName)->AsString());
  } catch (const std::exception&) {
    Reload();  // a column the grid cannot read from the row: read them all again
    return;
  }
  FPosted[Key] = std::move(Cells);
  // The posted row's number is not looked up here, so the whole grid is announced as changed. With
  // no rows the last index would be row -1, hence the test.
  if (FRowCount > 0) emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
}

// A record still being inserted counts as none, as it is not among the rows read. A null or
// unreadable key is treated the same way.
bool TDBGridModel::CurrentKey(int64_t& Key) const {
  if (!FTable || !FTable->Active() || FTable->State() == dsInsert || FTable->IsEmpty())
    return false;
  try {
    TField* Field = FTable->FieldByName(KeyField);
    if (Field->IsNull()) return false;
    Key = Field->AsLargeInt();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Moves the cursor of FRows, never that of the dataset. RecNo counts from 1 and grid rows from 0,
// so record 5 is row 4; a position beyond the counted rows gives -1.
int TDBGridModel::FindRow(int64_t Key) const {
  if (!FRows || !FRows->Active()) return -1;
  try {
    if (!FRows->Locate(KeyField, TVariant(Key), 0)) return -1;
    const int Position = FRows->RecNo();
    return Position >= 1 && Position <= FRowCount ? Position - 1 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

// Merely forgets the row. The search waits for the next CurrentRow, so several moves in a row cost
// one Locate.
void TDBGridModel::RowMoved() {
  FCurrentKnown = false;
}

int TDBGridModel::CurrentRow() const {
  if (FFrozen) return FFrozenCurrentRow;
  if (!FCurrentKnown) {
    // Only the dataset's current field value is read: nothing moves it.
    int64_t Key;
    // A result of -1 is remembered as well, so a missing row is not searched for again at every
    // header paint.
    FCurrentRow = CurrentKey(Key) ? FindRow(Key) : -1;
    FCurrentKnown = true;
  }
  return FCurrentRow;
}

bool TDBGridModel::RowKey(int Row, int64_t& Key) const {
  if (FFrozen || !FRows || Row < 0 || Row >= FRowCount) return false;
  try {
    // Moving only when needed lets the cells of one row be read with a single move.
    if (FRows->RecNo() != Row + 1) FRows->SetRecNo(Row + 1);
    TField* Field = FRows->FieldByName(KeyField);
    if (Field->IsNull()) return false;
    Key = Field->AsLargeInt();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Looks in three places in turn: the frozen copies, the cells kept by RowPosted, then the rows
// read. A cell found in none of them, or failing to read, shows as empty.
std::string TDBGridModel::CellText(int Row, int Column) const {
  if (FFrozen) {
    auto It = FFrozenCells.find({Row, Column});
    return It == FFrozenCells.end() ? std::string() : It->second;
  }
  if (!FRows || Row < 0 || Row >= FRowCount || Column < 0 ||
      Column >= static_cast<int>(FColumns.size()))
    return {};
  int64_t Key;
  // The key is read only while posted cells exist, which spares ordinary painting that extra read.
  if (!FPosted.empty() && RowKey(Row, Key))
    if (auto It = FPosted.find(Key); It != FPosted.end()) return It->second[size_t(Column)];
  try {
    if (FRows->RecNo() != Row + 1) FRows->SetRecNo(Row + 1);
    return FRows->FieldByName(FColumns[Column].FieldName)->AsString();
  } catch (const std::exception&) {
    return {};
  }
}

void TDBGridModel::Freeze(int FirstRow, int LastRow) {
  if (FFrozen) return;
  FFrozenCells.clear();
  FFrozenCurrentRow = CurrentRow();
  for (int Row = std::max(0, FirstRow); Row <= LastRow && Row < FRowCount; ++Row)
    for (int Column = 0; Column < static_cast<int>(FColumns.size()); ++Column)
      FFrozenCells[{Row, Column}] = CellText(Row, Column);
  // Set last: once it is true, CurrentRow and CellText answer from the copies that the lines above
  // are still filling.
  FFrozen = true;
}

// Rereads nothing by itself; TDBGrid::SetFrozen does that afterwards if a change was noted.
void TDBGridModel::Thaw() {
  FFrozen = false;
  FFrozenCells.clear();
}

int TDBGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FRowCount;
}

int TDBGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TDBGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::EditRole)) return {};
  return QString::fromStdString(CellText(Index.row(), Index.column()));
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& Index) const {
  Qt::ItemFlags Flags = QAbstractTableModel::flags(Index);
  // FFrozen is tested before the table, so a frozen grid does not ask a dataset that another
  // thread may be using.
  if (Index.isValid() && Index.column() < static_cast<int>(FColumns.size()) &&
      FColumns[Index.column()].Editable && !FFrozen && FTable && FTable->CanModify())
    Flags |= Qt::ItemIsEditable;
  return Flags;
}

// Stores nothing in the model. The text goes out through OnEdited, and the cell shows its old
// value until the dataset has been changed and the grid refreshed.
bool TDBGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::EditRole || !(flags(Index) & Qt::ItemIsEditable))
    return false;
  const std::string Text = Value.toString().toStdString();
  if (Text == CellText(Index.row(), Index.column())) return false;  // nothing changed
  if (OnEdited) OnEdited(Index.row(), Index.column(), Text);
  return true;
}

QVariant TDBGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Vertical) {
    // The row indicator: a mark on the current row, nothing on the others.
    if (Role == Qt::DisplayRole)
      return Section == CurrentRow() ? QStringLiteral("\u25B8") : QString();
    return {};
  }
  if (Section < 0 || Section >= static_cast<int>(FColumns.size()))
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  if (Role == Qt::DisplayRole) return QString::fromStdString(FColumns[Section].Title);
  if (Role == Qt::TextAlignmentRole)
    return QVariant::fromValue(FColumns[Section].TitleAlignment | Qt::AlignVCenter);
  return {};
}

// --- Grid ------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* Parent)
    : QTableView(Parent), FLink(std::make_unique<TGridLink>(this)), FModel(new TDBGridModel(this)) {
  setModel(FModel);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Editable cells open on a double click or F2 (which the window routes here).
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  FModel->OnEdited = [this](int Row, int Column, const std::string& Text) {
    // The edit reaches the dataset once the editor has closed: posting rereads
    // the rows, which must not happen while the view is still committing.
    const std::string Field = FModel->Columns()[static_cast<size_t>(Column)].FieldName;
    // The values are captured by copy because this runs after the callback has returned. With the
    // grid as context, Qt drops the call if the grid is destroyed first.
    QTimer::singleShot(0, this, [this, Row, Field, Text] {
      Execute([this, Row, &Field, &Text] {
        RowActivated(Row);
        if (OnCellEdited) OnCellEdited(Field, Text);
      });
    });
  };
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setFixedWidth(12);
  horizontalHeader()->setHighlightSections(false);
  // Must follow setModel, which creates the selection model connected here.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) {
            // FSyncing is set while ShowCurrentRow selects a row, so the grid's own selecting is
            // not taken for a click.
            if (!FSyncing && Current.isValid()) RowActivated(Current.row());
          });
}

TDBGrid::~TDBGrid() {
  // The link holds a bare pointer to the grid, so it is detached while the grid's members still
  // exist.
  FLink->SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const {
  return FLink->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* Value) {
  FLink->SetDataSource(Value);
  DataChanged(true);
}

void TDBGrid::AddColumn(const std::string& FieldName, const std::string& Title,
                        Qt::Alignment TitleAlignment, int Width, bool Editable) {
  FModel->AddColumn({FieldName, Title, TitleAlignment, Width, Editable});
  FModel->Reload();
  // Sets every column's width again, not just the new one's, so widths dragged by the user before
  // this call are lost.
  for (int i = 0; i < static_cast<int>(FModel->Columns().size()); ++i)
    setColumnWidth(i, FModel->Columns()[i].Width);
}

void TDBGrid::DataChanged(bool Reopened) {
  auto* Table =
      FLink->DataSource() ? dynamic_cast<TMoxAdoTable*>(FLink->DataSource()->DataSet()) : nullptr;
  // Compared before SetTable overwrites the old pointer. A dataset of another type gives a null
  // table, and the grid then shows no rows.
  const bool SameTable = Table == FModel->Table();
  FModel->SetTable(Table);
  // A post changes the current row only: reading every row again costs as much as
  // the rows are large (the text after a big archive is read past it).
  if (!Reopened && SameTable && FModel->SameRows()) {
    FModel->RowPosted();
  } else {
    // The header keeps its sections (and the widths the user gave them) while
    // the number of columns stays.
    FModel->Reload();
  }
  ShowCurrentRow();
}

void TDBGrid::EditField(const std::string& FieldName) {
  // With no current row, or a name that is not among the columns, nothing is opened.
  const int Row = FModel->CurrentRow();
  for (int i = 0; i < static_cast<int>(FModel->Columns().size()); ++i)
    if (Row >= 0 && FModel->Columns()[i].FieldName == FieldName) {
      const QModelIndex Index = FModel->index(Row, i);
      setCurrentIndex(Index);
      edit(Index);
    }
}

void TDBGrid::Scrolled() {
  // A posted insert adds a row the clone may not have counted.
  auto* Table =
      FLink->DataSource() ? dynamic_cast<TMoxAdoTable*>(FLink->DataSource()->DataSet()) : nullptr;
  if (Table && Table->Active() && Table->State() == dsBrowse &&
      Table->RecordCount() != FModel->rowCount()) {
    DataChanged(true);
    return;
  }
  FModel->RowMoved();
  ShowCurrentRow();
  // A move changes no model data, so no signal causes a repaint. The current row's mark is drawn
  // in the vertical header, a separate widget that needs its own update.
  viewport()->update();
  verticalHeader()->viewport()->update();
}

void TDBGrid::ShowCurrentRow() {
  FSyncing = true;
  const int Row = FModel->CurrentRow();
  if (Row >= 0) {
    // Keeps the column the user was in; with no current cell the column is -1 and becomes 0.
    QModelIndex Index = FModel->index(Row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(
        Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(Index);
  } else {
    selectionModel()->clearSelection();
  }
  FSyncing = false;
}

void TDBGrid::Execute(const std::function<void()>& Action) {
  // Without a handler, standard exceptions from the action are swallowed here.
  if (FRun)
    FRun(Action);
  else
    try {
      Action();
    } catch (const std::exception&) {
    }
}

// Turns a grid row into the dataset's current record by way of its key. A row that is already
// current is not located again, and while frozen RowKey fails, so the dataset stays put.
void TDBGrid::RowActivated(int Row) {
  Execute([this, Row] {
    auto* Table = dynamic_cast<TMoxAdoTable*>(FLink->DataSet());
    int64_t Key;
    if (Table && Table->Active() && Row != FModel->CurrentRow() && FModel->RowKey(Row, Key))
      Table->Locate(TDBGridModel::KeyField, TVariant(Key), 0);
  });
  // The selection follows the dataset, not the click: if row 7 was clicked but the dataset stayed
  // on row 3, row 3 is selected again.
  FModel->RowMoved();
  ShowCurrentRow();
}

// Acts through the selection change, which calls RowActivated; rows out of range are ignored.
void TDBGrid::SelectRow(int Row) {
  if (Row >= 0 && Row < FModel->rowCount())
    selectionModel()->setCurrentIndex(
        FModel->index(Row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TDBGrid::SetFrozen(bool Value) {
  if (Value == FFrozen.load()) return;
  if (Value) {
    FChangedWhileFrozen.store(false);
    const int First = std::max(0, rowAt(0));
    int Last = rowAt(viewport()->height() - 1);
    // rowAt gives -1 below the last row, so three rows in a tall window yield 2 as the last row to
    // copy.
    if (Last < 0) Last = FModel->rowCount() - 1;
    FModel->Freeze(First, Last);
    // Raised after the copies are made; from here on the link only notes changes.
    FFrozen.store(true);
    return;
  }
  // Lowered before the refresh, so the dataset must be free of the other thread by the time of
  // this call.
  FFrozen.store(false);
  FModel->Thaw();
  const bool Opened = FOpenedWhileFrozen.exchange(false);
  if (FChangedWhileFrozen.exchange(false)) DataChanged(Opened);
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
  TDataSet* DataSet = FLink->DataSet();
  // Enter and Esc are taken over only while an edit or insert is pending; otherwise they keep
  // their usual meaning in the table view.
  const bool Editing = DataSet && (DataSet->State() == dsEdit || DataSet->State() == dsInsert);
  if (Editing && (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)) {
    Execute([DataSet] { DataSet->Post(); });
    return;
  }
  if (Editing && Event->key() == Qt::Key_Escape) {
    Execute([DataSet] { DataSet->Cancel(); });
    return;
  }
  QTableView::keyPressEvent(Event);
}
