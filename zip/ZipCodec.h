// Entry data in bounded pieces: packing a source stream into any sink (the
// archive itself, a temporary file, a buffer a worker fills), and decoding an
// entry's packed bytes straight from the archive stream into a consumer. Memory
// stays a few fixed buffers whatever the entry's size; nothing here touches a
// component, so the calls may run on any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/Streams.h"
#include "zip/ZipErrors.h"
#include "zip/ZipRecords.h"

// What packing a source produced.
struct TPackResult {
  uint16_t Method = MethodStored;  // stored for an empty source, deflated otherwise
  uint32_t Crc = 0;
  uint64_t Size = 0;        // source bytes read
  uint64_t PackedSize = 0;  // bytes written to the sink
};

// Calls a pack or an unpack makes on its own thread while it runs.
struct TCodecHooks {
  // Between pieces of data: a cancel check may raise here.
  std::function<void()> BetweenPieces;
  // After each piece: source bytes read so far (pack), bytes produced (unpack).
  std::function<void(uint64_t Done)> OnPiece;
  // Pack: a full 64 KiB output buffer went to the sink; In is the input consumed.
  std::function<void(uint64_t In)> OnOutputBuffer;
  // Unpack: a chunk of packed input is about to be decoded; Produced so far.
  std::function<void(uint64_t Produced)> OnInputChunk;
};

// Reads Source from its position to its end and writes its packed form at Sink's
// position: nothing for an empty source, raw deflate (no zlib header or trailer)
// at the zlib Level otherwise, byte for byte what one deflate call over the whole
// source gives. A source or packed data longer than MaxSize raises EZipError
// (zeLimit); a refused read or write raises EZipError (zeIO) with the system's
// reason.
TPackResult PackStream(TStream& Source, TStream& Sink, int Level, uint64_t MaxSize,
                       const TCodecHooks& Hooks = {});

// Decodes the PackedSize bytes at DataPos of Archive by Method and hands the
// result to Out in pieces, stopping once Declared bytes came out. Answers the
// CRC-32 of those bytes. Short, corrupt or undecodable data raises EZipError
// whose message is the reason alone (the caller names the entry).
uint32_t UnpackRange(TStream& Archive, uint64_t DataPos, uint64_t PackedSize, uint16_t Method,
                     uint64_t Declared, const std::function<void(const char*, size_t)>& Out,
                     const TCodecHooks& Hooks = {});

// Writes Count bytes at Stream's position; a short write raises EZipError (zeIO)
// with the system's reason when there is one.
void WriteStream(TStream& Stream, const void* Buffer, size_t Count);
