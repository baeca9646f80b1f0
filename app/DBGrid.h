// The data grid: a table view of the rows of a dataset. The model reads rows
// through a read-only dataset of its own over the same table, filter and order,
// so painting and scrolling the grid never move the dataset's current row;
// clicking a row or moving to it with the keyboard makes it current (found by its
// key). Enter posts a pending edit, Esc cancels it; an editable column's cell is
// edited in place and handed to OnCellEdited.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TDataSource;
class TGridLink;
class TMoxAdoTable;

class TDBGridModel : public QAbstractTableModel {
 public:
  struct TColumn {
    std::string FieldName;
    std::string Title;
    Qt::Alignment TitleAlignment;
    int Width;
    bool Editable = false;
  };
  // The field that tells rows apart; rows are found again by its value.
  static constexpr const char* KeyField = "ID";

  explicit TDBGridModel(QObject* Parent = nullptr);
  ~TDBGridModel() override;

  void SetTable(TMoxAdoTable* Table) { FTable = Table; }
  TMoxAdoTable* Table() const { return FTable; }
  void AddColumn(TColumn Column) { FColumns.push_back(std::move(Column)); }
  const std::vector<TColumn>& Columns() const { return FColumns; }
  // Reads the table's rows anew (after opening, filtering, inserting, deleting).
  void Reload();
  // Whether the rows read are still the table's rows (open, same filter, same
  // number), so that a post needs only the current row's cells (RowPosted).
  bool SameRows() const;
  // Takes the current row's cells from the dataset, which has just posted it;
  // they stand in for what was read of that row until the next Reload.
  void RowPosted();
  // The row of the dataset's current record, -1 when there is none. Looked up
  // when the current record changed (RowMoved), kept otherwise.
  int CurrentRow() const;
  void RowMoved();
  // The key value of a row; false when there is no such row.
  bool RowKey(int Row, int64_t& Key) const;
  // The text of a cell as the grid shows it.
  std::string CellText(int Row, int Column) const;
  // While frozen the model answers from the cells it has shown and never reads
  // the dataset, which another thread may be working with. Freeze reads the rows
  // given first, so that what is on screen can still be painted.
  void Freeze(int FirstRow, int LastRow);
  void Thaw();
  bool Frozen() const { return FFrozen; }

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  // Called with an accepted cell edit (row, column, text).
  std::function<void(int, int, const std::string&)> OnEdited;

 private:
  // The dataset's current key; false when it has no current row.
  bool CurrentKey(int64_t& Key) const;
  int FindRow(int64_t Key) const;
  void CloseRows();

  TMoxAdoTable* FTable = nullptr;
  std::vector<TColumn> FColumns;
  // The grid's own reading of the table; its current row is the grid's business.
  std::unique_ptr<TMoxAdoTable> FRows;
  int FRowCount = 0;
  std::string FRowsFilter;  // the filter the rows were read with (empty: none)
  std::map<int64_t, std::vector<std::string>> FPosted;  // by key: cells of posted rows
  mutable bool FCurrentKnown = false;
  mutable int FCurrentRow = -1;
  bool FFrozen = false;
  int FFrozenCurrentRow = -1;
  std::map<std::pair<int, int>, std::string> FFrozenCells;
};

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget* Parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  void AddColumn(const std::string& FieldName, const std::string& Title,
                 Qt::Alignment TitleAlignment, int Width, bool Editable = false);
  // Opens the editor of the current row's cell of FieldName (an editable column).
  void EditField(const std::string& FieldName);
  // An accepted edit of a cell: the row is made current first. Called once the
  // editor has closed, so the handler may post, which rereads the rows.
  std::function<void(const std::string& FieldName, const std::string& Text)> OnCellEdited;
  TDBGridModel* Model() const { return FModel; }
  // Runs the grid's own actions (moving, posting) so that their errors reach the
  // application's error box.
  void SetErrorHandler(std::function<void(const std::function<void()>&)> Handler) {
    FRun = std::move(Handler);
  }

  // Makes Row the dataset's current record, as a click does.
  void SelectRow(int Row);
  // While another thread works with the dataset the grid shows what it showed and
  // takes the dataset's notifications as a reason to read it again afterwards.
  void SetFrozen(bool Value);
  bool Frozen() const { return FFrozen.load(); }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  friend class TGridLink;
  // Reopened: the dataset was opened (or closed) again, so every row is read anew.
  void DataChanged(bool Reopened);
  void Scrolled();
  void ShowCurrentRow();
  void RowActivated(int Row);
  void Execute(const std::function<void()>& Action);

  std::unique_ptr<TGridLink> FLink;
  TDBGridModel* FModel;
  std::function<void(const std::function<void()>&)> FRun;
  bool FSyncing = false;
  std::atomic<bool> FFrozen{false};
  std::atomic<bool> FChangedWhileFrozen{false};
  std::atomic<bool> FOpenedWhileFrozen{false};
};
