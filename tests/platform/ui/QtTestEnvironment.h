// One QApplication for a whole test program (gtest_main owns main, so it is made
// in a global environment). mox_test runs tests with QT_QPA_PLATFORM=offscreen.
// Settings and data folders point into a scratch folder of the program's own, so
// that no test reads or writes the user's settings, and tests running side by
// side do not share theirs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "TempDir.h"

class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    FXdg = std::make_unique<TempDir>();
    setenv("XDG_CONFIG_HOME", (*FXdg / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (*FXdg / "data").c_str(), 1);
    static int Argc = 1;
    static char Name[] = "mox_test";
    static char* Argv[] = {Name, nullptr};
    FApp = std::make_unique<QApplication>(Argc, Argv);
  }
  void TearDown() override {
    FApp.reset();
    FXdg.reset();
  }

 private:
  std::unique_ptr<TempDir> FXdg;
  std::unique_ptr<QApplication> FApp;
};

inline ::testing::Environment* const gQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);
