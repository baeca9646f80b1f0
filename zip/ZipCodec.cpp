// The piecewise packer and decoders.
#include "zip/ZipCodec.h"

#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "zip/detail/ZipInternal.h"

namespace {

// Source pieces are a whole number of the 65,531-byte stored blocks zlib emits
// through a 64 KiB output buffer: level-0 output then matches a one-shot call.
constexpr size_t SourcePiece = 4 * 65531;
constexpr size_t OutputBuffer = 64 * 1024;
constexpr size_t PackedPiece = 256 * 1024;
constexpr size_t DecodedPiece = 256 * 1024;
// The zlib reader takes packed input in chunks of this size (and reports each).
constexpr size_t InflateChunk = 64 * 1024;

[[noreturn]] void Refused(TZipErrorCode Code, const std::string& Why) {
  throw EZipError(Code, Why);
}

// Reads up to Count bytes; a file's read error is an error, not an end.
size_t ReadSource(TStream& Source, char* Buffer, size_t Count) {
  if (auto* f = dynamic_cast<TFileStream*>(&Source)) {
    size_t done = 0;
    while (done < Count) {
      ssize_t n = ::read(f->Handle(), Buffer + done, Count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Refused(zeIO, std::strerror(errno));
      if (n == 0) break;
      done += size_t(n);
    }
    return done;
  }
  size_t done = 0;
  while (done < Count) {
    int64_t n = Source.Read(Buffer + done, int64_t(Count - done));
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

struct TInflateGuard {
  z_stream& Z;
  ~TInflateGuard() { inflateEnd(&Z); }
};
struct TBzipGuard {
  bz_stream& B;
  ~TBzipGuard() { BZ2_bzDecompressEnd(&B); }
};

// The packer's buffers and compressor, kept per thread from one pack to the
// next: adding thousands of small files would otherwise allocate, fault in and
// give back a megabyte for each of them. A pack that starts while another runs
// on the same thread (from an event handler) gets its own.
class TPacker {
 public:
  TPacker() = default;
  TPacker(const TPacker&) = delete;
  TPacker& operator=(const TPacker&) = delete;
  ~TPacker() {
    if (FReady) deflateEnd(&FZ);
  }
  // Left uninitialised: the pages of a buffer only cost when data reaches them.
  char* Cur() { return Buffer(FCur, SourcePiece); }
  char* Next() { return Buffer(FNext, SourcePiece); }
  char* Out() { return Buffer(FOut, OutputBuffer); }
  void SwapPieces() { std::swap(FCur, FNext); }
  // A raw deflate stream at Level, window 15 bits, memory level 8.
  z_stream& Start(int Level) {
    if (FReady && Level == FLevel && deflateReset(&FZ) == Z_OK) return FZ;
    if (FReady) deflateEnd(&FZ);
    FReady = false;
    FZ = z_stream{};
    if (deflateInit2(&FZ, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EZipError(zeIO, "Cannot start the compressor");
    FReady = true;
    FLevel = Level;
    return FZ;
  }
  bool InUse = false;

 private:
  static char* Buffer(std::unique_ptr<char[]>& B, size_t Size) {
    if (!B) B.reset(new char[Size]);
    return B.get();
  }
  std::unique_ptr<char[]> FCur, FNext, FOut;
  z_stream FZ{};
  bool FReady = false;
  int FLevel = 0;
};

thread_local TPacker ThreadPacker;

void Call(const std::function<void()>& F) {
  if (F) F();
}
void Call(const std::function<void(uint64_t)>& F, uint64_t V) {
  if (F) F(V);
}

}  // namespace

void WriteStream(TStream& Stream, const void* Buffer, size_t Count) {
  if (Count == 0) return;
  errno = 0;
  if (Stream.Write(Buffer, int64_t(Count)) != int64_t(Count))
    Refused(zeIO, errno ? std::strerror(errno) : "Stream write error");
}

TPackResult PackStream(TStream& Source, TStream& Sink, int Level, uint64_t MaxSize,
                       const TCodecHooks& Hooks) {
  TPackResult r;
  TPacker own;
  TPacker& packer = ThreadPacker.InUse ? own : ThreadPacker;
  struct TUse {
    TPacker& P;
    bool Was;
    ~TUse() { P.InUse = Was; }
  } use{packer, packer.InUse};
  packer.InUse = true;
  char* cur = packer.Cur();
  size_t n = ReadSource(Source, cur, SourcePiece);
  if (n == 0) return r;  // empty: stored, no data
  r.Method = MethodDeflated;
  z_stream& zs = packer.Start(Level);
  char* out = packer.Out();
  zs.next_out = reinterpret_cast<Bytef*>(out);
  zs.avail_out = uInt(OutputBuffer);
  for (;;) {
    // One piece ahead, so that the last piece goes in together with Z_FINISH.
    char* next = packer.Next();
    size_t m = ReadSource(Source, next, SourcePiece);
    const bool last = m == 0;
    r.Crc = UpdateCrc32(r.Crc, cur, n);
    r.Size += n;
    if (r.Size > MaxSize) Refused(zeLimit, "the data is larger than the size allowed");
    Call(Hooks.OnPiece, r.Size);
    zs.next_in = reinterpret_cast<Bytef*>(cur);
    zs.avail_in = uInt(n);
    int rc;
    do {
      rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) Refused(zeIO, "Compression failed");
      if (zs.avail_out == 0) {
        WriteStream(Sink, out, OutputBuffer);
        r.PackedSize += OutputBuffer;
        zs.next_out = reinterpret_cast<Bytef*>(out);
        zs.avail_out = uInt(OutputBuffer);
        Call(Hooks.OnOutputBuffer, zs.total_in);
      }
    } while (last ? rc != Z_STREAM_END : zs.avail_in > 0);
    if (last) break;
    packer.SwapPieces();
    cur = packer.Cur();
    n = m;
    Call(Hooks.BetweenPieces);
  }
  size_t tail = OutputBuffer - zs.avail_out;
  WriteStream(Sink, out, tail);
  r.PackedSize += tail;
  if (r.PackedSize > MaxSize) Refused(zeLimit, "the data is larger than the size allowed");
  return r;
}

uint32_t UnpackRange(TStream& Archive, uint64_t DataPos, uint64_t PackedSize, uint16_t Method,
                     uint64_t Declared, const std::function<void(const char*, size_t)>& Out,
                     const TCodecHooks& Hooks) {
  const uint64_t size = uint64_t(std::max<int64_t>(Archive.Size(), 0));
  if (DataPos > size || size - DataPos < PackedSize)
    Refused(zeTruncated, "compressed data is truncated");
  uint32_t crc = 0;
  uint64_t produced = 0, taken = 0;
  std::string in,
      dec(size_t(std::min<uint64_t>(DecodedPiece, std::max<uint64_t>(Declared, 1))), '\0');
  auto emit = [&](const char* p, size_t k) {
    if (k == 0) return;
    crc = UpdateCrc32(crc, p, k);
    Out(p, k);
    produced += k;
    Call(Hooks.OnPiece, produced);
  };
  // The next piece of packed input, read from the archive.
  auto readPiece = [&]() -> size_t {
    size_t k = size_t(std::min<uint64_t>(PackedPiece, PackedSize - taken));
    in.resize(k);
    if (k && !ReadStreamAt(Archive, DataPos + taken, in.data(), k))
      Refused(zeTruncated, "compressed data is truncated");
    taken += k;
    return k;
  };

  if (Method == MethodStored) {
    if (PackedSize < Declared) Refused(zeTruncated, "stored data is shorter than its size");
    while (produced < Declared) {
      size_t k = size_t(std::min<uint64_t>(PackedPiece, Declared - produced));
      in.resize(k);
      if (!ReadStreamAt(Archive, DataPos + produced, in.data(), k))
        Refused(zeTruncated, "compressed data is truncated");
      emit(in.data(), k);
      Call(Hooks.BetweenPieces);
    }
    return crc;
  }

  if (Method == MethodDeflated) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) Refused(zeIO, "cannot start the inflater");
    TInflateGuard guard{zs};
    size_t have = 0, used = 0;  // bytes of the piece read, and fed to zlib
    bool inputDone = false;
    while (produced < Declared) {
      if (zs.avail_in == 0 && !inputDone) {
        if (used == have) {
          inputDone = taken >= PackedSize;
          if (!inputDone) {
            have = readPiece();
            used = 0;
          }
        }
        if (!inputDone) {
          size_t k = std::min(InflateChunk, have - used);
          zs.next_in = reinterpret_cast<Bytef*>(in.data() + used);
          zs.avail_in = uInt(k);
          used += k;
          Call(Hooks.OnInputChunk, produced);
        }
      }
      zs.next_out = reinterpret_cast<Bytef*>(dec.data());
      zs.avail_out = uInt(std::min<uint64_t>(dec.size(), Declared - produced));
      const uInt room = zs.avail_out;
      int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        Refused(zeDamaged, zs.msg ? zs.msg : "corrupt compressed data");
      const size_t k = room - zs.avail_out;
      emit(dec.data(), k);
      // Output held back by a full buffer still comes without more input.
      if (rc == Z_STREAM_END || (k == 0 && zs.avail_in == 0 && inputDone)) break;
      Call(Hooks.BetweenPieces);
    }
  } else if (Method == MethodBzip2) {
    bz_stream bs{};
    if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) Refused(zeIO, "cannot start the bzip2 decoder");
    TBzipGuard guard{bs};
    bool inputDone = false;
    while (produced < Declared) {
      if (bs.avail_in == 0 && !inputDone) {
        inputDone = taken >= PackedSize;
        if (!inputDone) {
          size_t k = readPiece();
          bs.next_in = in.data();
          bs.avail_in = unsigned(k);
        }
      }
      bs.next_out = dec.data();
      bs.avail_out = unsigned(std::min<uint64_t>(dec.size(), Declared - produced));
      const unsigned room = bs.avail_out;
      int rc = BZ2_bzDecompress(&bs);
      if (rc != BZ_OK && rc != BZ_STREAM_END) Refused(zeDamaged, "corrupt bzip2 data");
      const size_t k = room - bs.avail_out;
      emit(dec.data(), k);
      Call(Hooks.OnInputChunk, produced);
      if (rc == BZ_STREAM_END || (k == 0 && bs.avail_in == 0 && inputDone)) break;
      Call(Hooks.BetweenPieces);
    }
  } else {
    Refused(zeUnsupportedMethod, "method " + std::to_string(Method) + " cannot be decoded");
  }
  if (produced < Declared) Refused(zeTruncated, "data is shorter than its declared size");
  return crc;
}
