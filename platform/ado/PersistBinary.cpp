// Writer and bounds-checked reader of the binary persisted recordset format.
#include "platform/ado/detail/PersistBinary.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/ado/Persistence.h"
#include "platform/rtl/DateTime.h"

namespace Ado {

namespace {

// Turns a recordset into one compact byte string and back, refusing damaged input with a message
// that names the item being read. Saving appends the header, the two counts, the column
// descriptions, the rows and an end marker to one buffer. Loading walks the same sequence with a
// cursor, so the two sides have to change together. A count read from the input is held against
// the bytes still left before memory is reserved for it. The magic bytes carry the format version
// and a line-end pattern, so a foreign version or a text-mode transfer shows up early.
constexpr char kMagic[9] = {0x4D, char(kBinaryPersistVersion), 'T', 'G', '!', 0x0D, 0x0A, 0x1A,
                            0x0A};
constexpr char kTrailer[4] = {'E', 'N', 'D', '!'};
// Nine magic bytes, four for the column count and eight for the row count: 9 + 4 + 8 = 21.
constexpr size_t kHeaderSize = 21;
// The least a column can take, 33 bytes: the length of an empty name, five 32-bit numbers, the
// lengths of two empty base names and the flag byte. A larger figure would refuse valid files.
constexpr size_t kMinColumnSize = 4 + 5 * 4 + 4 + 4 + 1;
// The state byte and two value counts of zero, 9 bytes.
constexpr size_t kMinRowSize = 1 + 4 + 4;
constexpr int kMaxArrayDepth = 16;

// These numbers are stored in the file, so their order is part of the format: tEmpty is 0 and
// tArray is 10. An insertion in the middle would change the meaning of files already saved.
enum ValueTag : uint8_t {
  tEmpty,
  tNull,
  tInteger,
  tBigInt,
  tDouble,
  tCurrency,
  tBoolean,
  tText,
  tBytes,
  tDate,
  tArray,
};

class Writer {
 public:
  std::string Out;
  void U8(uint8_t V) { Out.push_back(static_cast<char>(V)); }
  void U32(uint32_t V) {
    // Lowest byte first, whatever the machine's own order: 258 is written as 02 01 00 00.
    for (int I = 0; I < 4; ++I) U8(static_cast<uint8_t>(V >> (8 * I)));
  }
  void U64(uint64_t V) {
    for (int I = 0; I < 8; ++I) U8(static_cast<uint8_t>(V >> (8 * I)));
  }
  void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
  void F64(double V) {
    // Copies the bit pattern, so that NaN and negative zero come back unchanged.
    uint64_t B;
    std::memcpy(&B, &V, 8);
    U64(B);
  }
  void Str(const std::string& S) {
    if (S.size() > std::numeric_limits<uint32_t>::max())
      RaisePersistError("a value of more than 4 GB cannot be saved");
    U32(static_cast<uint32_t>(S.size()));
    Out += S;
  }
  void Value(const Variant& V) {
    switch (V.GetKind()) {
      case Variant::Kind::Empty:
        U8(tEmpty);
        break;
      case Variant::Kind::Null:
        U8(tNull);
        break;
      case Variant::Kind::Integer:
        U8(tInteger);
        I32(static_cast<int32_t>(V.AsInt64()));
        break;
      case Variant::Kind::BigInt:
        U8(tBigInt);
        U64(static_cast<uint64_t>(V.AsInt64()));
        break;
      case Variant::Kind::Double:
        U8(tDouble);
        F64(V.AsDouble());
        break;
      case Variant::Kind::Currency:
        U8(tCurrency);
        F64(V.AsDouble());
        break;
      case Variant::Kind::Boolean:
        U8(tBoolean);
        U8(V.AsBoolean() ? 1 : 0);
        break;
      case Variant::Kind::Text:
        U8(tText);
        // Text and byte arrays share the length-prefixed form; the tag alone tells the reader
        // which of them to rebuild.
        Str(V.Bytes());
        break;
      case Variant::Kind::Bytes:
        U8(tBytes);
        Str(V.Bytes());
        break;
      case Variant::Kind::Date:
        U8(tDate);
        F64(V.AsDouble());
        break;
      case Variant::Kind::Array:
        U8(tArray);
        // The items follow the count as complete tagged values, so arrays can hold arrays; the
        // reader accepts 16 levels of them.
        U32(static_cast<uint32_t>(V.Items().size()));
        for (const Variant& I : V.Items()) Value(I);
        break;
    }
  }
  void Values(const std::vector<Variant>& Vs) {
    U32(static_cast<uint32_t>(Vs.size()));
    for (const Variant& V : Vs) Value(V);
  }
};

// Reads from Content, failing with a message naming the item being read instead
// of reading past the end.
class Reader {
 public:
  explicit Reader(std::string_view Content) : FData(Content) {}
  std::string Where;  // what is being read, for the messages

