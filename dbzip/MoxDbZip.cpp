// TMoxDbZip: the archive of the current row, loaded through the dataset's BLOB
// stream and written back with Edit, LoadFromStream and (with AutoPost) Post.
// Data-link notifications re-enter the component from inside its own write-back;
// InFieldRead and InFieldWrite keep those from reloading or closing the archive.
#include "dbzip/MoxDbZip.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <utility>

#include "dbzip/detail/StreamView.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "zip/ZipTree.h"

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
  // A post has stored or dropped what PutArchive prepared.
  FReplacedArchive.reset();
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

void TMoxDbZip::LoadRow() {
  Close();
  TDataSet* DataSet = LinkDataSet();
  TField* Field = FDataLink->Field();
  FSourceRow = DataSet->BookmarkAvailable() ? DataSet->Bookmark() : TBookmark();
  if (Field->IsNull()) return;
  auto Stream = std::make_unique<TRowArchiveStream>(
      std::unique_ptr<TStream>(DataSet->CreateBlobStream(Field, bmRead)));
  if (Stream->Size() <= 0) return;
  Stream->SetPosition(0);
  TRowArchiveStream* Row = Stream.get();
  try {
    OpenRowStream(Stream.release());
  } catch (...) {
    if (FRowStream.get() == Row) Row->Release();
    throw;
  }
  if (FRowStream.get() == Row) Row->Release();
}

void TMoxDbZip::OpenRowStream(TRowArchiveStream* Stream) {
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

void TMoxDbZip::ReleaseRow() {
  if (FRowStream) FRowStream->Release();
}

void TMoxDbZip::ExtractToFile(int Index, const std::string& AFileName) {
  try {
    TMoxZip::ExtractToFile(Index, AFileName);
  } catch (...) {
    ReleaseRow();
    throw;
  }
  ReleaseRow();
}

void TMoxDbZip::ExtractToStream(int Index, TStream& Stream) {
  try {
    TMoxZip::ExtractToStream(Index, Stream);
  } catch (...) {
    ReleaseRow();
    throw;
  }
  ReleaseRow();
}

std::string TMoxDbZip::FileListText(TMoxZip& Zip) {
  static const std::string CrPicture = "\xE2\x90\x8D", LfPicture = "\xE2\x90\x8A";
  std::string Text;
  TStrings* Names = Zip.FileNames();
  for (int i = 0; i < Names->Count(); ++i) {
    for (char C : (*Names)[i]) {
      if (C == '\r')
        Text += CrPicture;
      else if (C == '\n')
        Text += LfPicture;
      else
        Text += C;
    }
    Text += "\r\n";
  }
  return Text;
}

namespace {

std::string GroupedNumber(int64_t Value) {
  std::string Digits = IntToStr(Value), Out;
  for (size_t I = 0; I < Digits.size(); ++I) {
    if (I && (Digits.size() - I) % 3 == 0 && Digits[I - 1] != '-') Out += ',';
    Out += Digits[I];
  }
  return Out;
}

}  // namespace

void TMoxDbZip::CheckFits(int64_t Size) {
  TDataSet* DataSet = LinkDataSet();
  if (!DataSet || !FDataLink->Field()) return;
  int64_t Limit = DataSet->BlobSizeLimit(FDataLink->Field());
  if (Size > Limit)
    throw EDatabaseError("The archive (" + GroupedNumber(Size) +
                         " bytes) is larger than this database can hold in one value (" +
                         GroupedNumber(std::max<int64_t>(Limit, 0)) + " bytes)");
}

void TMoxDbZip::CheckArchiveSize(uint64_t NewSize) {
  if (!LinkUsable() || !FRowStream || ArchiveStream() != FRowStream.get()) return;
  CheckFits(static_cast<int64_t>(std::min<uint64_t>(NewSize, INT64_MAX)));
}

void TMoxDbZip::PutFileList(TDataSet& DataSet, const std::string& List) {
  if (FFileListField.empty()) return;
  DataSet.FieldByName(FFileListField)->SetAsString(List);
}

void TMoxDbZip::PutArchiveFile(const std::string& FileName) {
  PutArchive(std::make_shared<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite));
}

void TMoxDbZip::PutArchive(std::shared_ptr<TStream> Archive) {
  TDataSet* DataSet = LinkDataSet();
  auto* Field = dynamic_cast<TBlobField*>(FDataLink->Field());
  if (!DataSet || !Field)
    throw EDatabaseError("Cannot store the archive: no BLOB field '" + DataField() + "' is linked");
  CheckFits(Archive->Size());
  std::shared_ptr<TKeptChange> Kept = ReplacedArchiveForHistory(*DataSet, *Field);
  std::string List;
  {
    // The engine frees a stream that holds no archive (also when it raises) and
    // leaves one that does to its caller.
    TMoxZip Probe;
    auto* View = new TStreamView(*Archive);
    try {
      Probe.Open(View);
    } catch (const Exception&) {
      View = nullptr;
    }
    if (View && Probe.ArchiveStream() == View) {
      List = FileListText(Probe);
      Probe.Close();
      delete View;
    }
  }
  // Over a row's archive that the history keeps, the post checks that the row
  // still holds the archive kept.
  TBlobContent Content{std::move(Archive), Kept ? FReplacedArchive.get() : nullptr,
                       [this] { CheckCancel(); }};
  WithHistory(Content, Kept);
  DataSet->SetBlobContent(Field, std::move(Content));
  PutFileList(*DataSet, List);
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
  if (FChangeDepth > 0) {
    // One write-back for the whole change, at its end.
    FWriteBackPending = true;
    if (HandlerError) std::rethrow_exception(HandlerError);
    return;
  }
  try {
    SaveToField();
  } catch (...) {
    if (!FWriteBackError) FWriteBackError = std::current_exception();
    throw;
  }
  if (HandlerError) std::rethrow_exception(HandlerError);
}

