// Restoring from the history goes through the archive component like any other
// change: raw records are added in one batch, removals and adds are grouped into
// one write-back, and whole archives go in through PutArchive and one post.
#include "dbzip/HistoryRestore.h"

#include "dbzip/detail/ArchiveChange.h"

#include <map>

#include "platform/ado/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/rtl/SysUtils.h"
#include "zip/ZipSpillStream.h"

namespace {

// The entry stored under exactly this name, or -1.
int ExactIndex(TMoxZip& Zip, const std::string& Name) {
  // With no archive open, each name counts as absent. Names are compared exactly, so two that
  // differ only in case are different entries.
  if (!Zip.IsZipFile()) return -1;
  for (int i = 0; i < Zip.Entries()->Count(); ++i)
    if (Zip.Entries()->Items(i)->FileName() == Name) return i;
  return -1;
}

// Raises rather than hands back null, so callers can use the reference unchecked; they call it
// before they touch the row.
TDataSet& DataSetOf(TMoxDbZip& Zip) {
  TDataSet* DataSet = Zip.DataSource() ? Zip.DataSource()->DataSet() : nullptr;
  if (!DataSet) throw EDatabaseError("The archive is not bound to a dataset");
  return *DataSet;
}

void CheckOpen(TMoxDbZip& Zip) {
  if (!Zip.IsZipFile()) throw EDatabaseError("The current row holds no archive");
}

// Adds the records of Items back, in one batch of the engine.
void AddRecords(TMoxDbZip& Zip, TRowHistory& History, const std::vector<THistoryItem>& Items) {
  // A missing record found halfway leaves through the handler, which cancels the batch, so the
  // records added before it are not kept on their own.
  Zip.BeginUpdate();
  try {
    for (const THistoryItem& I : Items) {
      std::unique_ptr<TStream> Record = History.OpenRecord(I.ID);
      if (!Record) throw EDatabaseError("The history keeps no record of " + I.Name);
      const std::string Central = History.CentralRecord(I.ID);
      Record->SetPosition(0);
      Zip.AddRawRecord(*Record, Record->Size(), Central);
    }
  } catch (...) {
    Zip.CancelUpdate();
    throw;
  }
  Zip.EndUpdate();
}

// Runs Body as one change of the row named Operation.
template <class F>
void AsOneChange(TMoxDbZip& Zip, const std::string& Operation, F&& Body) {
  // While the change is open, the component only marks its write-back as pending, so a removal and
  // a batch of adds inside Body reach the row together. EndChange stands inside the try because
  // its write-back can fail too, and the change must then be cancelled.
  Zip.BeginChange();
  try {
    Zip.SetChangeOperation(Operation);
    Body();
    Zip.EndChange();
  } catch (...) {
    Zip.CancelChange();
    throw;
  }
}

// Puts Archive into the row the dataset is editing or inserting, with Desc, and
// posts; a failure leaves the dataset as it was.
void PostArchive(TMoxDbZip& Zip, TDataSet& DataSet, std::shared_ptr<TStream> Archive,
                 const std::string& Desc, const std::string& DescField) {
  try {
    Zip.PutArchive(std::move(Archive));
    // A table without the description field is accepted; the archive is then stored alone.
    if (TField* F = DataSet.FindField(DescField)) F->SetAsString(Desc);
    DataSet.Post();
  } catch (...) {
    // The state is tested first because the failure may come when the dataset has already left
    // edit or insert mode, with nothing to cancel.
    if (DataSet.State() == dsEdit || DataSet.State() == dsInsert) DataSet.Cancel();
    throw;
  }
}

// Callers fetch the archive before Edit or Insert, so an item of the wrong kind or without bytes
// raises while the row is still untouched.
std::shared_ptr<TStream> ArchiveOf(TRowHistory& History, const THistoryItem& Item) {
  if (Item.Kind != THistoryKind::Archive)
    throw EDatabaseError("The history item " + IntToStr(Item.ID) + " is no archive");
  std::shared_ptr<TStream> Archive = History.OpenRecord(Item.ID);
  if (!Archive) throw EDatabaseError("The history keeps no bytes of this archive");
  return Archive;
}

}  // namespace

// At maps a name to its place in Out, and a higher ID overwrites that place. Removed items a with
// ID 5, b with ID 6 and a with ID 9 give a 9, then b 6.
std::vector<THistoryItem> NewestOfEachName(const std::vector<THistoryItem>& Items) {
  std::vector<THistoryItem> Out;
  std::map<std::string, size_t> At;
  for (const THistoryItem& I : Items) {
    if (I.Kind != THistoryKind::Removed) continue;
    auto [It, New] = At.emplace(I.Name, Out.size());
    if (New)
      Out.push_back(I);
    else if (I.ID > Out[It->second].ID)
      Out[It->second] = I;
  }
  return Out;
}

int RestoreEntries(TMoxDbZip& Zip, TRowHistory& History, const std::vector<THistoryItem>& Items,
                   const TAskClash& Ask, const std::string& Operation) {
  CheckOpen(Zip);
  std::vector<THistoryItem> Chosen;
  for (const THistoryItem& I : NewestOfEachName(Items)) {
    if (ExactIndex(Zip, I.Name) >= 0) {
      // Without a callback the entry already in the archive wins and the kept one is passed over.
      const TRestoreClash Answer = Ask ? Ask(I) : TRestoreClash::Skip;
      if (Answer == TRestoreClash::Stop) throw EAbort();
      if (Answer == TRestoreClash::Skip) continue;
    }
    Chosen.push_back(I);
  }
  // Leaves before a change is begun, so a restore with nothing chosen writes nothing back.
  if (Chosen.empty()) return 0;
  AsOneChange(Zip, Operation, [&] { AddRecords(Zip, History, Chosen); });
  return static_cast<int>(Chosen.size());
}

