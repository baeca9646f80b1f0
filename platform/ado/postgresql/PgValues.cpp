// Long values on the server: a value is read in place with range reads
// (substring) in one snapshot until the reader lets go, each telling which version
// of the row it read (xmin and ctid change with every update of the row); a write
// sends the value once as one binary parameter; the check that the row still
// holds the value read is made on the row locked FOR UPDATE inside the write
// transaction.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/ado/postgresql/PgSession.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace Ado::Detail {

namespace {

[[noreturn]] void RowChanged() {
  RaiseRowChanged(kPgSource);
}

// Bytes fetched per range read at least: small reads (an archive's records) are
// served from what one read brought.
constexpr int64_t kReadAhead = 256 * 1024;
// Bytes fetched per range read at most.
constexpr int64_t kLargestRead = 4 << 20;

struct Place {
  std::string Table, Column, KeyExpr;
  int64_t Row;
  bool Text = false;  // a text value: read as its bytes (ranges of text count characters)
  std::string From() const {
    return " FROM " + QuoteIdentifier(Table) + " WHERE " + KeyExpr + " = $1";
  }
  std::string Col() const {
    return Text ? "convert_to(" + QuoteIdentifier(Column) + ", 'UTF8')" : QuoteIdentifier(Column);
  }
};

// The size and tail CRC of the row's value, and the row's version; false when the
// row is gone or holds no value.
bool ReadVersion(PgSession& S, const Place& P, ValueVersion& V, std::string& Stamp,
                 bool ForUpdate) {
  // Locking reads are the writer's, on its own connection; the others the readers'.
  auto Run = [&](const std::string& Sql, const std::vector<std::string>& Params) {
    return ForUpdate ? S.Query(Sql, Params, true) : S.ReadQuery(Sql, Params, true);
  };
  PgResult R =
      Run("SELECT octet_length(" + P.Col() + "), substring(" + P.Col() +
              " from greatest(octet_length(" + P.Col() + ") - " + std::to_string(kVersionTail - 1) +
              ", 1)), xmin::text || '/' || "
              "ctid::text" +
              P.From() + (ForUpdate ? " FOR UPDATE" : ""),
          {std::to_string(P.Row)});
  if (PQntuples(R) == 0 || PQgetisnull(R, 0, 0)) return false;
  // Binary results: octet_length is a big-endian 32-bit integer.
  const unsigned char* N = reinterpret_cast<const unsigned char*>(PQgetvalue(R, 0, 0));
  V.Size = (int64_t(N[0]) << 24) | (int64_t(N[1]) << 16) | (int64_t(N[2]) << 8) | int64_t(N[3]);
  V.TailCrc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(PQgetvalue(R, 0, 1)),
                                          static_cast<uInt>(PQgetlength(R, 0, 1))));
  Stamp.assign(PQgetvalue(R, 0, 2), static_cast<size_t>(PQgetlength(R, 0, 2)));
  return true;
}

