// Connecting the window to a database on a PostgreSQL server: the server's
// address (host or socket folder, port, database, user) asked in a small dialog,
// the connection string made of it, and then the connection's login dialog for
// the password. No password is kept in the connection string.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QSpinBox;

struct TServerAddress {
  std::string Host;  // a host name or address, or the folder of the server's socket
  int Port = 5432;
  std::string Database;
  std::string User;
};

// "Provider=PostgreSQL;Data Source=HOST:PORT;Initial Catalog=DB;User ID=USER;
// Persist Security Info=False", each value quoted as it needs.
std::string ServerConnectionString(const TServerAddress& Address);

// True when Text is a connection string (it names a Provider), not a file name.
bool IsConnectionString(const std::string& Text);
// "DATABASE on HOST" for a server's connection string, for the window's title.
std::string ServerDisplayName(const std::string& ConnectionString);

// Asks for the server's address; false when the user cancelled.
class TServerConnectUi {
 public:
  virtual ~TServerConnectUi() = default;
  virtual bool AskServer(TServerAddress& Address) = 0;
};

// "Connect to a server": the address fields, OK and Cancel.
class TServerConnectDialog : public QDialog {
 public:
  explicit TServerConnectDialog(QWidget* Parent = nullptr);
  void SetAddress(const TServerAddress& Address);
  TServerAddress Address() const;

  QLineEdit* HostEdit;
  QSpinBox* PortEdit;
  QLineEdit* DatabaseEdit;
  QLineEdit* UserEdit;
};

class TQtServerConnectUi : public TServerConnectUi {
 public:
  explicit TQtServerConnectUi(QWidget* Parent) : FParent(Parent) {}
  bool AskServer(TServerAddress& Address) override;

 private:
  QWidget* FParent;
};
