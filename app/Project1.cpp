// The program: one main window over the database "db.mdb" beside the executable.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/Unit1.h"
#include "platform/rtl/AppException.h"
#include "platform/ui/QtUi.h"

namespace {

bool HasDisplay() {
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* V = std::getenv(Name);
    if (V && *V) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Project1 needs a graphical session: no DISPLAY or WAYLAND_DISPLAY is set.\n"
                 "To try it without one: xvfb-run %s\n",
                 argv[0]);
    return 1;
  }
  QApplication App(argc, argv);
  QApplication::setApplicationName("Project1");
  TQtUi Ui;
  // Failures no caller can take (a save while a component is destroyed) reach the
  // same error box as the handlers' errors.
  SetApplicationExceptionHandler([&Ui](const std::exception& E) { Ui.ShowError(E.what()); });
  TForm1 Form1(Ui);
  Ui.SetParent(&Form1);
  Form1.show();
  int Result = App.exec();
  SetApplicationExceptionHandler({});
  return Result;
}