void RestoreArchive(TMoxDbZip& Zip, TRowHistory& History, const THistoryItem& Item,
                    const std::string& Operation) {
  TDataSet& DataSet = DataSetOf(Zip);
  std::shared_ptr<TStream> Archive = ArchiveOf(History, Item);
  DataSet.Edit();
  Zip.SetChangeOperation(Operation);
  // For an archive item, Name carries the row's description, as DeleteRowKeepingArchive fills it.
  PostArchive(Zip, DataSet, std::move(Archive), Item.Name, History.DescField);
}

int64_t RestoreArchiveAsNewRow(TMoxDbZip& Zip, TRowHistory& History, const THistoryItem& Item) {
  TDataSet& DataSet = DataSetOf(Zip);
  std::shared_ptr<TStream> Archive = ArchiveOf(History, Item);
  DataSet.Insert();
  PostArchive(Zip, DataSet, std::move(Archive), Item.Name, History.DescField);
  // The key is read only after the post, from the row the dataset then stands on.
  return DataSet.FieldByName(History.KeyField)->AsLargeInt();
}

bool UndoLastChange(TMoxDbZip& Zip, TRowHistory& History) {
  TDataSet& DataSet = DataSetOf(Zip);
  const std::vector<THistoryItem> Items =
      History.LastChange(DataSet.FieldByName(History.KeyField)->AsLargeInt());
  if (Items.empty()) return false;
  // A whole archive takes precedence over single entries. It is looked for before CheckOpen, since
  // putting it back does not need the row to hold an archive now.
  for (const THistoryItem& I : Items)
    if (I.Kind == THistoryKind::Archive) {
      RestoreArchive(Zip, History, I, "Undo");
      return true;
    }
  CheckOpen(Zip);
  std::vector<int> Added;
  // Added names that have since left the archive are passed over, since there is nothing to remove
  // for them.
  for (const THistoryItem& I : Items)
    if (int At = ExactIndex(Zip, I.Name); I.Kind == THistoryKind::Added && At >= 0)
      Added.push_back(At);
  const std::vector<THistoryItem> Removed = NewestOfEachName(Items);
  // Removal comes first because Added holds indexes into the directory as it stood before either
  // step.
  AsOneChange(Zip, "Undo", [&] {
    if (!Added.empty()) Zip.Remove(Added);
    if (!Removed.empty()) AddRecords(Zip, History, Removed);
  });
  return true;
}

void DeleteRowKeepingArchive(TDataSet& Table, TRowHistory* History, const std::string& ZipField) {
  const int64_t Room = History ? History->MaxBytes() : 0;
  // Without a history, or with no room in it, this is a plain delete with no copy and no
  // transaction of its own.
  if (Room <= 0) {
    Table.Delete();
    return;
  }
  TRowChange Change;
  Change.Room = Room;
  // The key is read now, while the row still exists, because Keep runs after the delete.
  Change.RowID = Table.FieldByName(History->KeyField)->AsLargeInt();
  Change.Operation = "Delete row";
  TField* Zip = Table.FieldByName(ZipField);
  if (!Zip->IsNull()) {
    // The bytes are copied out because the stored value is gone when Keep needs them. They move in
    // pieces of at most 1,048,576 bytes: an archive of 2,500,000 goes as two full pieces and one
    // of 402,848.
    std::unique_ptr<TStream> Read(Table.CreateBlobStream(Zip, bmRead));
    auto Copy = std::make_shared<TSpillStream>();
    std::string Piece(1 << 20, '\0');
    Read->SetPosition(0);
    for (int64_t Left = Read->Size(); Left > 0;) {
      const int64_t N = std::min<int64_t>(Left, int64_t(Piece.size()));
      Read->ReadBuffer(Piece.data(), N);
      Copy->WriteBuffer(Piece.data(), N);
      Left -= N;
    }
    // A null or empty field adds no item, but the change is still handed to Keep.
    if (Copy->Size() > 0) {
      TRowChange::TItem Item;
      Item.Kind = THistoryKind::Archive;
      if (TField* Desc = Table.FindField(History->DescField)) Item.Name = Desc->AsString();
      // From the archive itself: a row's list may be missing or older.
      Item.Files = FileListOfArchive(*Copy);
      Item.Size = Item.Bytes = Copy->Size();
      Change.Items.push_back(std::move(Item));
      Change.Records = Copy;
    }
  }
  // The row goes first, so that the archive's pages are free for its copy.
  Ado::Connection& C = *History->Connection();
  // The delete and the history item commit together or not at all, which requires Table to work on
  // this same connection. BeginTrans stays outside the try, as there is nothing to roll back if it
  // fails.
  C.BeginTrans();
  try {
    Table.Delete();
    History->Keep(Change);
    C.CommitTrans();
  } catch (...) {
    // A failing rollback is swallowed so that the caller hears the first error, which the final
    // throw raises again.
    try {
      C.RollbackTrans();
    } catch (const std::exception&) {
    }
    // The row is back in the database: the dataset shows it again.
    try {
      Table.Refresh();
    } catch (const std::exception&) {
    }
    throw;
  }
}
