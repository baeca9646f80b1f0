// Engine-private: the disk file an add reads, opened by its name exactly as given
// (so that a "\" in it stays a name character) or with "\" taken as a separator,
// with what the add stores of it. Opening touches no component, so a worker
// thread may open the files of a batch ahead of the add.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"

// An opened source: the stream its data comes from (a folder's is never read) and
// the values its entry takes, as FindFile gives them.
struct TSource {
  std::unique_ptr<TStream> File;
  TSearchRec Rec;
  bool Raw = false;  // found under the name as given, "\" included
};

// Opens Path; false when neither form of it exists. Pipes and devices are refused
// (EFOpenError) rather than read forever; a failed read of the file later raises
// EZipError (zeIO) naming it. Defined with the adds.
bool OpenSource(const std::string& Path, TSource& S);
