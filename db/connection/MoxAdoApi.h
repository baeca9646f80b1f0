// Creation of the database-services objects the connection and dataset components
// own, and the provider rows the connection lists. The provider source can be
// replaced so that a program (or a test) can offer providers under other names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ado {
class Command;
class Connection;
class Parameter;
class Recordset;
class Stream;
}  // namespace Ado

struct CoConnection {
  static std::shared_ptr<Ado::Connection> Create();
};
struct CoRecordset {
  static std::shared_ptr<Ado::Recordset> Create();
};
struct CoCommand {
  static std::shared_ptr<Ado::Command> Create();
};
struct CoParameter {
  static std::shared_ptr<Ado::Parameter> Create();
};
struct CoStream {
  static std::shared_ptr<Ado::Stream> Create();
};

// One installed data provider: its name, its ProgID and its description.
struct TMoxAdoProviderRow {
  std::string Name;
  std::string ProgID;
  std::string Description;
};
using TMoxAdoProviderSource = std::function<std::vector<TMoxAdoProviderRow>()>;
// The data providers of the services' enumerator (sources of type 1), in its order;
// the registry of providers when the enumerator fails. The persistence provider is
// not among them.
std::vector<TMoxAdoProviderRow> EnumerateMoxAdoProviders();
// Replaces the source used by new connection components; an empty function
// restores EnumerateMoxAdoProviders.
void SetMoxAdoProviderSource(TMoxAdoProviderSource Source);
std::vector<TMoxAdoProviderRow> MoxAdoProviderRows();
