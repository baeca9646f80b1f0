// Entries are matched by stored name; two records are the same entry when every
// central value but the offset agrees (a compaction moves records, it does not
// change them).
#include "dbzip/detail/ArchiveChange.h"

#include <map>
#include <vector>

#include "dbzip/MoxDbZip.h"
#include "dbzip/detail/StreamView.h"

namespace {

bool SameRecord(const TCentralDirectoryFile& A, const TCentralDirectoryFile& B) {
  return A.Crc32 == B.Crc32 && A.CompressedSize == B.CompressedSize &&
         A.UncompressedSize == B.UncompressedSize && A.CompressionMethod == B.CompressionMethod &&
         A.LastModFileTimeDate == B.LastModFileTimeDate &&
         A.GeneralPurposeBitFlag == B.GeneralPurposeBitFlag &&
         A.ExternalFileAttributes == B.ExternalFileAttributes &&
         A.VersionMadeBy == B.VersionMadeBy && A.ExtraField == B.ExtraField &&
         A.FileComment == B.FileComment && A.FileName == B.FileName;
}

}  // namespace

TRowChange ArchiveChange(TMoxZip& Before, TMoxZip& After, std::shared_ptr<TStream> Records) {
  TRowChange Change;
  Change.Records = Records;
  TMoxZipEntries& Old = *Before.Entries();
  TMoxZipEntries& New = *After.Entries();
  // The old entries of each name not yet matched, in directory order.
  std::map<std::string, std::vector<int>> Unmatched;
  for (int i = 0; i < Old.Count(); ++i) Unmatched[Old[i]->FileName()].push_back(i);
  std::vector<int> Replaced;
  std::vector<std::string> Added;
  std::vector<bool> Taken(size_t(Old.Count()), false);
  // Same records first, so that a name stored twice pairs up with its own.
  std::vector<int> Pending;
  for (int j = 0; j < New.Count(); ++j) {
    std::vector<int>& Same = Unmatched[New[j]->FileName()];
    bool Found = false;
    for (size_t k = 0; k < Same.size() && !Found; ++k)
      if (SameRecord(Old[Same[k]]->CentralHeader, New[j]->CentralHeader)) {
        Taken[size_t(Same[k])] = true;
        Same.erase(Same.begin() + long(k));
        Found = true;
      }
    if (!Found) Pending.push_back(j);
  }
  for (int j : Pending) {
    std::vector<int>& Same = Unmatched[New[j]->FileName()];
    if (Same.empty()) {
      Added.push_back(New[j]->FileName());
      continue;
    }
    Taken[size_t(Same.front())] = true;
    Replaced.push_back(Same.front());
    Same.erase(Same.begin());
  }
  bool AnyRemoved = false;
  auto KeepRecord = [&](int i) {
    TRowChange::TItem Item;
    Item.Kind = THistoryKind::Removed;
    Item.Name = Old[i]->FileName();
    Item.Size = Old[i]->UnpackedSize();
    Item.Offset = Records->Size();
    Records->SetPosition(Item.Offset);
    try {
      Before.CopyRawRecord(i, *Records, Item.Central);
    } catch (const EZipError& E) {
      // A record the archive no longer holds whole cannot come back: the change
      // (often the removal of just such an entry) goes on without it.
      if (E.Code() != zeDamaged && E.Code() != zeTruncated) throw;
      Records->SetSize(Item.Offset);
      return;
    }
    Item.Bytes = Records->Size() - Item.Offset;
    Change.Items.push_back(std::move(Item));
  };
  for (int i = 0; i < Old.Count(); ++i) {
    if (Taken[size_t(i)]) {
      if (std::find(Replaced.begin(), Replaced.end(), i) != Replaced.end()) KeepRecord(i);
      continue;
    }
    AnyRemoved = true;
    KeepRecord(i);
  }
  for (const std::string& Name : Added) {
    TRowChange::TItem Item;
    Item.Kind = THistoryKind::Added;
    Item.Name = Name;
    Change.Items.push_back(std::move(Item));
  }
  const int Kinds = int(AnyRemoved) + int(!Replaced.empty()) + int(!Added.empty());
  Change.Operation = Kinds > 1           ? "Change"
                     : AnyRemoved        ? "Delete"
                     : !Replaced.empty() ? "Replace"
                                         : "Add";
  return Change;
}

std::string FileListOfArchive(TStream& Archive) {
  // The engine frees a stream that holds no archive, and leaves one that does.
  TMoxZip Zip;
  auto* View = new TStreamView(Archive);
  try {
    Zip.Open(View);
  } catch (const Exception&) {
    return {};
  }
  if (Zip.ArchiveStream() != View) return {};
  std::string List = TMoxDbZip::FileListText(Zip);
  Zip.Close();
  delete View;
  return List;
}
