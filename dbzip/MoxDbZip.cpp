// TMoxDbZip: the archive of the current row, loaded through the dataset's BLOB
// stream and written back with Edit, LoadFromStream and (with AutoPost) Post.
// Data-link notifications re-enter the component from inside its own write-back;
// InFieldRead and InFieldWrite keep those from reloading or closing the archive.
#include "dbzip/MoxDbZip.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Sets a flag for a scope and restores its earlier value, also on error.
class TFlagGuard {
 public:
  TFlagGuard(bool& Flag, bool Value) : FFlag(Flag), FOld(Flag) { FFlag = Value; }
  ~TFlagGuard() { FFlag = FOld; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

bool IsEditing(const TDataSet* DataSet) {
  return DataSet->State() == dsEdit || DataSet->State() == dsInsert;
}

}  // namespace

TMoxDbZip::TMoxDbZip(TComponent* AOwner)
    : TMoxZip(AOwner), FDataLink(std::make_unique<TFieldDataLink>()) {
  FDataLink->SetControl(this);
  FDataLink->OnDataChange = [this](TObject* Sender) { FieldDataChanged(Sender); };
  FDataLink->OnEditingChange = [this](TObject* Sender) { FieldEditingChanged(Sender); };
  FDataLink->OnActiveChange = [this](TObject* Sender) { FieldActiveChanged(Sender); };
}

TMoxDbZip::~TMoxDbZip() {
  // Leave the data source while the component is whole: detaching notifies.
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnEditingChange = nullptr;
  FDataLink->OnActiveChange = nullptr;
  FDataLink->SetDataSource(nullptr);
}

std::string TMoxDbZip::DataField() const {
  return FDataLink->FieldName();
}

void TMoxDbZip::SetDataField(const std::string& Value) {
  FDataLink->SetFieldName(Value);
}

TDataSource* TMoxDbZip::DataSource() const {
  return FDataLink->DataSource();
}

void TMoxDbZip::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
}

void TMoxDbZip::Loaded() {
  TFlagGuard Guard(FInLoaded, true);
  TMoxZip::Loaded();
}

TDataSet* TMoxDbZip::LinkDataSet() const {
  TDataSource* Source = FDataLink->DataSource();
  return Source ? Source->DataSet() : nullptr;
}

bool TMoxDbZip::LinkUsable() const {
  return FDataLink && FDataLink->DataSource() && FDataLink->Active() &&
         !FDataLink->FieldName().empty() && FDataLink->Field() && LinkDataSet();
}

bool TMoxDbZip::IsSourceRow() const {
  TDataSet* DataSet = LinkDataSet();
  if (!DataSet || FSourceRow.empty() || !DataSet->BookmarkAvailable()) return false;
  return DataSet->CompareBookmarks(DataSet->Bookmark(), FSourceRow) == 0;
}

void TMoxDbZip::FieldDataChanged(TObject*) {
  if (FInFieldRead) return;
  if (!LinkUsable()) {
    // The dataset closed or the field went away: the archive of a row that is no
    // longer there must not be written anywhere.
    if (FRowStream && !FInFieldWrite) Close();
    return;
  }
  if (LinkDataSet()->State() != dsBrowse) return;
  TFlagGuard Reading(FInFieldRead, true);
  try {
    // The component's own write-back (the post) leaves the archive stream as it
    // is, so the entries, and any entry an add returned, stay as they are.
    if (FInFieldWrite) return;
    // Right after an add or removal the field already holds this archive, but
    // only while the row is still the one it came from.
    if (!((FLastChange == zcAdded || FLastChange == zcRemoved) && IsSourceRow())) LoadField();
    FLastChange = -1;
  } catch (const Exception&) {
    // A row that cannot be loaded leaves the component closed.
  }
}

void TMoxDbZip::FieldEditingChanged(TObject*) {
  if (!LinkUsable() || FInFieldWrite) return;
  if (LinkDataSet()->State() != dsBrowse) Close();
}

void TMoxDbZip::FieldActiveChanged(TObject*) {
  if (FRowStream && !FInFieldWrite && !LinkUsable()) Close();
}

void TMoxDbZip::LoadField() {
  // Errors of OnZipChange handlers are held back until the row is loaded: a
  // failing view must neither keep the previous row's archive open nor leave the
  // ownership of the new stream unsettled.
  std::exception_ptr HandlerError;
  {
    TFlagGuard Deferring(FDeferHandlerErrors, true);
    FHandlerError = nullptr;
    try {
      LoadRow();
    } catch (...) {
      FHandlerError = nullptr;
      throw;
    }
    HandlerError = std::exchange(FHandlerError, nullptr);
  }
  if (HandlerError) std::rethrow_exception(HandlerError);
}

namespace {

// Archives from this size on are copied into a temporary file rather than memory:
// during a write-back the field, the provider and the database engine each hold
// the archive once more.
constexpr int64_t FileCopyThreshold = 8 << 20;

// A copy of Blob in a temporary file that has no name left (it goes when the
// stream is freed), or none when no such file can be made.
std::unique_ptr<TStream> FileCopy(TStream& Blob) {
  std::string Name = CreateTempFile({}, "moxdbzip");
  if (Name.empty()) return nullptr;
  std::unique_ptr<TFileStream> File;
  try {
    File = std::make_unique<TFileStream>(Name, fmOpenReadWrite);
  } catch (const Exception&) {
    DeleteFile(Name);
    return nullptr;
  }
  DeleteFile(Name);
  try {
    File->CopyFrom(Blob, 0);
  } catch (const Exception&) {
    return nullptr;  // no room: the copy is made in memory instead
  }
  return File;
}

std::unique_ptr<TStream> MemoryCopy(TStream& Blob, int64_t Size) {
  auto Copy = std::make_unique<TMemoryStream>();
  // Room for a few adds before the copy has to grow (and be copied) again.
  Copy->SetSize(Size + std::min<int64_t>(Size / 16, 1 << 20) + 4096);
  Copy->LoadFromStream(Blob);
  return Copy;
}

}  // namespace

