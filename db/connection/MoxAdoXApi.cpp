/*
 * Makes new, empty catalog objects on request: the catalog has a single owner, while tables,
 * columns, indexes and keys come as shared pointers.
 */
#include "db/connection/MoxAdoXApi.h"

#include "platform/ado/Catalog.h"

std::unique_ptr<Ado::Catalog> CoCatalog::Create() {
  return std::make_unique<Ado::Catalog>();
}

std::shared_ptr<Ado::Table> CoTable::Create() {
  return std::make_shared<Ado::Table>();
}

std::shared_ptr<Ado::Column> CoColumn::Create() {
  return std::make_shared<Ado::Column>();
}

std::shared_ptr<Ado::Index> CoIndex::Create() {
  return std::make_shared<Ado::Index>();
}

std::shared_ptr<Ado::Key> CoKey::Create() {
  return std::make_shared<Ado::Key>();
}
