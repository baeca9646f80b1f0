// The program: one main window over a database of archives.
//   moxdbzip [DATABASE]
// opens DATABASE; without it the database used last, else "db.mdb" beside the
// program, else "db.mdb" in the user's data folder (made there when missing).
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/Unit1.h"
#include "platform/rtl/AppException.h"
#include "platform/ui/QtText.h"
#include "platform/ui/QtUi.h"

#ifndef MOX_VERSION
#define MOX_VERSION "0"
#endif

namespace {

bool HasDisplay() {
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* V = std::getenv(Name);
    if (V && *V) return true;
  }
  return false;
}

bool AskedForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string A = argv[i];
    if (A == "--") break;
    if (A == "-h" || A == "--help" || A == "-v" || A == "--version") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version need no display; the parser below prints them.
  if (!HasDisplay() && !AskedForHelpOrVersion(argc, argv)) {
    std::fprintf(stderr,
                 "moxdbzip needs a graphical session: no DISPLAY or WAYLAND_DISPLAY is set.\n"
                 "To try it without one: xvfb-run %s\n",
                 argv[0]);
    return 1;
  }
  if (!HasDisplay()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication App(argc, argv);
  QApplication::setApplicationName("moxdbzip");
  QApplication::setApplicationVersion(MOX_VERSION);
  // The desktop entry and icon installed with the program.
  QGuiApplication::setDesktopFileName("moxdbzip");
  QApplication::setWindowIcon(QIcon::fromTheme("moxdbzip"));

  QCommandLineParser Parser;
  Parser.setApplicationDescription(
      "Keeps folder trees as ZIP archives in the rows of a database table.");
  Parser.addHelpOption();
  Parser.addVersionOption();
  Parser.addPositionalArgument("database",
                               "The database to open (default: the one used last, else db.mdb "
                               "beside the program, else db.mdb in the user's data folder).",
                               "[DATABASE]");
  Parser.process(App);
  if (Parser.positionalArguments().size() > 1) {
    std::fprintf(stderr, "moxdbzip: one database at a time\n%s",
                 Parser.helpText().toLocal8Bit().constData());
    return 2;
  }
  const std::string Database = Parser.positionalArguments().isEmpty()
                                   ? std::string()
                                   : FromQString(Parser.positionalArguments().front());

  TQtUi Ui;
  Ui.SetErrorCaption("MoxDbZip");
  // Failures no caller can take (a save while a component is destroyed) reach the
  // same error box as the handlers' errors.
  SetApplicationExceptionHandler([&Ui](const std::exception& E) { Ui.ShowError(E.what()); });
  TForm1 Form1(Ui, Database);
  Ui.SetParent(&Form1);
  Form1.show();
  int Result = App.exec();
  SetApplicationExceptionHandler({});
  return Result;
}
