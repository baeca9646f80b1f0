// What the window keeps between runs: its geometry, the splitter between tree and
// list, the list's column widths and order, its view style and sort order, and
// the grid's column widths. Values that do not fit (another number of columns,
// an unknown style) are left at their defaults.
#include <QSplitter>
#include <QVariantList>

#include "app/DBGrid.h"
#include "app/Settings.h"
#include "app/Unit1.h"
#include "views/MoxZipListView.h"

namespace {

QVariantList IntList(const std::vector<int>& Values) {
  QVariantList List;
  for (int V : Values) List << V;
  return List;
}

// A missing key gives an invalid QVariant, whose toList() is empty, so callers get no values; an
// element that is not a number becomes 0.
std::vector<int> Ints(const QVariant& Value) {
  std::vector<int> Values;
  for (const QVariant& V : Value.toList()) Values.push_back(V.toInt());
  return Values;
}

}  // namespace

// Each key written here is read back under the same name in RestoreWindowState, so the two must
// change together.
void TForm1::SaveWindowState() {
  auto S = AppSettings();
  S->setValue("Window/Geometry", saveGeometry());
  S->setValue("Window/Splitter", Splitter1->saveState());
  std::vector<int> Widths;
  for (int i = 0; i < ListView1->Columns()->Count(); ++i)
    Widths.push_back(ListView1->Columns()->Items(i)->Width());
  S->setValue("List/ColumnWidths", IntList(Widths));
  S->setValue("List/ColumnOrder", IntList(ListView1->ColumnOrder()));
  // Stored as the enumerator's number, so renumbering TViewStyle would change what already saved
  // settings mean.
  S->setValue("List/ViewStyle", int(ListView1->ViewStyle()));
  S->setValue("List/SortColumn", ListView1->SortColumn());
  S->setValue("List/SortDirection", ListView1->SortDirection());
  std::vector<int> GridWidths;
  for (int i = 0; i < DBGrid1->Model()->columnCount(); ++i)
    GridWidths.push_back(DBGrid1->columnWidth(i));
  S->setValue("Grid/ColumnWidths", IntList(GridWidths));
}

// The columns of the list and the grid must exist before this runs, since saved widths are matched
// against the current column counts.
void TForm1::RestoreWindowState() {
  auto S = AppSettings();
  if (S->contains("Window/Geometry")) restoreGeometry(S->value("Window/Geometry").toByteArray());
  if (S->contains("Window/Splitter"))
    Splitter1->restoreState(S->value("Window/Splitter").toByteArray());
  const std::vector<int> Widths = Ints(S->value("List/ColumnWidths"));
  // Widths apply by column index and only if the counts agree: 4 saved widths for 5 columns are
  // all dropped. A width of 0 is skipped, so that column keeps its present width.
  if (static_cast<int>(Widths.size()) == ListView1->Columns()->Count())
    for (size_t i = 0; i < Widths.size(); ++i)
      if (Widths[i] > 0) ListView1->Columns()->Items(int(i))->SetWidth(Widths[i]);
  // With nothing saved this passes an empty list.
  ListView1->SetColumnOrder(Ints(S->value("List/ColumnOrder")));
  const int Style = S->value("List/ViewStyle", int(vsReport)).toInt();
  // The range is checked as an int before the cast, so a stray number never becomes a TViewStyle.
  if (Style >= vsIcon && Style <= vsReport) ListView1->SetViewStyle(TViewStyle(Style));
  // The default -1 fails the range test below, which leaves the list's sort order untouched when
  // none was saved.
  const int Column = S->value("List/SortColumn", -1).toInt();
  if (Column >= 0 && Column < ListView1->Columns()->Count())
    ListView1->SetSortOrder(Column, S->value("List/SortDirection", 0).toInt());
  const std::vector<int> GridWidths = Ints(S->value("Grid/ColumnWidths"));
  if (static_cast<int>(GridWidths.size()) == DBGrid1->Model()->columnCount())
    for (size_t i = 0; i < GridWidths.size(); ++i)
      if (GridWidths[i] > 0) DBGrid1->setColumnWidth(int(i), GridWidths[i]);
}
