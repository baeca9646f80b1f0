// The merge sort both views use. Compare need not be consistent (the item
// comparison of the file list is not symmetric for folders and files): an element
// only moves ahead of one that precedes it when Compare(preceding, element) is
// positive, so equal and inconsistent pairs keep their order and nothing can
// run outside the range.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <class T, class Cmp>
void StableMergeSort(std::vector<T>& Items, Cmp Compare) {
  const size_t n = Items.size();
  if (n < 2) return;
  std::vector<T> buf(n);
  std::vector<T>* from = &Items;
  std::vector<T>* to = &buf;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (Compare((*from)[i], (*from)[j]) > 0)
          (*to)[k++] = std::move((*from)[j++]);
        else
          (*to)[k++] = std::move((*from)[i++]);
      }
      while (i < mid) (*to)[k++] = std::move((*from)[i++]);
      while (j < hi) (*to)[k++] = std::move((*from)[j++]);
    }
    std::swap(from, to);
  }
  if (from != &Items) Items.swap(*from);
}
