// Fixture bytes for the archive benchmarks: deterministic, and compressible as
// source code is (runs of words with some noise, about 2:1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TSourceLike {
 public:
  explicit TSourceLike(uint32_t Seed) : FState(Seed * 2654435761u + 7) {}
  // Appends Count bytes, going on where the last call stopped.
  void Append(std::string& S, size_t Count) {
    static const char* words[] = {"int ", "return ", "static ", "void ", "const ", "std::string ",
                                  "if (", ") {\n",   "}\n",     "for (", "; ++i",  " = ",
                                  "0x",   "// ",     "Entry",   "Count", "Stream", "\n  "};
    const size_t end = S.size() + Count;
    S.reserve(end);
    while (S.size() < end) {
      FState = FState * 1103515245u + 12345u;
      if ((FState >> 28) < 3)
        S += char('!' + (FState >> 8) % 90);
      else
        S += words[(FState >> 16) % 18];
    }
    S.resize(end);
  }

 private:
  uint32_t FState;
};
