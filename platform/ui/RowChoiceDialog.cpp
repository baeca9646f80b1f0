// The list TQtUi::ChooseRows shows: a table of the rows, several selectable, the
// confirming button enabled while a row is chosen, Cancel, and Escape closing it.
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "platform/ui/QtText.h"
#include "platform/ui/QtUi.h"

// Fills the table, runs the dialog, then maps the selected items back to indexes into
// Request.Rows. Chosen is emptied first, so it holds nothing after a cancel.
bool TQtUi::ChooseRows(const TRowChoiceRequest& Request, std::vector<int>& Chosen) {
  Chosen.clear();
  QDialog Dialog(FParent);
  Dialog.setObjectName("RowChoiceDialog");
  Dialog.setWindowTitle(ToQString(Request.Title));
  // The widgets belong to Dialog, which lives on the stack, so they go when the function returns.
  auto* Layout = new QVBoxLayout(&Dialog);
  if (!Request.Text.empty()) {
    auto* Text = new QLabel(ToQString(Request.Text), &Dialog);
    Text->setWordWrap(true);
    Layout->addWidget(Text);
  }
  auto* List = new QTreeWidget(&Dialog);
  List->setObjectName("RowChoiceList");
  List->setRootIsDecorated(false);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setAllColumnsShowFocus(true);
  QStringList Heads;
  for (const std::string& C : Request.Columns) Heads << ToQString(C);
  List->setHeaderLabels(Heads);
  for (size_t R = 0; R < Request.Rows.size(); ++R) {
    auto* Item = new QTreeWidgetItem(List);
    for (size_t C = 0; C < Request.Rows[R].size(); ++C)
      Item->setText(int(C), ToQString(Request.Rows[R][C]));
    // The item carries its row number, so the answer does not depend on the item's text or place.
    Item->setData(0, Qt::UserRole, int(R));
  }
  // Done after the rows are in, as the widths are measured from their contents.
  for (int C = 0; C < List->columnCount(); ++C) List->resizeColumnToContents(C);
  Layout->addWidget(List);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &Dialog);
  QPushButton* Confirm =
      Buttons->addButton(ToQString(Request.Confirm.empty() ? std::string("OK") : Request.Confirm),
                         QDialogButtonBox::AcceptRole);
  // Nothing is selected yet; the handler below takes over at the first change.
  Confirm->setEnabled(false);
  QObject::connect(List, &QTreeWidget::itemSelectionChanged, &Dialog,
                   [List, Confirm] { Confirm->setEnabled(!List->selectedItems().isEmpty()); });
  QObject::connect(List, &QTreeWidget::itemDoubleClicked, &Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  Layout->addWidget(Buttons);
  Dialog.resize(std::max(Dialog.sizeHint().width(), 640), 360);
  if (Dialog.exec() != QDialog::Accepted) return false;
  for (QTreeWidgetItem* Item : List->selectedItems())
    Chosen.push_back(Item->data(0, Qt::UserRole).toInt());
  // selectedItems promises no order; rows 4 and 1 come back as 1, 4.
  std::sort(Chosen.begin(), Chosen.end());
  // A double click accepts without passing the button, so an empty selection is ruled out here as
  // well.
  return !Chosen.empty();
}
