/*
 * Makes empty database-services objects for the components that own them, and supplies the rows of
 * available providers. A request for rows goes to the replaceable source if one is set, else to
 * the enumerator, and to the registry if that throws. Rows are built afresh on each request that
 * uses the default path.
 */
#include "db/connection/MoxAdoApi.h"

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Providers.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Stream.h"

std::shared_ptr<Ado::Connection> CoConnection::Create() {
  return std::make_shared<Ado::Connection>();
}

std::shared_ptr<Ado::Recordset> CoRecordset::Create() {
  return std::make_shared<Ado::Recordset>();
}

std::shared_ptr<Ado::Command> CoCommand::Create() {
  return std::make_shared<Ado::Command>();
}

std::shared_ptr<Ado::Parameter> CoParameter::Create() {
  return std::make_shared<Ado::Parameter>();
}

std::shared_ptr<Ado::Stream> CoStream::Create() {
  return std::make_shared<Ado::Stream>();
}

namespace {
// The function is created empty on first use, and empty means the default enumeration.
TMoxAdoProviderSource& ProviderSource() {
  static TMoxAdoProviderSource source;
  return source;
}
}  // namespace

std::vector<TMoxAdoProviderRow> EnumerateMoxAdoProviders() {
  std::vector<TMoxAdoProviderRow> rows;
  try {
    std::shared_ptr<Ado::Recordset> rs = Ado::EnumerateSources();
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (rs->Fields().Item("SOURCES_TYPE").Value().AsInteger() != 1) continue;
      std::string name = rs->Fields().Item("SOURCES_NAME").Value().AsString();
      rows.push_back({name, name, rs->Fields().Item("SOURCES_DESCRIPTION").Value().AsString()});
    }
    return rows;
  } catch (const std::exception&) {
    // Drops rows read before the failure, so that the registry pass below cannot list a provider
    // twice.
    rows.clear();
  }
  // Without the enumerator: the registry, data providers only.
  for (const Ado::ProviderInfo& p : Ado::RegisteredProviders())
    if (p.Type == 1 && p.Name != "MSPersist") rows.push_back({p.Name, p.Name, p.Description});
  return rows;
}

void SetMoxAdoProviderSource(TMoxAdoProviderSource Source) {
  ProviderSource() = std::move(Source);
}

std::vector<TMoxAdoProviderRow> MoxAdoProviderRows() {
  return ProviderSource() ? ProviderSource()() : EnumerateMoxAdoProviders();
}
