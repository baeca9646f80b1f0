/*
 * Runs the real login dialog inside the blocking db.Open() and answers it from a timer. Open()
 * does not return while a window is modal, so a ModalScript must exist before the call: its timer
 * fires in the window's own event loop, finds the active modal window and hands it to the next
 * step. Login() and AcceptMessage() build those steps and note what the windows showed in vectors,
 * which the test checks once Open() is back.
 */
#include "db/connection/login/MoxAdoDBLoginUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

#include "../TestDb.h"
#include "TempDir.h"
#include "db/connection/MoxAdoDatabase.h"

namespace {

// QApplication keeps a reference to argc and uses argv, so both are static and live as long as the
// application, which is never deleted. Widgets need it, so both tests call this first.
QApplication& App() {
  static int argc = 1;
  static char name[] = "connection_login_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Answers the modal windows as they come up, one script step per window.
class ModalScript {
 public:
  using Step = std::function<void(QWidget* Modal)>;
  explicit ModalScript(std::vector<Step> Steps) : FSteps(std::move(Steps)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }
  size_t Done() const { return FNext; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // One window can stay up for several 10 ms ticks; skipping the one answered last keeps it from
    // using up further steps.
    if (!modal || modal == FLast || !modal->isVisible()) return;
    FLast = modal;
    // FNext moves on before the step runs. A window beyond the last step gets no answer, so a
    // script needs one step per expected window.
    if (FNext < FSteps.size()) FSteps[FNext++](modal);
  }
  std::vector<Step> FSteps;
  size_t FNext = 0;
  QPointer<QWidget> FLast;  // cleared when it goes, so a new window at its address is seen
  QTimer FTimer;
};

ModalScript::Step Login(const char* User, const char* Password, bool Ok,
                        std::vector<std::string>* Seen = nullptr) {
  return [=](QWidget* Modal) {
    auto* form = dynamic_cast<TMoxAdoDbLogin*>(Modal);
    ASSERT_NE(form, nullptr);
    if (Seen) {
      // Taken before the fields are overwritten, so it shows what the dialog was filled with.
      Seen->push_back(form->Username->text().toStdString() + "|" +
                      form->DatabaseName->text().toStdString() + "|" +
                      (form->DbPassword->isVisible() ? "db" : "nodb"));
    }
    form->Username->setText(User);
    form->Password->setText(Password);
    (Ok ? form->Button1 : form->Button2)->click();
  };
}

ModalScript::Step AcceptMessage(std::vector<std::string>* Texts) {
  return [=](QWidget* Modal) {
    auto* box = dynamic_cast<QMessageBox*>(Modal);
    ASSERT_NE(box, nullptr);
    Texts->push_back(box->text().toStdString());
    box->accept();
  };
}

}  // namespace

TEST(LoginDialog, LooksAsDescribed) {
  App();
  TMoxAdoDbLogin form;
  EXPECT_EQ(form.windowTitle(), "Database Login");
  EXPECT_EQ(form.size(), QSize(375, 180));
  EXPECT_EQ(form.Label1->text(), "Database ................:");
  EXPECT_EQ(form.Label2->text(), "&User Name .............:");
  EXPECT_EQ(form.Label3->text(), "&Password ...............:");
  EXPECT_EQ(form.Label4->text(), "&Database Password:");
  EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.DbPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.Button1->text(), "Ok");
  EXPECT_TRUE(form.Button1->isDefault());
  EXPECT_EQ(form.Button2->text(), "Cancel");
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  // Top to bottom inside the group box.
  EXPECT_LT(form.DatabaseName->y(), form.Username->y());
  EXPECT_LT(form.Username->y(), form.Password->y());
  EXPECT_LT(form.Password->y(), form.DbPassword->y());
  EXPECT_EQ(form.Username->parentWidget(), form.GroupBox1);
}

TEST(LoginDialog, AnsweredThroughTheConnection) {
  App();
  InstallMoxAdoDbLogin();
  TempDir dir;
  MakeDatabase(dir / "db.mdb");
  TMoxAdoDatabase db;
  db.SetConnectionString(JetString(dir / "db.mdb"));
  db.SetUserName("Admin");
  db.SetLoginPrompt(true);
  std::vector<std::string> seen, messages;
  // Four windows in turn: a refused login, its message, a cancelled login, and the warning that
  // follows.
  ModalScript script({Login("bob", "wrong", true, &seen), AcceptMessage(&messages),
                      Login("x", "y", false, &seen), AcceptMessage(&messages)});
  db.Open();
  EXPECT_EQ(script.Done(), 4u);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Admin|" + (dir / "db.mdb") + "|db");
  // The second dialog starts with the name typed into the first, not with Admin.
  EXPECT_EQ(seen[1], "bob|" + (dir / "db.mdb") + "|db");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0], "");
  EXPECT_EQ(messages[1],
            "If You not enter Username and Password You may not gain access to your data!");
  EXPECT_TRUE(db.Connected());  // the empty credentials of the cancelled login open this file
  db.Close();

  // The first script is still polling, but its four steps are used up, so this window is left to
  // the new one.
  ModalScript ok({Login("Admin", "", true)});
  db.Open();
  EXPECT_EQ(ok.Done(), 1u);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.UserName(), "Admin");
  SetDefaultMoxAdoLoginUi(nullptr);
}
