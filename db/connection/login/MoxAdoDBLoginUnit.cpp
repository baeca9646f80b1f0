/*
 * Shows the modal login dialog and carries its entries to and from a TMoxAdoLoginData. The
 * constructor lays out every widget at fixed coordinates, Execute fills a fresh dialog, runs it
 * and copies the entries back only on acceptance, and InstallMoxAdoDbLogin registers one shared
 * instance as the process default.
 */
#include "db/connection/login/MoxAdoDBLoginUnit.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

QFrame* MakeBevel(QWidget* Parent, const char* Name, int Top) {
  auto* f = new QFrame(Parent);
  f->setObjectName(Name);
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Sunken);
  // The right edge is 8 + 343 = 351, the same as that of the edits at 146 + 205.
  f->setGeometry(8, Top, 343, 2);
  return f;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Text, int Top) {
  auto* l = new QLabel(QString::fromUtf8(Text), Parent);
  l->setObjectName(Name);
  l->setGeometry(12, Top, 130, 21);
  return l;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name, int Top, bool Secret) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setGeometry(146, Top, 205, 21);
  if (Secret) e->setEchoMode(QLineEdit::Password);
  return e;
}

}  // namespace

TMoxAdoDbLogin::TMoxAdoDbLogin(QWidget* Parent) : QDialog(Parent) {
  setObjectName("MoxAdoDbLogin");
  setWindowTitle("Database Login");
  // A dialog border with only the system menu: no minimise, maximise or help.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // The size is fixed because the children have absolute positions and no layout would move them.
  setFixedSize(375, 180);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 4, 359, 136);
  Label1 = MakeLabel(GroupBox1, "Label1", "Database ................:", 12);
  DatabaseName = new QLabel(GroupBox1);
  DatabaseName->setObjectName("DatabaseName");
  DatabaseName->setGeometry(146, 12, 205, 21);
  Bevel1 = MakeBevel(GroupBox1, "Bevel1", 38);
  Label2 = MakeLabel(GroupBox1, "Label2", "&User Name .............:", 46);
  Username = MakeEdit(GroupBox1, "Username", 46, false);
  // The buddy makes the "&" letter of the label a shortcut that focuses this edit; without it
  // Alt+U would do nothing.
  Label2->setBuddy(Username);
  Label3 = MakeLabel(GroupBox1, "Label3", "&Password ...............:", 72);
  Password = MakeEdit(GroupBox1, "Password", 72, true);
  Label3->setBuddy(Password);
  Bevel2 = MakeBevel(GroupBox1, "Bevel2", 100);
  Label4 = MakeLabel(GroupBox1, "Label4", "&Database Password:", 108);
  DbPassword = MakeEdit(GroupBox1, "DbPassword", 108, true);
  Label4->setBuddy(DbPassword);

  Button1 = new QPushButton("Ok", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(206, 148, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(292, 148, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // Escape rejects the dialog, as the cancel button does.

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool TMoxAdoQtLoginUi::Execute(TMoxAdoLoginData& Data) {
  // The dialog lives on the stack, so it and its child widgets, passwords included, go when
  // Execute returns.
  TMoxAdoDbLogin form(QApplication::activeWindow());
  form.Username->setText(QString::fromStdString(Data.UserName));
  form.Password->clear();
  form.DbPassword->clear();
  form.DatabaseName->setText(QString::fromStdString(Data.DatabaseName));
  // Label and edit are hidden together; the group box keeps its height, so the space stays blank.
  form.Label4->setVisible(Data.ShowDbPassword);
  form.DbPassword->setVisible(Data.ShowDbPassword);
  form.Username->setFocus();
  // On cancel Data is left exactly as the caller passed it.
  if (form.exec() != QDialog::Accepted) return false;
  Data.UserName = form.Username->text().toStdString();
  Data.Password = form.Password->text().toStdString();
  // A hidden edit still holds the cleared text, so DbPassword comes back empty when it was not
  // asked for.
  Data.DbPassword = form.DbPassword->text().toStdString();
  return true;
}

void TMoxAdoQtLoginUi::ShowMessage(const std::string& Text) {
  QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(),
                  QString::fromStdString(Text), QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName("MoxAdoLoginMessage");
  box.exec();
}

void InstallMoxAdoDbLogin() {
  // Static because only its address is handed over: the object must live as long as logins can
  // happen. Calling this again installs the same object.
  static TMoxAdoQtLoginUi ui;
  SetDefaultMoxAdoLoginUi(&ui);
}
