// Creation of the catalog objects the connection component owns.
#pragma once

#include <memory>

namespace Ado {
class Catalog;
class Column;
class Index;
class Key;
class Table;
}  // namespace Ado

struct CoCatalog {
  static std::unique_ptr<Ado::Catalog> Create();
};
struct CoTable {
  static std::shared_ptr<Ado::Table> Create();
};
struct CoColumn {
  static std::shared_ptr<Ado::Column> Create();
};
struct CoIndex {
  static std::shared_ptr<Ado::Index> Create();
};
struct CoKey {
  static std::shared_ptr<Ado::Key> Create();
};
