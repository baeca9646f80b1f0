// Reads arbitrary bytes as a persisted recordset: the reader must either return a
// recordset or raise its error. What it returns is saved in both formats and read
// again, which must succeed and give the same binary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ado/Persistence.h"
#include "platform/ado/detail/PersistBinary.h"
#include "platform/ado/detail/PersistXml.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Ado::RecordsetData D;
  try {
    TStringStream In(std::string(reinterpret_cast<const char*>(Data), Size));
    D = Ado::StandardRecordsetPersistence().Load(In);
  } catch (const EOleException&) {
    return 0;
  }
  std::string Binary = Ado::SaveRecordsetBinary(D);
  if (Ado::SaveRecordsetBinary(Ado::LoadRecordsetBinary(Binary)) != Binary) std::abort();
  try {
    Ado::LoadRecordsetXml(Ado::SaveRecordsetXml(D));
  } catch (const EOleException&) {
    // Arrays cannot be written as XML; anything written must read back.
    bool HasArray = false;
    for (const auto& R : D.Rows)
      for (const auto* Vs : {&R.Values, &R.Original})
        for (const auto& V : *Vs) HasArray |= V.GetKind() == Ado::Variant::Kind::Array;
    if (!HasArray) std::abort();
  }
  return 0;
}
