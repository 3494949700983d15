// The streaming decoder: the payload is read through a small buffer and decoded by zlib's own
// streaming inflate or the LZMA SDK's dictionary interface, so that a record of any size costs
// a few buffers and (LZMA) a dictionary no larger than the record's unpacked size.
#include "io/record_stream.h"

#include <LzmaDec.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "io/lzma_allocator.h"
#include "io/package_record.h"

namespace {

constexpr uint32_t kBufferSize = 64 * 1024;

// The payload of one record, handed out in buffer-sized pieces; never reads past the packed
// size, and tells a file that failed or ended early from a payload that is simply used up.
class PayloadReader {
 public:
  PayloadReader(CGenFile& file, uint32_t packedSize) : file_(file), left_(packedSize) {}

  bool Allocate() {
    buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
    return buffer_ != nullptr;
  }
  // Refills the buffer once it is used up: false when the file cannot deliver the bytes (a
  // region past the file's end is a failure, never zeros).
  bool Refill() {
    if (position_ < filled_ || left_ == 0) return true;
    const uint32_t wanted = std::min(left_, kBufferSize);
    if (!file_.Read(buffer_.get(), wanted)) return false;
    left_ -= wanted;
    position_ = 0;
    filled_ = wanted;
    return true;
  }
  const uint8_t* data() const { return buffer_.get() + position_; }
  uint32_t available() const { return filled_ - position_; }
  void Consume(size_t count) { position_ += static_cast<uint32_t>(count); }
  bool exhausted() const { return left_ == 0 && position_ == filled_; }

 private:
  CGenFile& file_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t left_;
  uint32_t position_ = 0;
  uint32_t filled_ = 0;
};

// The decoders' outcome, turned into the contract's codes in one place.
enum class Outcome { Done, BadData, OutOfMemory, ReadFailed, WriteFailed };

ResultCode CodeFor(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done:
      return kOk;
    case Outcome::OutOfMemory:
      return kErrNotEnoughMemory;
    case Outcome::ReadFailed:
      return kErrReadFault;
    case Outcome::WriteFailed:
      return kErrWriteFault;
    case Outcome::BadData:
      break;
  }
  return kResultBadRecord;
}

// Ends the inflate state on every path.
class InflateState {
 public:
  ~InflateState() {
    if (initialised_) inflateEnd(&stream_);
  }
  int Init() {
    const int result = inflateInit(&stream_);
    initialised_ = result == Z_OK;
    return result;
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_ = {};
  bool initialised_ = false;
};

Outcome InflateStream(PayloadReader& payload, uint32_t unpackedSize, PackerOutput& out) {
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[kBufferSize]);
  InflateState state;
  if (!output) return Outcome::OutOfMemory;
  const int init = state.Init();
  if (init == Z_MEM_ERROR) return Outcome::OutOfMemory;
  if (init != Z_OK) return Outcome::BadData;
  z_stream& stream = state.stream();
  uint64_t written = 0;
  for (;;) {
    if (!payload.Refill()) return Outcome::ReadFailed;
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = payload.available();
    stream.next_out = output.get();
    stream.avail_out = kBufferSize;
    const int result = inflate(&stream, Z_NO_FLUSH);
    payload.Consume(payload.available() - stream.avail_in);
    const uint32_t produced = kBufferSize - stream.avail_out;
    written += produced;
    // More than the header's size is refused before any of it is handed on.
    if (written > unpackedSize) return Outcome::BadData;
    if (produced != 0 && !out.Write(output.get(), produced)) return Outcome::WriteFailed;
    if (result == Z_STREAM_END) {
      // The stream ends exactly at the payload's end and yields exactly the header's size.
      return written == unpackedSize && payload.exhausted() ? Outcome::Done : Outcome::BadData;
    }
    if (result == Z_MEM_ERROR) return Outcome::OutOfMemory;
    if (result == Z_BUF_ERROR) {
      // No progress was possible: with the payload used up, the stream was cut short.
      if (payload.exhausted()) return Outcome::BadData;
      continue;
    }
    if (result != Z_OK) return Outcome::BadData;
  }
}

// Frees the decoder's probabilities and our window on every path; both come from the LZMA
// allocator, so that running out of memory has one shape.
class LzmaState {
 public:
  LzmaState() { LzmaDec_Construct(&decoder_); }
  ~LzmaState() {
    LzmaDec_FreeProbs(&decoder_, &g_lzmaAllocator);
    if (decoder_.dic != nullptr) g_lzmaAllocator.Free(&g_lzmaAllocator, decoder_.dic);
  }
  LzmaState(const LzmaState&) = delete;
  LzmaState& operator=(const LzmaState&) = delete;
  CLzmaDec& decoder() { return decoder_; }
  bool AllocateWindow(uint32_t size) {
    decoder_.dic = static_cast<Byte*>(g_lzmaAllocator.Alloc(&g_lzmaAllocator, size));
    decoder_.dicBufSize = size;
    return decoder_.dic != nullptr;
  }

 private:
  CLzmaDec decoder_;
};

