#include "Core/Lib/Hash/Base64.h"

#include "Core/Lib/Serialization/Stream_Memory.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Output is gathered in whole groups and written a chunk at a time, so the
// stream sees few calls; a group is never split across writes.
constexpr uint32 kChunkSize = 1024;

// 6-bit value of an alphabet character, -1 for anything else.
int8 SextetOf(uint8 ch) {
  if (ch >= 'A' && ch <= 'Z') return int8(ch - 'A');
  if (ch >= 'a' && ch <= 'z') return int8(ch - 'a' + 26);
  if (ch >= '0' && ch <= '9') return int8(ch - '0' + 52);
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

bool IsSpace(uint8 ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

}  // namespace

void Base64Encode(const void* data, uint64 length, Stream& out) {
  const uint8* in = static_cast<const uint8*>(data);
  uint32 remaining = uint32(length);
  char chunk[kChunkSize];
  uint32 used = 0;
  while (remaining > 0) {
    uint32 real = remaining < 3 ? remaining : 3;
    uint8 b0 = in[0];
    uint8 b1 = real > 1 ? in[1] : 0;
    uint8 b2 = real > 2 ? in[2] : 0;
    char* group = chunk + used;
    group[0] = kAlphabet[b0 >> 2];
    group[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    group[2] = real > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : kPad;
    group[3] = real > 2 ? kAlphabet[b2 & 63] : kPad;
    used += 4;
    if (used == kChunkSize) {
      out.WriteElements(chunk, 1, used);
      used = 0;
    }
    in += real;
    remaining -= real;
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
    int8 value = SextetOf(in[i]);
    if (value < 0) {
      if (in[i] != kPad && !IsSpace(in[i])) clean = false;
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
