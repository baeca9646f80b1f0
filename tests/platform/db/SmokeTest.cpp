/*
 * Fills an in-memory data set with three rows and walks it to Eof, checking row order and count.
 */
#include <gtest/gtest.h>

#include "MemDataSet.h"

TEST(Smoke, OpensAndWalks) {
  TMemDataSet ds;
  ds.AddColumn({"ID", ftInteger});
  ds.AddColumn({"Name", ftString, 20});
  for (int i = 1; i <= 3; ++i) ds.AddRow({i, "n" + std::to_string(i)});
  ds.Open();
  int n = 0;
  while (!ds.Eof()) {
    ++n;
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), n);
    ds.Next();
  }
  EXPECT_EQ(n, 3);
}
