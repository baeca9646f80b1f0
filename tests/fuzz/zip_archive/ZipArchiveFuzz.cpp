// Arbitrary bytes as an archive: open, list, extract every entry to memory, add
// and remove in both save methods, and check that what the component then lists
// is what the stream holds. Errors are fine; crashes, hangs and leaks are not.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zip/MoxZip.h"

namespace {

void ExtractAll(TMoxZip& Zip) {
  for (int i = 0; i < Zip.Entries()->Count(); ++i) {
    TMemoryStream m;
    try {
      Zip.ExtractToStream(i, m);
    } catch (const Exception&) {
    }
  }
}

void Exercise(const std::string& Bytes, TZipSaveMethod Save, bool Temp) {
  TMoxZip zip;
  auto* stream = new TMemoryStream;
  stream->Write(Bytes.data(), int64_t(Bytes.size()));
  try {
    zip.Open(stream);
  } catch (const Exception&) {
    return;  // refused: the component freed the stream
  }
  if (!zip.IsZipFile()) return;
  zip.EntriesDamaged();  // reads every local header the directory points to
  zip.FileNames();
  zip.Comment();
  zip.Entries()->IndexOf("a/B.txt");
  ExtractAll(zip);
  zip.SetSaveMethod(Save);
  zip.SetUseTempFiles(Temp);
  try {
    TStringStream data(Bytes.substr(0, 64));
    zip.AddStream("dir/new.txt", 0x20, data, 45000.5);
    if (zip.Entries()->Count() > 1) zip.Remove(0);
    std::vector<int> two{0, 0};
    if (zip.Entries()->Count() > 2) zip.Remove(two);
    TStrings c;
    c.Add("comment");
    zip.SetComment(c);
  } catch (const Exception&) {
  }
  if (zip.IsZipFile() && !zip.EntriesDamaged()) {
    // An edited, undamaged archive must read back as the component lists it.
    std::string after = stream->DataString();
    TMoxZip again;
    auto* s2 = new TMemoryStream;
    s2->Write(after.data(), int64_t(after.size()));
    try {
      again.Open(s2);
    } catch (const Exception&) {
      std::abort();
    }
    if (!again.IsZipFile() || again.Entries()->Count() != zip.Entries()->Count()) std::abort();
    ExtractAll(again);
    again.Close();
    delete s2;
  }
  zip.Close();
  delete stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string bytes(reinterpret_cast<const char*>(Data), Size);
  Exercise(bytes, FastSave, false);
  Exercise(bytes, RebuildAll, false);
  return 0;
}