void TMoxDbZip::LoadRow() {
  Close();
  TDataSet* DataSet = LinkDataSet();
  TField* Field = FDataLink->Field();
  FSourceRow = DataSet->BookmarkAvailable() ? DataSet->Bookmark() : TBookmark();
  if (Field->IsNull()) return;
  std::unique_ptr<TStream> Copy;
  {
    std::unique_ptr<TStream> Blob(DataSet->CreateBlobStream(Field, bmRead));
    const int64_t Size = Blob->Size();
    if (Size <= 0) return;
    if (Size >= FileCopyThreshold) Copy = FileCopy(*Blob);
    if (!Copy) Copy = MemoryCopy(*Blob, Size);
  }
  Copy->Seek(0, soBeginning);
  OpenRowStream(Copy.release());
}

void TMoxDbZip::OpenRowStream(TStream* Stream) {
  // The engine frees a stream that holds no archive and keeps one that does as
  // external; the component takes the latter over.
  try {
    Open(Stream);
  } catch (...) {
    if (ArchiveStream() == Stream) FRowStream.reset(Stream);
    throw;
  }
  if (ArchiveStream() == Stream) FRowStream.reset(Stream);
}

void TMoxDbZip::DoZipChange(TObject* Sender, int ChangeType) {
  FLastChange = ChangeType;
  if (ChangeType <= zcLoaded) {
    if (ChangeType == zcClosed && FRowStream && ArchiveStream() != FRowStream.get())
      FRowStream.reset();
    if (!FDeferHandlerErrors) {
      TMoxZip::DoZipChange(Sender, ChangeType);
      return;
    }
    try {
      TMoxZip::DoZipChange(Sender, ChangeType);
    } catch (const Exception&) {
      if (!FHandlerError) FHandlerError = std::current_exception();
    }
    return;
  }
  // The write-back runs even when a handler fails; its own failure wins.
  std::exception_ptr HandlerError;
  {
    TFlagGuard Writing(FInFieldWrite, true);
    try {
      TMoxZip::DoZipChange(Sender, ChangeType);
    } catch (...) {
      HandlerError = std::current_exception();
    }
  }
  SaveToField();
  if (HandlerError) std::rethrow_exception(HandlerError);
}

void TMoxDbZip::SaveToField() {
  if (FInLoaded || IsLoading() || FInFieldRead || FInFieldWrite) return;
  // Only the archive loaded from the row goes back into it; an archive opened
  // by file name stays a plain archive on that file.
  if (!LinkUsable() || !FRowStream || ArchiveStream() != FRowStream.get()) return;
  TDataSet* DataSet = LinkDataSet();
  const bool EditIsOurs = DataSet->State() == dsBrowse;
  TFlagGuard Writing(FInFieldWrite, true);
  try {
    FDataLink->Edit();
    if (!IsEditing(DataSet))
      throw EDatabaseError(
          Format("Cannot store the archive in field '%s': the dataset is not in edit mode",
                 {DataField()}));
    auto* Field = dynamic_cast<TBlobField*>(FDataLink->Field());
    if (!Field) throw EDatabaseError(Format("Field '%s' is not a BLOB field", {DataField()}));
    StoreArchive(*DataSet, *Field);
    FDataLink->Modified();
    if (FAutoPost) DataSet->Post();
  } catch (...) {
    RecoverFromFailedSave(EditIsOurs);
    throw;
  }
}

void TMoxDbZip::StoreArchive(TDataSet& DataSet, TBlobField& Field) {
  // What the field's LoadFromStream does, in one write: copied in pieces, the
  // field's stream would grow its buffer by doubling and hold up to twice the
  // archive while the row holds it once more.
  std::string FileBytes;
  const void* Bytes;
  int64_t Size = FRowStream->Size();
  if (auto* Memory = dynamic_cast<TMemoryStream*>(FRowStream.get())) {
    Bytes = Memory->Memory();
  } else {
    FRowStream->Seek(0, soBeginning);
    FileBytes.resize(size_t(Size));
    FRowStream->ReadBuffer(FileBytes.data(), Size);
    Bytes = FileBytes.data();
  }
  {
    std::unique_ptr<TStream> Blob(DataSet.CreateBlobStream(&Field, bmWrite));
    Blob->WriteBuffer(Bytes, Size);
  }
  Field.SetModified(true);
}

void TMoxDbZip::RecoverFromFailedSave(bool EditIsOurs) {
  // The views must not keep showing an archive the database does not hold:
  // drop the edit this write-back began and show the row as stored.
  TDataSet* DataSet = LinkDataSet();
  try {
    if (EditIsOurs && DataSet && IsEditing(DataSet)) DataSet->Cancel();
  } catch (const Exception&) {
  }
  FInFieldWrite = false;
  FLastChange = -1;
  TFlagGuard Reading(FInFieldRead, true);
  try {
    if (LinkUsable() && DataSet->State() == dsBrowse)
      LoadField();
    else
      Close();
  } catch (const Exception&) {
  }
}
