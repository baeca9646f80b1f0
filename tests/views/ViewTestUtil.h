// Helpers of the view tests: archives written by the engine in memory, file
// listing lines composed field by field, and readers of what a view shows.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "views/MoxZipListView.h"
#include "views/MoxZipTreeView.h"
#include "zip/MoxZip.h"

// An archive in memory, started empty and filled through the engine.
class TTestArchive {
 public:
  TTestArchive() {
    std::string end = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    FStream->Write(end.data(), static_cast<int64_t>(end.size()));
    FStream->SetPosition(0);
    Zip.SetStoreFolders(false);
    Zip.Open(FStream);
  }
  ~TTestArchive() {
    Zip.Close();
    delete FStream;
  }
  TTestArchive(const TTestArchive&) = delete;
  TTestArchive& operator=(const TTestArchive&) = delete;

  TMoxZipEntriesEntry* Add(const std::string& Name, const std::string& Data = "data", int Mode = -1,
                           TDateTime Date = EncodeDateTime(2024, 5, 6, 7, 8, 10, 0)) {
    TStringStream s(Data);
    bool folder = !Name.empty() && Name.back() == '/';
    return Zip.AddStream(Name, folder ? 0x10 : 0x20, s, Date, Mode);
  }
  TStringList TreeListing() const {
    TStringList l;
    BuildTreeListing(Zip, l);
    return l;
  }
  TStringList FileListing() const {
    TStringList l;
    BuildFileListing(Zip, l);
    return l;
  }

  TMoxZip Zip;

 private:
  TMemoryStream* FStream = new TMemoryStream;
};

// A file listing line in the listing's own shape.
inline std::string ListingLine(const std::string& Path, uint32_t Size = 10, uint32_t Packed = 5,
                               const std::string& Crc = "0000ABCD", const std::string& Attr = "32",
                               const std::string& Comment = "", const std::string& Ratio = "") {
  std::string folder = DisplayFolderPart(Path);
  return folder + "=" + DisplayFilePart(Path) + "\t" + folder + "\t" + "5/6/2024 7:08:10 AM\t" +
         std::to_string(Size) + "\t" + std::to_string(Packed) + "\t" +
         (Ratio.empty() ? RatioText(Size, Packed) : Ratio) + "\t" + Comment + "\t" + Crc + "\t" +
         "\t" + Attr;
}

inline TStringList Listing(const std::vector<std::string>& Lines) {
  TStringList l;
  for (const std::string& s : Lines) l.Add(s);
  return l;
}

inline std::vector<std::string> Captions(const TListView& View) {
  std::vector<std::string> r;
  for (int i = 0; i < View.Items()->Count(); ++i) r.push_back(View.Items()->Item(i)->Caption());
  return r;
}

// The cell text of item Row in the column with Tag (empty when there is none).
inline std::string Cell(const TMoxZipListView& View, int Row, int Tag) {
  int k = View.SubItemIndexOfTag(Tag);
  return k < 0 ? std::string() : View.Items()->Item(Row)->SubItem(k);
}

// The tree as text: caption(data) with children in brackets.
inline std::string Dump(const TTreeNode* Node) {
  std::string s = Node->Text() + "(" + std::to_string(Node->Data()) + ")";
  if (Node->Count()) {
    s += "[";
    for (int i = 0; i < Node->Count(); ++i) s += (i ? " " : "") + Dump(Node->Item(i));
    s += "]";
  }
  return s;
}
