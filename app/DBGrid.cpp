#include "app/DBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <cstring>

#include "db/dataset/MoxAdoTable.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/db/DataSource.h"

class TGridLink : public TDataLink {
 public:
  explicit TGridLink(TDBGrid* Grid) : FGrid(Grid) {}

 protected:
  // Frozen, the grid is told from the thread that works with the dataset: it only
  // notes that it must read the rows again.
  void ActiveChanged() override { Changed(true); }
  void DataSetChanged() override { Changed(true); }
  void DataSetScrolled(int) override { Changed(false); }
  void RecordChanged(TField*) override { Changed(false); }
  void EditingChanged() override { Changed(false); }

 private:
  void Changed(bool Data) {
    if (FGrid->Frozen())
      FGrid->FChangedWhileFrozen.store(true);
    else if (Data)
      FGrid->DataChanged();
    else
      FGrid->Scrolled();
  }
  TDBGrid* FGrid;
};

// --- Model -----------------------------------------------------------------------------

TDBGridModel::~TDBGridModel() = default;

void TDBGridModel::Reload() {
  beginResetModel();
  FRows.reset();
  FRowCount = 0;
  try {
    if (FTable && FTable->Active() && FTable->Recordset()) {
      const auto& Source = FTable->Recordset();
      FRows = Source->Clone(Ado::adLockReadOnly);
      FRows->SetFilter(Source->Filter());
      if (!Source->Sort().empty()) FRows->SetSort(Source->Sort());
      FRowCount = std::max(0, FRows->RecordCount());
    }
  } catch (const std::exception&) {
    // A grid that cannot read the rows shows none; the dataset reports its own errors.
    FRows.reset();
    FRowCount = 0;
  }
  endResetModel();
}

namespace {

// The dataset's bookmarks are the recordset's bookmark (a double) in 8 bytes, and a
// clone shares the recordset's bookmarks.
bool BookmarkValue(const TBookmark& B, double& Value) {
  if (B.size() != sizeof(double)) return false;
  std::memcpy(&Value, B.data(), sizeof(double));
  return true;
}

}  // namespace

int TDBGridModel::CurrentRow() const {
  if (FFrozen) return FFrozenCurrentRow;
  // Asking for RecNo may resynchronise the dataset and fire its scroll events;
  // the bookmark is only read.
  if (!FRows || !FTable || !FTable->Active() || FTable->State() == dsInsert || FTable->IsEmpty())
    return -1;
  try {
    double Mark;
    if (!BookmarkValue(FTable->GetBookmark(), Mark)) return -1;
    FRows->SetBookmark(Ado::Variant(Mark));
    const int Position = FRows->AbsolutePosition();
    return Position >= 1 && Position <= FRowCount ? Position - 1 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

std::string TDBGridModel::CellText(int Row, int Column) const {
  if (FFrozen) {
    auto It = FFrozenCells.find({Row, Column});
    return It == FFrozenCells.end() ? std::string() : It->second;
  }
  if (!FRows || Row < 0 || Row >= FRowCount || Column < 0 ||
      Column >= static_cast<int>(FColumns.size()))
    return {};
  try {
    if (FRows->AbsolutePosition() != Row + 1) FRows->SetAbsolutePosition(Row + 1);
    return FRows->Fields()[FColumns[Column].FieldName].Value().AsString();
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
  FFrozen = true;
}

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
  if (!Index.isValid() || Role != Qt::DisplayRole) return {};
  return QString::fromStdString(CellText(Index.row(), Index.column()));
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
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setFixedWidth(12);
  horizontalHeader()->setHighlightSections(false);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) {
            if (!FSyncing && Current.isValid()) RowActivated(Current.row());
          });
}

TDBGrid::~TDBGrid() {
  FLink->SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const {
  return FLink->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* Value) {
  FLink->SetDataSource(Value);
  DataChanged();
}

void TDBGrid::AddColumn(const std::string& FieldName, const std::string& Title,
                        Qt::Alignment TitleAlignment, int Width) {
  FModel->AddColumn({FieldName, Title, TitleAlignment, Width});
  FModel->Reload();
  for (int i = 0; i < static_cast<int>(FModel->Columns().size()); ++i)
    setColumnWidth(i, FModel->Columns()[i].Width);
}

void TDBGrid::DataChanged() {
  FModel->SetTable(FLink->DataSource() ? dynamic_cast<TMoxAdoTable*>(FLink->DataSource()->DataSet())
                                       : nullptr);
  FModel->Reload();
  for (int i = 0; i < static_cast<int>(FModel->Columns().size()); ++i)
    setColumnWidth(i, FModel->Columns()[i].Width);
  ShowCurrentRow();
}

void TDBGrid::Scrolled() {
  // A posted insert adds a row the clone may not have counted.
  auto* Table =
      FLink->DataSource() ? dynamic_cast<TMoxAdoTable*>(FLink->DataSource()->DataSet()) : nullptr;
  if (Table && Table->Active() && Table->State() == dsBrowse &&
      Table->RecordCount() != FModel->rowCount()) {
    DataChanged();
    return;
  }
  ShowCurrentRow();
  viewport()->update();
}

void TDBGrid::ShowCurrentRow() {
  FSyncing = true;
  const int Row = FModel->CurrentRow();
  if (Row >= 0) {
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
  if (FRun)
    FRun(Action);
  else
    try {
      Action();
    } catch (const std::exception&) {
    }
}

void TDBGrid::RowActivated(int Row) {
  Execute([this, Row] {
    auto* Table = dynamic_cast<TMoxAdoTable*>(FLink->DataSet());
    // The clone keeps the dataset's order, so row r is record number r + 1.
    if (Table && Table->Active() && Row != FModel->CurrentRow()) Table->SetRecNo(Row + 1);
  });
  ShowCurrentRow();
}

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
    if (Last < 0) Last = FModel->rowCount() - 1;
    FModel->Freeze(First, Last);
    FFrozen.store(true);
    return;
  }
  FFrozen.store(false);
  FModel->Thaw();
  if (FChangedWhileFrozen.exchange(false)) DataChanged();
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
  TDataSet* DataSet = FLink->DataSet();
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