  size_t Remaining() const { return FData.size() - FPos; }
  [[noreturn]] void Fail(const std::string& What) const {
    RaisePersistError(What + (Where.empty() ? "" : " (" + Where + ")"));
  }
  void Need(uint64_t N, const char* What) const {
    // Compares with what is left instead of adding N to the position, so a huge length cannot wrap
    // around. This keeps FPos within FData.
    if (N > Remaining()) Fail(std::string(What) + " runs past the end of the file");
  }
  uint8_t U8(const char* What) {
    Need(1, What);
    return static_cast<uint8_t>(FData[FPos++]);
  }
  uint32_t U32(const char* What) {
    Need(4, What);
    uint32_t V = 0;
    // The byte passes through uint8_t first: a plain char may be negative, and widening it would
    // set the upper bits.
    for (int I = 0; I < 4; ++I) V |= uint32_t(static_cast<uint8_t>(FData[FPos++])) << (8 * I);
    return V;
  }
  uint64_t U64(const char* What) {
    Need(8, What);
    uint64_t V = 0;
    for (int I = 0; I < 8; ++I) V |= uint64_t(static_cast<uint8_t>(FData[FPos++])) << (8 * I);
    return V;
  }
  int32_t I32(const char* What) { return static_cast<int32_t>(U32(What)); }
  double F64(const char* What) {
    uint64_t B = U64(What);
    double V;
    std::memcpy(&V, &B, 8);
    return V;
  }
  std::string Str(const char* What) {
    uint32_t N = U32(What);
    Need(N, What);
    std::string S(FData.substr(FPos, N));
    FPos += N;
    return S;
  }
  std::string_view Raw(size_t N, const char* What) {
    Need(N, What);
    // A view into the content, not a copy as in Str; it lives as long as the caller's buffer.
    std::string_view S = FData.substr(FPos, N);
    FPos += N;
    return S;
  }
  Variant Value(int Depth = 0) {
    uint8_t Tag = U8("a value");
    switch (Tag) {
      case tEmpty:
        return Variant();
      case tNull:
        return Variant::Null();
      case tInteger:
        return Variant(static_cast<int>(I32("an integer")));
      case tBigInt:
        return Variant(static_cast<int64_t>(U64("a big integer")));
      case tDouble:
        return Variant(F64("a double"));
      case tCurrency:
        return Variant::FromCurrency(F64("a currency value"));
      case tBoolean: {
        uint8_t B = U8("a Boolean");
        if (B > 1) Fail("a Boolean is neither 0 nor 1");
        return Variant(B == 1);
      }
      case tText:
        return Variant(Str("a text"));
      case tBytes:
        return Variant::FromBytes(Str("a byte array"));
      case tDate: {
        double D = F64("a date");
        if (!IsValidDateTime(D)) Fail("a date is outside the years 1 to 9999");
        return Variant::FromDate(D);
      }
      case tArray: {
        // The outermost array is read at depth 0, so depths 0 to 15 pass. The limit bounds the
        // recursion, which a file could otherwise drive until the stack runs out.
        if (Depth >= kMaxArrayDepth) Fail("arrays are nested too deeply");
        uint32_t N = U32("an array");
        Need(N, "an array");  // each item takes one byte at least
        std::vector<Variant> Items;
        Items.reserve(N);
        for (uint32_t I = 0; I < N; ++I) Items.push_back(Value(Depth + 1));
        return Variant::FromArray(std::move(Items));
      }
      default:
        Fail("unknown value kind " + std::to_string(Tag));
    }
  }
  std::vector<Variant> Values(size_t Max, bool AllOrNone, const char* What) {
    uint32_t N = U32(What);
    // With three columns, current values may number 0 to 3, as a row may leave some out at the
    // end. With AllOrNone, originals must number 0 or 3.
    if (N > Max || (AllOrNone && N != 0 && N != Max))
      Fail(std::string(What) + " count " + std::to_string(N) + " does not match the " +
           std::to_string(Max) + " columns");
    Need(N, What);
    std::vector<Variant> Vs;
    Vs.reserve(N);
    for (uint32_t I = 0; I < N; ++I) Vs.push_back(Value());
    return Vs;
  }

