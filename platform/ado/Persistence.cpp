// The registered handler of the persisted formats and format detection.
#include "platform/ado/Persistence.h"

#include "platform/ado/detail/PersistBinary.h"
#include "platform/ado/detail/PersistXml.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace Ado {

// Saves recordsets as XML or binary text and loads either back, choosing the reader by content and
// not by a file name. Each operation works on the whole content in memory between the stream and
// the format functions. The handler keeps no state of its own, and a static initialiser at the end
// registers it before use.
void RaisePersistError(const std::string& Detail) {
  throw EOleException("The persisted recordset is damaged or not a recordset file: " + Detail + ".",
                      E_FAIL_, "MSPersist");
}

PersistFormatEnum DetectPersistentFormat(std::string_view Head) {
  // The size test must come first: substr throws when its start lies past the end, as with a
  // 1-byte head.
  return Head.size() >= 5 && Head.substr(2, 3) == "TG!" ? adPersistADTG : adPersistXML;
}

PersistFormatEnum DetectPersistentFormat(TStream& Source) {
  int64_t At = Source.Position();
  char Head[5];
  int64_t N = Source.Read(Head, sizeof Head);
  Source.SetPosition(At);
  // A failed or empty read becomes an empty head, which counts as XML.
  return DetectPersistentFormat(std::string_view(Head, N > 0 ? static_cast<size_t>(N) : 0));
}

void StandardRecordsetPersistence::Save(const RecordsetData& Data, PersistFormatEnum Format,
                                        TStream& Destination) {
  if (Format != adPersistXML && Format != adPersistADTG)
    throw EOleException("Unknown persisted recordset format " + std::to_string(Format) + ".",
                        adErrInvalidArgument, "MSPersist");
  // The bytes are complete before the first write, so an error while formatting leaves Destination
  // untouched.
  std::string Bytes = Format == adPersistXML ? SaveRecordsetXml(Data) : SaveRecordsetBinary(Data);
  Destination.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

RecordsetData StandardRecordsetPersistence::Load(TStream& Source) {
  std::string Content = Source.ReadAll();
  // Without this check empty content would go to the XML reader.
  if (Content.empty()) RaisePersistError("the file is empty");
  return DetectPersistentFormat(Content) == adPersistADTG ? LoadRecordsetBinary(Content)
                                                          : LoadRecordsetXml(Content);
}

RecordsetData StandardRecordsetPersistence::LoadToOpen(TStream& Source) {
  std::string Content = Source.ReadAll();
  if (Content.empty()) RaisePersistError("the file is empty");
  return DetectPersistentFormat(Content) == adPersistADTG ? LoadRecordsetBinary(Content, true)
                                                          : LoadRecordsetXml(Content, true);
}

// Nulls between values stay, as positions matter: {5, Null, 7, Null, Null} shrinks to three
// values, and an all-null row to none.
void LeaveOutTrailingNulls(RowData& R) {
  size_t N = R.Values.size();
  while (N > 0 && R.Values[N - 1].IsNull()) --N;
  R.Values.resize(N);
  R.Values.shrink_to_fit();
}

void InstallRecordsetPersistence() {
  if (!RegisteredRecordsetPersistence())
    RegisterRecordsetPersistence(std::make_shared<StandardRecordsetPersistence>());
}

namespace {
[[maybe_unused]] const bool kInstalled = (InstallRecordsetPersistence(), true);
}  // namespace

}  // namespace Ado
