/*
 * Makes a random version-4 UUID. Sixteen bytes come from getrandom, which is repeated after
 * interruptions and short reads. The version and variant bits are then set, and the bytes are
 * written as lowercase hex in 8-4-4-4-12 groups.
 */
#include "Core/Platform/Uuid.h"

#include <cerrno>
#include <sys/random.h>

namespace Platform {

Error CreateRandomUuid(char (&text)[kUuidTextSize]) {
  text[0] = 0;
  uint8 bytes[16];
  size_t got = 0;
  while (got < sizeof(bytes)) {
    ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError("getrandom");
    }
    got += size_t(n);
  }
  bytes[6] = uint8((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = uint8((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static const char kDigits[] = "0123456789abcdef";
  size_t out = 0;
  for (size_t i = 0; i < sizeof(bytes); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give 32 digits plus 4 dashes, 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text[out++] = '-';
    text[out++] = kDigits[bytes[i] >> 4];
    text[out++] = kDigits[bytes[i] & 0x0F];
  }
  text[out] = 0;
  return Error::Ok();
}

}  // namespace Platform
