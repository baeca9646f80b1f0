// A stream of bytes or text in memory, used to persist a recordset into and to read
// the result back.
#pragma once

#include <string>

#include "platform/ado/AdoConsts.h"
#include "platform/ado/Variant.h"

namespace Ado {

class Stream {
 public:
  StreamTypeEnum Type() const { return FType; }
  // Only at position 0 (adErrIllegalOperation otherwise), as a text stream counts
  // in characters.
  void SetType(StreamTypeEnum Value);
  // Text streams: the character set of ReadText/WriteText; only "utf-8" is kept as
  // is, the name is stored.
  const std::string& Charset() const { return FCharset; }
  void SetCharset(const std::string& Value) { FCharset = Value; }
  ObjectStateEnum State() const { return FOpen ? adStateOpen : adStateClosed; }

  void Open();   // an empty stream
  void Close();  // drops the content; operations then raise adErrObjectClosed
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t Value);  // beyond Size raises adErrInvalidArgument
  int64_t Size() const { return static_cast<int64_t>(FData.size()); }
  bool IsEOS() const { return FPosition >= Size(); }
  void SetEOS();  // cuts the content at Position

  // Binary streams: up to NumBytes from Position (adReadAll: the rest), as a byte
  // array; Null at the end.
  Variant Read(int64_t NumBytes = adReadAll);
  // Text streams: up to NumChars characters (bytes of UTF-8 text), adReadAll or
  // adReadLine.
  std::string ReadText(int64_t NumChars = adReadAll);
  void Write(const Variant& Buffer);
  void Write(const std::string& Bytes);
  void WriteText(const std::string& Text, StreamWriteEnum Options = adWriteChar);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  // The whole content, for the persistence writer.
  std::string& Data() { return FData; }

 private:
  void CheckOpen() const;
  StreamTypeEnum FType = adTypeBinary;
  std::string FCharset = "utf-8";
  bool FOpen = false;
  std::string FData;
  int64_t FPosition = 0;
};

}  // namespace Ado
