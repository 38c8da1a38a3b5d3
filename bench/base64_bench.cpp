// Base64 encode and decode throughput: ours (through a memory stream) against
// OpenSSL's EVP_EncodeBlock/EVP_DecodeBlock on the same 16 MiB of bytes.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Hash/Base64.h"
#include "Core/Lib/Serialization/Stream_Memory.h"

namespace {

constexpr size_t kInputSize = 16u << 20;
constexpr int kRounds = 5;

template <typename F>
double BestSeconds(F&& run) {
  // 1e30 is above any measured time, so the first round always replaces it.
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

void Report(const char* what, double ours, double peer) {
  // Throughput is the input size in MiB over the best time; a time ratio below 1 means ours was
  // faster.
  double mib = double(kInputSize) / (1 << 20);
  std::printf("%-7s ours %8.1f MiB/s   OpenSSL %8.1f MiB/s   ours/OpenSSL time ratio %.2f\n", what,
              mib / ours, mib / peer, ours / peer);
}

}  // namespace

int main() {
  Mem::Init(0, nullptr);
  {
    std::vector<uint8> input(kInputSize);
    // A fixed seed makes every run encode the same bytes; bits 16 to 23 are kept because the low
    // bits of this kind of generator repeat with short periods.
    uint32 state = 12345;
    for (uint8& b : input) {
      state = state * 1103515245u + 12345u;
      b = uint8(state >> 16);
    }
    // Four characters per three bytes, rounded up: (16777216 + 2) / 3 * 4 = 22369624; the extra
    // byte in text takes the NUL that EVP_EncodeBlock writes after the text.
    size_t textSize = (kInputSize + 2) / 3 * 4;
    std::vector<uint8> text(textSize + 1);
    // EVP_DecodeBlock also outputs the bytes that padding stands for, so it writes 16777218 bytes
    // here, 2 past the input; the 3 spare bytes hold them.
    std::vector<uint8> decoded(kInputSize + 3);

    double oursEncode = BestSeconds([&] {
      Stream_Memory out(_("Encode"), text.data(), text.data() + textSize, StreamMode::kWrite);
      Base64Encode(input.data(), input.size(), out);
    });
    // The peer encodes into the same buffer next, so our text is copied out first for the
    // comparison.
    std::vector<uint8> oursText(text.begin(), text.begin() + textSize);
    double peerEncode = BestSeconds([&] { EVP_EncodeBlock(text.data(), input.data(), int(input.size())); });
    bool sameText = std::memcmp(oursText.data(), text.data(), textSize) == 0;

    double oursDecode = BestSeconds([&] {
      Stream_Memory out(_("Decode"), decoded.data(), decoded.data() + decoded.size(), StreamMode::kWrite);
      Base64Decode(reinterpret_cast<const char*>(text.data()), textSize, out);
    });
    // Checked before the peer decode overwrites the buffer, and over the first kInputSize bytes
    // only.
    bool oursRoundTrip = std::memcmp(decoded.data(), input.data(), kInputSize) == 0;
    double peerDecode = BestSeconds([&] { EVP_DecodeBlock(decoded.data(), text.data(), int(textSize)); });

    std::printf("Base64 over %zu MiB, best of %d (outputs %s, round trip %s)\n", kInputSize >> 20,
                kRounds, sameText ? "identical" : "DIFFERENT", oursRoundTrip ? "exact" : "BROKEN");
    Report("encode", oursEncode, peerEncode);
    Report("decode", oursDecode, peerDecode);
  }
  Mem::Shutdown();
  return 0;
}
