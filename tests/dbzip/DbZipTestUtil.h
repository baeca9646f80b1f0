// Archives built in memory for the database-bound archive's tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Streams.h"
#include "zip/MoxZip.h"

using TFileList = std::vector<std::pair<std::string, std::string>>;

// An archive holding nothing: the end record alone.
inline std::string EmptyZip() {
  return std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

// An archive holding Files (stored name, content).
inline std::string MakeZip(const TFileList& Files, TZipCompressionType Level = ctMaximum) {
  auto Stream = std::make_unique<TMemoryStream>();
  Stream->WriteString(EmptyZip());
  TMoxZip Zip;
  Zip.SetCompressionType(Level);
  Zip.Open(Stream.get());
  for (const auto& [Name, Data] : Files) {
    TStringStream In(Data);
    Zip.AddStream(Name, 0x20, In, EncodeDateTime(2024, 5, 6, 7, 8, 10, 0));
  }
  Zip.Close();
  return Stream->DataString();
}

// Stored names of an archive's entries, in directory order.
inline std::vector<std::string> EntryNames(const TMoxZip& Zip) {
  std::vector<std::string> Names;
  for (int i = 0; i < Zip.Entries()->Count(); ++i)
    Names.push_back(Zip.Entries()->Items(i)->FileName());
  return Names;
}

// The entries of archive bytes, read by a separate engine.
inline std::vector<std::string> EntryNamesOf(const std::string& Bytes) {
  auto Stream = std::make_unique<TMemoryStream>();
  Stream->WriteString(Bytes);
  TMoxZip Zip;
  Zip.Open(Stream.get());
  if (!Zip.IsZipFile()) {
    Stream.release();  // freed by the engine
    return {"<no archive>"};
  }
  return EntryNames(Zip);
}

// The bytes of the stream that holds Zip's archive.
inline std::string ArchiveBytes(TMoxZip& Zip) {
  TStream* S = Zip.ArchiveStream();
  S->SetPosition(0);
  return S->ReadAll();
}
