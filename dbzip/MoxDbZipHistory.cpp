// TMoxDbZip and the history: what a write-back leaves to it (the old directory,
// read from the row as stored, compared with the archive about to replace it), a
// replaced archive copied aside before the post, and changes grouped into one.
#include <algorithm>

#include "dbzip/MoxDbZip.h"
#include "dbzip/detail/ArchiveChange.h"
#include "dbzip/detail/StreamView.h"
#include "platform/ado/Connection.h"
#include "zip/ZipSpillStream.h"

// The change a post leaves to the history, run inside the post's write when the
// dataset offers that.
struct TMoxDbZip::TKeptChange {
  TRowHistory* History;
  TRowChange Change;
  bool Ran = false;
};

namespace {

// Copies Source whole into Target, in pieces.
void CopyWhole(TStream& Source, TStream& Target) {
  std::string Piece(1 << 20, '\0');
  Source.SetPosition(0);
  for (int64_t Left = Source.Size(); Left > 0;) {
    const int64_t N = std::min<int64_t>(Left, int64_t(Piece.size()));
    Source.ReadBuffer(Piece.data(), N);
    Target.WriteBuffer(Piece.data(), N);
    Left -= N;
  }
}

}  // namespace

std::shared_ptr<TMoxDbZip::TKeptChange> TMoxDbZip::ChangeForHistory() {
  std::string Operation = std::exchange(FChangeOperation, std::string());
  if (!FHistory || !FRowStream || !FRowStream->Stored()) return nullptr;
  const int64_t Room = FHistory->MaxBytes();
  if (Room <= 0) return nullptr;
  TDataSet* DataSet = LinkDataSet();
  auto Kept = std::make_shared<TKeptChange>();
  Kept->History = FHistory;
  {
    // The engine frees a stream that holds no archive, and leaves one that does.
    TMoxZip Before;
    auto* View = new TStreamView(*FRowStream->Stored());
    try {
      Before.Open(View);
    } catch (...) {
      FRowStream->Release();
      throw;
    }
    if (Before.ArchiveStream() != View) return nullptr;  // the row held no archive
    try {
      Kept->Change = ArchiveChange(Before, *this, std::make_shared<TSpillStream>());
    } catch (...) {
      Before.Close();
      delete View;
      FRowStream->Release();
      throw;
    }
    Before.Close();
    delete View;
  }
  FRowStream->Release();
  if (Kept->Change.Items.empty()) return nullptr;
  Kept->Change.RowID = DataSet->FieldByName(FHistory->KeyField)->AsLargeInt();
  Kept->Change.Room = Room;
  if (!Operation.empty()) Kept->Change.Operation = Operation;
  return Kept;
}

std::shared_ptr<TMoxDbZip::TKeptChange> TMoxDbZip::ReplacedArchiveForHistory(TDataSet& DataSet,
                                                                             TField& Field) {
  std::string Operation = std::exchange(FChangeOperation, std::string());
  FReplacedArchive.reset();
  if (!FHistory || DataSet.State() != dsEdit || Field.IsNull()) return nullptr;
  const int64_t Room = FHistory->MaxBytes();
  if (Room <= 0) return nullptr;
  FReplacedArchive.reset(DataSet.CreateBlobStream(&Field, bmRead));
  const int64_t Size = FReplacedArchive->Size();
  if (Size <= 0) {
    FReplacedArchive.reset();
    return nullptr;
  }
  auto Kept = std::make_shared<TKeptChange>();
  Kept->History = FHistory;
  TRowChange& C = Kept->Change;
  C.RowID = DataSet.FieldByName(FHistory->KeyField)->AsLargeInt();
  C.Room = Room;
  C.Operation = Operation.empty() ? "Replace archive" : Operation;
  C.Records = std::make_shared<TSpillStream>();
  CopyWhole(*FReplacedArchive, *C.Records);
  if (auto* Blob = dynamic_cast<TBlobStream*>(FReplacedArchive.get())) Blob->Release();
  TRowChange::TItem Item;
  Item.Kind = THistoryKind::Archive;
  if (TField* Desc = DataSet.FindField(FHistory->DescField)) Item.Name = Desc->AsString();
  // From the archive itself: a row's list may be missing or older.
  Item.Files = FileListOfArchive(*C.Records);
  Item.Size = Item.Bytes = Size;
  C.Items.push_back(std::move(Item));
  return Kept;
}

void TMoxDbZip::WithHistory(TBlobContent& Content, const std::shared_ptr<TKeptChange>& Kept) {
  if (!Kept) return;
  Content.WithinWrite = [Kept] {
    Kept->Ran = true;
    Kept->History->Keep(Kept->Change);
  };
}

void TMoxDbZip::KeptAfterPost(const std::shared_ptr<TKeptChange>& Kept) {
  if (!Kept || Kept->Ran) return;
  // A dataset that cannot run it inside its write: kept at once, in a write of
  // its own.
  Ado::Connection& C = *Kept->History->Connection();
  C.BeginTrans();
  try {
    Kept->History->Keep(Kept->Change);
    C.CommitTrans();
  } catch (...) {
    C.RollbackTrans();
    throw;
  }
}

void TMoxDbZip::BeginChange() {
  if (FChangeDepth++ == 0) FWriteBackPending = false;
}

void TMoxDbZip::EndChange() {
  if (FChangeDepth == 0 || --FChangeDepth > 0) return;
  if (!std::exchange(FWriteBackPending, false)) {
    FChangeOperation.clear();
    return;
  }
  // A failed write-back shows the row as stored itself.
  SaveToField();
}

void TMoxDbZip::CancelChange() {
  FChangeDepth = 0;
  FChangeOperation.clear();
  if (std::exchange(FWriteBackPending, false)) ShowStoredRow();
}
