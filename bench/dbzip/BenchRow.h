// What the row benchmarks share: the archive component bound to a database's
// Table1 as the window binds it (as the row tests bind it), and the median of
// several timings.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/dbzip/BoundTable.h"

// The component as the row tests bind it.
using TBound = TBoundTable;

// Median of Runs timings of F, in seconds.
template <class Fn>
double MedianOf(int Runs, Fn&& F) {
  std::vector<double> Times;
  for (int I = 0; I < Runs; ++I) {
    auto T0 = std::chrono::steady_clock::now();
    F();
    Times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count());
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}
