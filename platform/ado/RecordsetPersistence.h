// The seam for persisted recordsets: a writer/reader of file formats is registered
// once; Recordset::Save and opening with adCmdFile (or the provider "MSPersist") go
// through it. Without one, both raise adErrFeatureNotAvailable.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/RecordsetData.h"

class TStream;

namespace Ado {

class RecordsetPersistence {
 public:
  virtual ~RecordsetPersistence() = default;
  // Writes Data in Format to Destination from its current position.
  virtual void Save(const RecordsetData& Data, PersistFormatEnum Format, TStream& Destination) = 0;
  // Reads a persisted recordset from Source (either format: the reader tells them
  // apart); raises an Exception with a clear message for damaged content.
  virtual RecordsetData Load(TStream& Source) = 0;
  // As Load, for a recordset that opens the file: rows may leave out their trailing
  // NULLs (RecordsetData::TrailingNullsLeftOut), so that reading a file of many
  // empty rows costs memory for their values, not for their columns.
  virtual RecordsetData LoadToOpen(TStream& Source) { return Load(Source); }
};

// Replaces the registered handler (nullptr removes it).
void RegisterRecordsetPersistence(std::shared_ptr<RecordsetPersistence> Handler);
std::shared_ptr<RecordsetPersistence> RegisteredRecordsetPersistence();

}  // namespace Ado
