// The data grid: a table view of the rows of a dataset's recordset. The model
// reads rows through its own clone of the recordset, so painting and scrolling
// the grid never move the dataset's current row; clicking a row or moving to it
// with the keyboard makes it current. Enter posts a pending edit, Esc cancels it.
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
namespace Ado {
class Recordset;
}

class TDBGridModel : public QAbstractTableModel {
 public:
  struct TColumn {
    std::string FieldName;
    std::string Title;
    Qt::Alignment TitleAlignment;
    int Width;
  };

  explicit TDBGridModel(QObject* Parent = nullptr) : QAbstractTableModel(Parent) {}
  ~TDBGridModel() override;

  void SetTable(TMoxAdoTable* Table) { FTable = Table; }
  void AddColumn(TColumn Column) { FColumns.push_back(std::move(Column)); }
  const std::vector<TColumn>& Columns() const { return FColumns; }
  // Takes a new clone of the table's rows (after opening, posting, filtering).
  void Reload();
  // The row of the dataset's current record, -1 when there is none.
  int CurrentRow() const;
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

 private:
  TMoxAdoTable* FTable = nullptr;
  std::vector<TColumn> FColumns;
  std::shared_ptr<Ado::Recordset> FRows;
  int FRowCount = 0;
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
                 Qt::Alignment TitleAlignment, int Width);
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
  void DataChanged();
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
};