 private:
  std::string_view FData;
  size_t FPos = 0;
};

}  // namespace

std::string SaveRecordsetBinary(const RecordsetData& Data) {
  Writer W;
  W.Out.append(kMagic, sizeof kMagic);
  W.U32(static_cast<uint32_t>(Data.Columns.size()));
  // The row count takes 64 bits, the column count 32; the header size counts on both widths.
  W.U64(Data.Rows.size());
  for (const ColumnInfo& C : Data.Columns) {
    W.Str(C.Name);
    W.I32(C.Type);
    W.I32(C.DefinedSize);
    W.I32(C.Precision);
    W.I32(C.NumericScale);
    W.I32(C.Attributes);
    W.Str(C.BaseTable);
    W.Str(C.BaseColumn);
    // Bit 0 marks auto-increment and bit 1 a key, so a column that is both gets 3.
    W.U8((C.AutoIncrement ? 1 : 0) | (C.Key ? 2 : 0));
  }
  for (const RowData& R : Data.Rows) {
    W.U8(static_cast<uint8_t>(R.State));
    W.Values(R.Values);
    // A row without originals still writes their count, 0, because the reader expects two value
    // lists in each row.
    W.Values(R.Original);
  }
  W.Out.append(kTrailer, sizeof kTrailer);
  // Out is a member of a local, which a plain return would copy; the move avoids a second buffer
  // of the file's size.
  return std::move(W.Out);
}

RecordsetData LoadRecordsetBinary(std::string_view Content, bool TrimTrailingNulls) {
  Reader Rd(Content);
  // The size comes first, so that substr and the header reads below stay in range; a short or
  // foreign file gets this one message.
  if (Content.size() < kHeaderSize || Content.substr(2, 3) != "TG!")
    Rd.Fail("the binary header is missing");
  std::string_view Magic = Rd.Raw(sizeof kMagic, "the header");
  if (Magic[0] != kMagic[0]) Rd.Fail("the binary header is not this system's");
  if (static_cast<uint8_t>(Magic[1]) != kBinaryPersistVersion)
    Rd.Fail("binary format version " + std::to_string(static_cast<uint8_t>(Magic[1])) +
            " is not supported");
  // The last four magic bytes are 0D 0A 1A 0A. A transfer that rewrites line ends alters them, for
  // instance by dropping the 0D.
  if (Magic.substr(5) != std::string_view(kMagic + 5, 4))
    Rd.Fail("the header was altered by a text-mode transfer");
  uint32_t NCols = Rd.U32("the column count");
  uint64_t NRows = Rd.U64("the row count");
  // The product is formed in 64 bits, where the largest 32-bit count times 33 still fits.
  if (uint64_t(NCols) * kMinColumnSize > Rd.Remaining())
    Rd.Fail("the column count " + std::to_string(NCols) + " exceeds the file");
  RecordsetData D;
  D.TrailingNullsLeftOut = TrimTrailingNulls;
  D.Columns.reserve(NCols);
  for (uint32_t I = 0; I < NCols; ++I) {
    Rd.Where = "column " + std::to_string(I + 1);
    ColumnInfo C;
    C.Name = Rd.Str("a column name");
    C.Type = static_cast<DataTypeEnum>(Rd.I32("a column type"));
    C.DefinedSize = Rd.I32("a column size");
    C.Precision = Rd.I32("a column precision");
    C.NumericScale = Rd.I32("a column scale");
    C.Attributes = Rd.I32("column attributes");
    C.BaseTable = Rd.Str("a base table name");
    C.BaseColumn = Rd.Str("a base column name");
    uint8_t Flags = Rd.U8("column flags");
    // Bits above the two known ones are refused rather than dropped without notice.
    if (Flags & ~3u) Rd.Fail("unknown column flags");
    C.AutoIncrement = Flags & 1;
    C.Key = Flags & 2;
    D.Columns.push_back(std::move(C));
  }
  // Divides because a 64-bit row count times 9 could overflow. With 90 bytes left, 10 rows pass
  // and 11 fail. The cast to size_t below relies on this bound.
  if (NRows > Rd.Remaining() / kMinRowSize)
    Rd.Fail("the row count " + std::to_string(NRows) + " exceeds the file");
  D.Rows.reserve(static_cast<size_t>(NRows));
  for (uint64_t I = 0; I < NRows; ++I) {
    Rd.Where = "row " + std::to_string(I + 1);
    RowData R;
    uint8_t State = Rd.U8("a row state");
    if (State > static_cast<uint8_t>(RowState::Deleted))
      Rd.Fail("unknown row state " + std::to_string(State));
    R.State = static_cast<RowState>(State);
    R.Values = Rd.Values(NCols, false, "the values");
    R.Original = Rd.Values(NCols, true, "the original values");
    if (TrimTrailingNulls) {
      // Values a row does not give are Empty, the NULLs after them left out.
      R.Values.resize(NCols);
      LeaveOutTrailingNulls(R);
    }
    D.Rows.push_back(std::move(R));
  }
  // Otherwise the messages about the end marker would name the last row.
  Rd.Where.clear();
  // The length is tested before Raw, so that a file cut off here reports the missing marker and
  // not a read past the end.
  if (Rd.Remaining() < sizeof kTrailer ||
      Rd.Raw(sizeof kTrailer, "the trailer") != std::string_view(kTrailer, sizeof kTrailer))
    Rd.Fail("the end marker is missing");
  if (Rd.Remaining() != 0) Rd.Fail("unexpected bytes after the end marker");
  return D;
}

}  // namespace Ado