Outcome DecodeLzmaStream(PayloadReader& payload, uint32_t packedSize, uint32_t unpackedSize,
                         PackerOutput& out) {
  uint8_t properties[LZMA_PROPS_SIZE];
  if (packedSize < LZMA_PROPS_SIZE) return Outcome::BadData;
  // The first piece of a payload of 5 bytes or more holds the properties whole.
  if (!payload.Refill()) return Outcome::ReadFailed;
  std::memcpy(properties, payload.data(), LZMA_PROPS_SIZE);
  payload.Consume(LZMA_PROPS_SIZE);

  CLzmaProps decoded;
  if (LzmaProps_Decode(&decoded, properties, LZMA_PROPS_SIZE) != SZ_OK) return Outcome::BadData;
  LzmaState state;
  CLzmaDec& decoder = state.decoder();
  const SRes allocated =
      LzmaDec_AllocateProbs(&decoder, properties, LZMA_PROPS_SIZE, &g_lzmaAllocator);
  if (allocated == SZ_ERROR_MEM) return Outcome::OutOfMemory;
  if (allocated != SZ_OK) return Outcome::BadData;
  // The decoder looks back at most the dictionary size, and never before the record's first
  // byte: a window of the smaller of the two holds every match (a small record never costs the
  // properties' 16 MiB). One byte at least, so that an empty record has a valid buffer.
  const uint32_t window = std::max<uint32_t>(1, std::min(decoded.dicSize, unpackedSize));
  if (!state.AllocateWindow(window)) return Outcome::OutOfMemory;
  LzmaDec_Init(&decoder);

  uint32_t left = unpackedSize;
  for (;;) {
    if (!payload.Refill()) return Outcome::ReadFailed;
    if (decoder.dicPos == decoder.dicBufSize) decoder.dicPos = 0;
    const SizeT start = decoder.dicPos;
    // At most a buffer's worth per call, so that the output comes in pieces of the same size
    // whatever the window's.
    const SizeT limit =
        start + std::min<SizeT>({decoder.dicBufSize - start, left, SizeT{kBufferSize}});
    SizeT consumed = payload.available();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDec_DecodeToDic(&decoder, limit, payload.data(), &consumed,
                                            LZMA_FINISH_ANY, &status);
    payload.Consume(consumed);
    if (result != SZ_OK) return Outcome::BadData;
    const SizeT produced = decoder.dicPos - start;
    left -= static_cast<uint32_t>(produced);
    if (produced != 0 && !out.Write(decoder.dic + start, produced)) return Outcome::WriteFailed;
    if (left == 0) {
      // Without an end marker the stream ends where the range coder does (its code back at
      // 0), and that must be the payload's end: anything after it would be more data.
      return status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK && payload.exhausted()
                 ? Outcome::Done
                 : Outcome::BadData;
    }
    // An end marker before the header's size, or a decoder that needs bytes the payload does
    // not have: fewer bytes than claimed. (A used-up payload alone is no fault: the rest of a
    // long match may still be due.) Every call with room for output either makes progress or
    // says why not, so a call that does neither is a fault too, never a reason to spin.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK ||
        (status == LZMA_STATUS_NEEDS_MORE_INPUT && payload.exhausted()) ||
        (consumed == 0 && produced == 0)) {
      return Outcome::BadData;
    }
  }
}

uint32_t LittleU32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

bool ReadHeader(CGenFile& file, PackageCodec& codec, uint32_t& unpackedSize,
                uint32_t& packedSize) {
  uint8_t header[PackageRecord::kHeaderSize];
  if (!file.Read(header, sizeof header)) return false;
  if (std::memcmp(header, PackageRecord::kMagicZlib, PackageRecord::kMagicSize) == 0) {
    codec = PackageCodec::Zlib;
  } else if (std::memcmp(header, PackageRecord::kMagicLzma, PackageRecord::kMagicSize) == 0) {
    codec = PackageCodec::Lzma;
  } else {
    codec = PackageCodec{};
  }
  unpackedSize = LittleU32(header + PackageRecord::kMagicSize);
  packedSize = LittleU32(header + PackageRecord::kMagicSize + 4);
  return true;
}

}  // namespace

ResultCode DecodeRecordStream(CGenFile& file, uint32_t offset, uint32_t length, PackerOutput& out,
                              uint32_t* unpackedSize) {
  if (length < PackageRecord::kHeaderSize) return kResultBadRecord;
  if (!SeekToOffset(file, offset)) return kErrReadFault;
  PackageCodec codec;
  uint32_t unpacked = 0;
  uint32_t packed = 0;
  if (!ReadHeader(file, codec, unpacked, packed)) return kErrReadFault;
  if (codec != PackageCodec::Zlib && codec != PackageCodec::Lzma) return kResultBadRecord;
  if (packed > length - PackageRecord::kHeaderSize) return kResultBadRecord;
  if (unpackedSize != nullptr) *unpackedSize = unpacked;
  PayloadReader payload(file, packed);
  if (!payload.Allocate()) return kErrNotEnoughMemory;
  const Outcome outcome = codec == PackageCodec::Zlib
                              ? InflateStream(payload, unpacked, out)
                              : DecodeLzmaStream(payload, packed, unpacked, out);
  return CodeFor(outcome);
}
