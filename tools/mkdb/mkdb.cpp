// mkdb FILE: creates the program's starting database FILE unless it exists.
#include <cstdio>
#include <exception>

#include "tools/mkdb/MakeDatabase.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdb FILE\n");
    return 2;
  }
  try {
    if (MakeDatabaseIfMissing(argv[1])) std::printf("Created %s\n", argv[1]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "mkdb: %s\n", E.what());
    return 1;
  }
  return 0;
}
