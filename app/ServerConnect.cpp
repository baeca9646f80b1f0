/*
 * Turns a server address into a connection string, reads such strings back, and asks the user for
 * the address. AskServer copies the caller's address into a modal dialog and takes the fields back
 * only on OK. Neither step checks for empty fields, so an accepted address can still lack a host,
 * database or user.
 */
#include "app/ServerConnect.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "db/connection/MoxAdoUtils.h"
#include "platform/ui/QtText.h"

std::string ServerConnectionString(const TServerAddress& Address) {
  std::string Source = Address.Host;
  // Host and port become one value before quoting: "db1" and 5432 give "db1:5432". A port of 0 or
  // less is left out.
  if (Address.Port > 0) Source += ":" + std::to_string(Address.Port);
  return "Provider=PostgreSQL;Data Source=" + QuoteConnectionValue(Source) +
         ";Initial Catalog=" + QuoteConnectionValue(Address.Database) +
         ";User ID=" + QuoteConnectionValue(Address.User) + ";Persist Security Info=False";
}

bool IsConnectionString(const std::string& Text) {
  TStringList Items;
  ParseConnectionString(Text, Items);
  // Index 0 is a match too; only the presence of the name counts, not which provider it names.
  return Items.IndexOfName("Provider") >= 0;
}

std::string ServerDisplayName(const std::string& ConnectionString) {
  TStringList Items;
  ParseConnectionString(ConnectionString, Items);
  const std::string Database = Items.Values("Initial Catalog");
  const std::string Host = Items.Values("Data Source");
  // The data source still carries its port, as in "sales on db1:5432"; without one the database
  // name stands alone.
  return Database + (Host.empty() ? std::string() : " on " + Host);
}

TServerConnectDialog::TServerConnectDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ServerConnectDialog");
  setWindowTitle("Connect to a server");
  auto* Form = new QFormLayout;
  HostEdit = new QLineEdit(this);
  HostEdit->setObjectName("HostEdit");
  HostEdit->setPlaceholderText("host name, address or socket folder");
  PortEdit = new QSpinBox(this);
  PortEdit->setObjectName("PortEdit");
  // The range must come before the value, since a spin box starts with 0 to 99 and would cut 5432
  // down to 99. It also turns a port of 0 given to SetAddress into 1.
  PortEdit->setRange(1, 65535);
  PortEdit->setValue(5432);
  DatabaseEdit = new QLineEdit(this);
  DatabaseEdit->setObjectName("DatabaseEdit");
  UserEdit = new QLineEdit(this);
  UserEdit->setObjectName("UserEdit");
  Form->addRow("&Server:", HostEdit);
  Form->addRow("&Port:", PortEdit);
  Form->addRow("&Database:", DatabaseEdit);
  Form->addRow("&User:", UserEdit);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QObject::connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(Buttons);
}

void TServerConnectDialog::SetAddress(const TServerAddress& Address) {
  HostEdit->setText(ToQString(Address.Host));
  PortEdit->setValue(Address.Port);
  DatabaseEdit->setText(ToQString(Address.Database));
  UserEdit->setText(ToQString(Address.User));
}

TServerAddress TServerConnectDialog::Address() const {
  TServerAddress A;
  A.Host = FromQString(HostEdit->text().trimmed());
  A.Port = PortEdit->value();
  A.Database = FromQString(DatabaseEdit->text().trimmed());
  A.User = FromQString(UserEdit->text().trimmed());
  return A;
}

bool TQtServerConnectUi::AskServer(TServerAddress& Address) {
  TServerConnectDialog Dialog(FParent);
  Dialog.SetAddress(Address);
  // Cancelling leaves the caller's Address as it was.
  if (Dialog.exec() != QDialog::Accepted) return false;
  Address = Dialog.Address();
  return true;
}
