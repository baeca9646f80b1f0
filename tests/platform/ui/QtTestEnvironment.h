// One QApplication for a whole test program (gtest_main owns main, so it is made
// in a global environment). mox_test runs tests with QT_QPA_PLATFORM=offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int Argc = 1;
    static char Name[] = "mox_test";
    static char* Argv[] = {Name, nullptr};
    FApp = std::make_unique<QApplication>(Argc, Argv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};

inline ::testing::Environment* const gQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);