template <class Fn>
auto TMoxDbZip::Changing(Fn&& Change) -> decltype(Change()) {
  FRecovered = false;
  try {
    return Change();
  } catch (const ERowChanged&) {
    // A write-back that met the change has shown the row already.
    if (!FRecovered && !FInFieldWrite && !FInFieldRead) RecoverFromFailedSave(false);
    throw;
  }
}

TMoxZipEntriesEntry* TMoxDbZip::AddFile(const std::string& AFileName) {
  return Changing([&] { return TMoxZip::AddFile(AFileName); });
}

TMoxZipEntriesEntry* TMoxDbZip::AddFile(const std::string& AFileName,
                                        const std::string& NameInArchive) {
  return Changing([&] { return TMoxZip::AddFile(AFileName, NameInArchive); });
}

TMoxZipEntriesEntry* TMoxDbZip::AddStream(const std::string& Name, int Attr, TStream& Stream,
                                          TDateTime Date, int Mode) {
  return Changing([&] { return TMoxZip::AddStream(Name, Attr, Stream, Date, Mode); });
}

TMoxZipEntriesEntry* TMoxDbZip::AddRawRecord(TStream& Local, int64_t Size,
                                             const std::string& Central) {
  return Changing([&] { return TMoxZip::AddRawRecord(Local, Size, Central); });
}

void TMoxDbZip::Remove(std::vector<int>& List) {
  Changing([&] { TMoxZip::Remove(List); });
}

void TMoxDbZip::Remove(int Index) {
  Changing([&] { TMoxZip::Remove(Index); });
}

bool TMoxDbZip::AddFiles(const TStrings& List) {
  FWriteBackError = nullptr;
  const bool Ok = Changing([&] { return TMoxZip::AddFiles(List); });
  // The batch swallows its failures; one of the write-back is not the caller's to
  // miss (the row was changed by another user, the archive is too large).
  if (std::exception_ptr E = std::exchange(FWriteBackError, nullptr)) std::rethrow_exception(E);
  return Ok;
}

TMoxZipEntriesEntry* TMoxDbZip::AddPath(const std::string& Path, const std::string& StoredName) {
  return Changing([&] { return TMoxZip::AddPath(Path, StoredName); });
}

std::vector<std::string> TMoxDbZip::AddPaths(const std::vector<TAddItem>& Items) {
  FWriteBackError = nullptr;
  try {
    return Changing([&] { return TMoxZip::AddPaths(Items); });
  } catch (...) {
    // The batch writes back what it added before a failing file and raises the
    // file's failure; when that write-back failed too, nothing reached the row,
    // which the caller must hear (and a row changed by another user may be
    // tried again).
    if (std::exception_ptr E = std::exchange(FWriteBackError, nullptr)) std::rethrow_exception(E);
    throw;
  }
}

std::vector<std::string> TMoxDbZip::AddTree(const std::string& Path, const std::string& StoredName,
                                            std::vector<std::string>* Skipped) {
  return AddPaths(ListTree(Path, StoredName, Skipped));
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
    // Refused before anything reaches the row; the archive then shows the row
    // as it is stored.
    CheckFits(FRowStream->Size());
    FDataLink->Edit();
    if (!IsEditing(DataSet))
      throw EDatabaseError(
          Format("Cannot store the archive in field '%s': the dataset is not in edit mode",
                 {DataField()}));
    auto* Field = dynamic_cast<TBlobField*>(FDataLink->Field());
    if (!Field) throw EDatabaseError(Format("Field '%s' is not a BLOB field", {DataField()}));
    // Streamed from the private copy: the stored value it replaces is gone by the
    // time the post writes.
    std::shared_ptr<TKeptChange> Kept = ChangeForHistory();
    TBlobContent Content{FRowStream->Copy(), FRowStream->Stored(), [this] { CheckCancel(); }};
    WithHistory(Content, Kept);
    DataSet->SetBlobContent(Field, std::move(Content));
    PutFileList(*DataSet, FileListText(*this));
    FDataLink->Modified();
    if (FAutoPost) {
      DataSet->Post();
      KeptAfterPost(Kept);
      // The row holds the copy now, and the stored stream reads it in place.
      if (FRowStream->StoredFollowsCopy()) FRowStream->DropCopy();
      FRowStream->Release();
    }
  } catch (...) {
    RecoverFromFailedSave(EditIsOurs);
    throw;
  }
}

void TMoxDbZip::ShowStoredRow() {
  if (!FInFieldWrite && !FInFieldRead) RecoverFromFailedSave(false);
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
  FRecovered = true;
  TFlagGuard Reading(FInFieldRead, true);
  try {
    if (LinkUsable() && DataSet->State() == dsBrowse)
      LoadField();
    else
      Close();
  } catch (const Exception&) {
  }
}
