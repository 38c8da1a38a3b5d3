#include "Core/Lib/Hash/Base64.h"

#include "Core/Lib/Serialization/Stream_Memory.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Output is gathered in whole groups and written a chunk at a time, so the
// stream sees few calls; a group is never split across writes.
constexpr uint32 kChunkSize = 1024;

// What each byte means to the decoder: its 6-bit value for the alphabet,
// kSkip for padding and white space, kForeign for everything else. A table
// keeps the hot loop free of data-dependent branches.
constexpr int8 kSkip = -1;
constexpr int8 kForeign = -2;

struct DecodeTable {
  int8 value[256];
  constexpr DecodeTable() : value() {
    for (int32 i = 0; i < 256; ++i) value[i] = kForeign;
    for (int32 i = 0; i < 64; ++i) value[uint8(kAlphabet[i])] = int8(i);
    for (char ch : {kPad, ' ', '\t', '\r', '\n'}) value[uint8(ch)] = kSkip;
  }
};
constexpr DecodeTable kDecode;

}  // namespace

void Base64Encode(const void* data, uint64 length, Stream& out) {
  const uint8* in = static_cast<const uint8*>(data);
  uint32 remaining = uint32(length);
  char chunk[kChunkSize];
  uint32 used = 0;
  while (remaining >= 3) {
    uint8 b0 = in[0], b1 = in[1], b2 = in[2];
    char* group = chunk + used;
    group[0] = kAlphabet[b0 >> 2];
    group[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    group[2] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    group[3] = kAlphabet[b2 & 63];
    used += 4;
    if (used == kChunkSize) {
      out.WriteElements(chunk, 1, used);
      used = 0;
    }
    in += 3;
    remaining -= 3;
  }
  // A short last group is filled with zero bytes; its missing characters
  // become padding.
  if (remaining > 0) {
    uint8 b0 = in[0];
    uint8 b1 = remaining > 1 ? in[1] : 0;
    char* group = chunk + used;
    group[0] = kAlphabet[b0 >> 2];
    group[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    group[2] = remaining > 1 ? kAlphabet[(b1 & 15) << 2] : kPad;
    group[3] = kPad;
    used += 4;
  }
  if (used > 0) out.WriteElements(chunk, 1, used);
}

NarrowString Base64EncodeToString(const void* data, uint64 length) {
  Stream_Memory encoding(Endian::kLittle, _("Encoding"));
  Base64Encode(data, length, encoding);
  NarrowString result;
  int64 size = encoding.Tell();
  if (size > 0) {
    result.Append(NarrowStringRef(reinterpret_cast<const char*>(encoding.Data()),
                                  Text_CheckedInt32(size)));
  }
  return result;
}

NarrowString Base64EncodeToString(const NarrowString& bytes) {
  return Base64EncodeToString(bytes.Data(), uint64(bytes.Length()));
}

bool Base64Decode(const char* text, uint64 length, Stream& out) {
  uint32 count = uint32(length);
  VX_ASSERT(text != nullptr || count == 0, "NULL data");
  const uint8* in = reinterpret_cast<const uint8*>(text);
  bool clean = true;
  uint8 chunk[kChunkSize];
  uint32 used = 0;
  uint8 sextets[4];
  uint32 collected = 0;

  for (uint32 i = 0; i < count; ++i) {
    int8 value = kDecode.value[in[i]];
    if (value < 0) {
      if (value == kForeign) clean = false;
      continue;
    }
    sextets[collected++] = uint8(value);
    if (collected < 4) continue;
    chunk[used++] = uint8((sextets[0] << 2) | (sextets[1] >> 4));
    chunk[used++] = uint8((sextets[1] << 4) | (sextets[2] >> 2));
    chunk[used++] = uint8((sextets[2] << 6) | sextets[3]);
    collected = 0;
    if (used + 3 > kChunkSize) {
      out.WriteElements(chunk, 1, used);
      used = 0;
    }
  }

  // A short last group of n characters carries n - 1 bytes; one character
  // alone carries too few bits for any.
  if (collected == 1) clean = false;
  if (collected >= 2) {
    for (uint32 i = collected; i < 4; ++i) sextets[i] = 0;
    uint8 bytes[3] = {uint8((sextets[0] << 2) | (sextets[1] >> 4)),
                      uint8((sextets[1] << 4) | (sextets[2] >> 2)),
                      uint8((sextets[2] << 6) | sextets[3])};
    for (uint32 i = 0; i + 1 < collected; ++i) chunk[used++] = bytes[i];
  }
  if (used > 0) out.WriteElements(chunk, 1, used);
  return clean;
}
