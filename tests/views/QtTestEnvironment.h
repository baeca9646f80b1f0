// The one QApplication of the view tests, created before the first test and
// destroyed after the last (the program's main comes from GoogleTest).
#pragma once

#include <gtest/gtest.h>
#include <QApplication>

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "views_test";
    static char* argv[] = {name, nullptr};
    FApp = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete FApp;
    FApp = nullptr;
  }

 private:
  QApplication* FApp = nullptr;
};
