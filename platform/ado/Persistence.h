// The two persisted recordset formats behind the RecordsetPersistence seam: the
// handler that writes either and reads both, format detection by content, and the
// error every reader raises for content it cannot take.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/RecordsetPersistence.h"

class TStream;

namespace Ado {

// Writes adPersistXML (PersistXml.h) or adPersistADTG (PersistBinary.h); reads
// whichever the content is.
class StandardRecordsetPersistence : public RecordsetPersistence {
 public:
  void Save(const RecordsetData& Data, PersistFormatEnum Format, TStream& Destination) override;
  RecordsetData Load(TStream& Source) override;
  RecordsetData LoadToOpen(TStream& Source) override;
};

// Registers StandardRecordsetPersistence unless a handler is registered already.
// The library is static, so a program that persists recordsets calls this once
// (linking this file also registers it at start-up).
void InstallRecordsetPersistence();

// The format of persisted content from its first bytes: adPersistADTG when at least
// 5 bytes are there and bytes 2..4 are "TG!", otherwise adPersistXML.
PersistFormatEnum DetectPersistentFormat(std::string_view Head);
// The same for the stream's content from its current position, which is kept.
PersistFormatEnum DetectPersistentFormat(TStream& Source);

// Raises EOleException (E_FAIL_, source "MSPersist") "The persisted recordset is
// damaged or not a recordset file: <Detail>."
[[noreturn]] void RaisePersistError(const std::string& Detail);

}  // namespace Ado
