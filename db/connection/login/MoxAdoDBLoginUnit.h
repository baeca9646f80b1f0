// TMoxAdoDbLogin: the "Database Login" dialog that asks for a user name, a password
// and, for file databases that have one, the database password. InstallMoxAdoDbLogin
// makes it the login interface of every connection component of the process.
#pragma once

#include <QDialog>

#include "db/connection/MoxAdoLoginUi.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TMoxAdoDbLogin : public QDialog {
 public:
  explicit TMoxAdoDbLogin(QWidget* Parent = nullptr);

  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* DatabaseName;
  QFrame* Bevel1;
  QLabel* Label2;
  QLineEdit* Username;
  QLabel* Label3;
  QLineEdit* Password;
  QFrame* Bevel2;
  QLabel* Label4;
  QLineEdit* DbPassword;
  QPushButton* Button1;
  QPushButton* Button2;

  void Button1Click() { done(QDialog::Accepted); }
  void Button2Click() { done(QDialog::Rejected); }
};

// The login interface over TMoxAdoDbLogin and a message box.
class TMoxAdoQtLoginUi : public TMoxAdoLoginUi {
 public:
  bool Execute(TMoxAdoLoginData& Data) override;
  void ShowMessage(const std::string& Text) override;
};

// Installs one TMoxAdoQtLoginUi as the process default (needs a QApplication).
void InstallMoxAdoDbLogin();