class PgValueStream : public ValueStream {
 public:
  PgValueStream(std::shared_ptr<PgSession> S, Place P)
      : FSession(std::move(S)), FPlace(std::move(P)) {
    PgResult R = FSession->ReadQuery("SELECT octet_length(" + FPlace.Col() +
                                         "), xmin::text || '/' || ctid::text" + FPlace.From(),
                                     {std::to_string(FPlace.Row)}, false);
    if (PQntuples(R) == 0 || PQgetisnull(R, 0, 0))
      throw EOleException(kDeletedRow, DB_E_DELETEDROW, kPgSource);
    FSize = std::strtoll(PQgetvalue(R, 0, 0), nullptr, 10);
    FStamp = PQgetvalue(R, 0, 1);
  }

  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
    int64_t N = std::min(Count, FSize - FPosition);
    char* Out = static_cast<char*>(Buffer);
    int64_t Done = 0;
    while (Done < N) {
      int64_t At = FPosition + Done;
      if (At < FBufferAt || At >= FBufferAt + static_cast<int64_t>(FBuffer.size()))
        Fetch(At, N - Done);
      int64_t Have = std::min<int64_t>(N - Done, FBufferAt + FBuffer.size() - At);
      std::memcpy(Out + Done, FBuffer.data() + (At - FBufferAt), static_cast<size_t>(Have));
      Done += Have;
    }
    FPosition += N;
    return N;
  }

  int64_t Size() override { return FSize; }

  ValueVersion Version() override {
    if (!FVersion.Known()) {
      ValueVersion V;
      std::string Stamp;
      if (!ReadVersion(*FSession, FPlace, V, Stamp, false) || V.Size != FSize) RowChanged();
      if (!FStamp.empty() && Stamp != FStamp) RowChanged();
      FVersion = V;
      FStamp = Stamp;
    }
    return FVersion;
  }
  // A reader holds no lock on the server; what it read ahead is dropped, so that
  // the next read asks the server again and sees a change made meanwhile.
  void Release() override {
    FBuffer.clear();
    FBufferAt = 0;
    FSession->EndReadSnapshot();
  }
  void Follow(ValueVersion NewVersion) override {
    FVersion = NewVersion;
    FSize = NewVersion.Size;
    FStamp.clear();  // the next read proves the row holds this version
    FBuffer.clear();
    FBufferAt = 0;
    FSession->EndReadSnapshot();  // it reads what was written from now on
  }

 private:
  // Reads at least Wanted bytes from At (more, up to kReadAhead, when the value
  // has them) and checks that they come from the value this stream reads.
  void Fetch(int64_t At, int64_t Wanted) {
    int64_t Length =
        std::min({std::max(Wanted, kReadAhead), kLargestRead, FSize - At, int64_t(INT_MAX)});
    PgResult R = FSession->ReadQuery(
        "SELECT substring(" + FPlace.Col() + " from $2 for $3), " +
            "xmin::text || '/' || ctid::text" + FPlace.From(),
        {std::to_string(FPlace.Row), std::to_string(At + 1), std::to_string(Length)}, true);
    if (PQntuples(R) == 0 || PQgetisnull(R, 0, 0)) RowChanged();
    std::string Stamp(PQgetvalue(R, 0, 1), static_cast<size_t>(PQgetlength(R, 0, 1)));
    if (Stamp != FStamp) {
      // The row was written since: it may hold the same value still (another
      // column changed), which its size and tail tell.
      ValueVersion Now;
      std::string NowStamp;
      if (!FVersion.Known()) Version();
      if (!ReadVersion(*FSession, FPlace, Now, NowStamp, false) || !(Now == FVersion)) RowChanged();
      if (NowStamp != Stamp) RowChanged();  // written again meanwhile
      FStamp = Stamp;
    }
    if (PQgetlength(R, 0, 0) != Length) RowChanged();
    FBuffer.assign(PQgetvalue(R, 0, 0), static_cast<size_t>(Length));
    FBufferAt = At;
  }

  std::shared_ptr<PgSession> FSession;
  Place FPlace;
  int64_t FSize = 0;
  std::string FStamp;  // the row version read; empty: to be proven
  ValueVersion FVersion;
  std::string FBuffer;
  int64_t FBufferAt = 0;
};

}  // namespace

std::unique_ptr<ValueStream> PgSession::OpenValueStream(const std::string& Table,
                                                        const std::string& Column,
                                                        const TableKey& Key, int64_t Row,
                                                        DataTypeEnum Type) {
  if (!Key.Keyed) return nullptr;
  return std::make_unique<PgValueStream>(
      std::static_pointer_cast<PgSession>(shared_from_this()),
      Place{Table, Column, Key.KeyExpr, Row, !IsBinaryType(Type)});
}

Variant PgSession::ReadLongValue(const std::string& Table, const std::string& Column,
                                 const TableKey& Key, int64_t Row, DataTypeEnum Type) {
  bool Binary = IsBinaryType(Type);
  PgResult R = Query("SELECT " + QuoteIdentifier(Column) + " FROM " + QuoteIdentifier(Table) +
                         " WHERE " + Key.KeyExpr + " = $1",
                     {std::to_string(Row)}, Binary);
  if (PQntuples(R) == 0) Raise(DB_E_DELETEDROW, kDeletedRow, Owner, kPgSource);
  if (PQgetisnull(R, 0, 0)) return Variant::Null();
  std::string Data(PQgetvalue(R, 0, 0), static_cast<size_t>(PQgetlength(R, 0, 0)));
  return Binary ? Variant::FromBytes(std::move(Data)) : Variant(std::move(Data));
}

void PgSession::CheckValueVersion(const std::string& Table, const std::string& Column,
                                  const TableKey& Key, int64_t Row, const ValueVersion& Expected) {
  ValueVersion Now;
  std::string Stamp;
  // FOR UPDATE: a writer that got in first is waited for, and its value compared.
  if (!ReadVersion(*this, Place{Table, Column, Key.KeyExpr, Row, false}, Now, Stamp, true) ||
      !(Now == Expected))
    RowChanged();
}

ValueVersion PgSession::FinishStreamed(Statement& Stmt, const std::string&, const std::string&,
                                       const TableKey&, int64_t, const StreamedValue& Value) {
  // Sent whole with the statement; its version was taken on the way.
  return static_cast<PgStatement&>(Stmt).StreamedVersion(Value.Source.get());
}

}  // namespace Ado::Detail
