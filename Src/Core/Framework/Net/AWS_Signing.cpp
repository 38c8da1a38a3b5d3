/*
 * Builds the strings S3 checks on a request and the signatures over them, as functions with no
 * shared state. BreakDown feeds the two date formats; UriEncode, the hex helpers and Sha256Hex
 * produce the encoded pieces. Canonical then AppendHeaderLines order and join the header lines
 * that both versions sign. For version 4 the chain runs canonical request, then string to sign,
 * then an HMAC key derived from day, region and service, then Authorization. Each step rebuilds
 * what it needs from the V4Input, so callers only fill the input once.
 */
#include "Core/Framework/Net/AWS_Signing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Core/Lib/Hash/Base64.h"
#include "Core/Lib/Hash/HMAC.h"
#include "Core/Lib/Text/Conversions.h"

namespace {

const char kHexDigitsLower[] = "0123456789abcdef";
const char kHexDigitsUpper[] = "0123456789ABCDEF";
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The calendar fields of a UTC time, from the standard library's civil
// calendar: no time zone database, no locale, the same on every system.
struct UtcTime {
  int32 year, month, day, weekday, hour, minute, second;
};

// floor<days> rounds toward the past, so a negative time still splits into a valid day and a time
// of day that is not negative: -1 gives 1969-12-31 23:59:59, and 86399 gives 1970-01-01 23:59:59.
UtcTime BreakDown(int64 secondsSince1970) {
  using namespace std::chrono;
  sys_seconds time{seconds(secondsSince1970)};
  sys_days day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss<seconds> clock{time - day};
  UtcTime result;
  result.year = int32(date.year());
  result.month = int32(unsigned(date.month()));
  result.day = int32(unsigned(date.day()));
  // c_encoding counts from 0 for Sunday, the order kDayNames uses; month comes out 1 to 12, hence
  // kMonthNames[t.month - 1] in HttpDate.
  result.weekday = int32(weekday{day}.c_encoding());
  result.hour = int32(clock.hours().count());
  result.minute = int32(clock.minutes().count());
  result.second = int32(clock.seconds().count());
  return result;
}

bool IsUnreserved(uint8 c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Header values are signed without the white space around them, and runs of
// spaces inside collapse to one.
NarrowString Trimmed(const NarrowString& text) {
  NarrowString result;
  bool pendingSpace = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      // A space is only owed once some text is kept, so leading white space vanishes; a trailing
      // one is never written because nothing follows it, so "  a \t b  " becomes "a b".
      pendingSpace = !result.IsEmpty();
      continue;
    }
    if (pendingSpace) result.Append(' ');
    pendingSpace = false;
    result.Append(c);
  }
  return result;
}

// Lower-cased names, trimmed values, sorted by name (a stable sort keeps
// repeated names in the order they were given).
AwsHeaderList Canonical(const AwsHeaderList& headers) {
  AwsHeaderList result;
  for (const AwsHeader& header : headers)
    result.Add(AwsHeader{NarrowString(header.name).ToLower(), Trimmed(header.value)});
  // Byte order of the lower-cased names; stability keeps repeated names in input order, which is
  // the order their values are joined in.
  std::stable_sort(result.begin(), result.end(), [](const AwsHeader& a, const AwsHeader& b) {
    return std::strcmp(a.name.Data(), b.name.Data()) < 0;
  });
  return result;
}

// "name:value\n" per name; the values of a repeated name joined by ",".
void AppendHeaderLines(const AwsHeaderList& sorted, NarrowString& out) {
  for (int32 i = 0; i < sorted.Count(); ++i) {
    // Only adjacent names are compared, so the list must already be sorted: x-amz-meta:a followed
    // by x-amz-meta:b gives "x-amz-meta:a,b\n".
    bool sameAsPrevious = i > 0 && sorted[i].name == sorted[i - 1].name;
    if (sameAsPrevious) {
      out.Resize(out.Length() - 1);  // the previous line's "\n"
      out.Append(',');
    } else {
      out.Append(sorted[i].name);
      out.Append(':');
    }
    out.Append(sorted[i].value);
    out.Append('\n');
  }
}

void AppendLine(NarrowString& text, const NarrowStringRef& line) {
  text.Append(line);
  text.Append('\n');
}

// The "yyyymmdd" that opens an x-amz-date.
NarrowStringRef DayOf(const NarrowString& amzDate) {
  // A date shorter than eight characters yields all of it rather than reading past the end.
  return NarrowStringRef(amzDate.Data(), amzDate.Length() < 8 ? amzDate.Length() : 8);
}

Hash::Digest HmacSha256(const NarrowStringRef& key, const NarrowStringRef& data) {
  Hash::Digest digest;
  Hmac::Compute(Hmac::kSHA256, key.Data(), uint64(key.Length()), data.Data(), uint64(data.Length()),
                digest);
  return digest;
}

Hash::Digest HmacSha256(const Hash::Digest& key, const NarrowStringRef& data) {
  // The previous digest's raw bytes become the next key, which is how V4Signature chains its
  // HMACs.
  return HmacSha256(NarrowStringRef(reinterpret_cast<const char*>(key.bytes), int32(key.size)), data);
}

}  // namespace

namespace AwsSigning {

NarrowString HttpDate(int64 secondsSince1970) {
  UtcTime t = BreakDown(secondsSince1970);
  char text[64];
  std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d +0000", kDayNames[t.weekday],
                int(t.day), kMonthNames[t.month - 1], int(t.year), int(t.hour), int(t.minute),
                int(t.second));
  return NarrowString(text);
}

NarrowString AmzDate(int64 secondsSince1970) {
  UtcTime t = BreakDown(secondsSince1970);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02dZ", int(t.year), int(t.month),
                int(t.day), int(t.hour), int(t.minute), int(t.second));
  return NarrowString(text);
}

NarrowString UriEncode(const NarrowStringRef& bytes, bool keepSlash) {
  NarrowString result;
  for (int32 i = 0; i < bytes.Length(); ++i) {
    uint8 c = uint8(bytes[i]);
    // High nibble then low nibble: a space (0x20) becomes "%20", and with keepSlash the key "a
    // b/c" becomes "a%20b/c".
    if (IsUnreserved(c) || (keepSlash && c == '/')) {
      result.Append(char(c));
    } else {
      result.Append('%');
      result.Append(kHexDigitsUpper[c >> 4]);
      result.Append(kHexDigitsUpper[c & 15]);
    }
  }
  return result;
}

NarrowString EncodeKeyPath(const StringRef& key) {
  // The key is converted to UTF-8 first, so a non-ASCII character becomes several %XX groups, one
  // per byte.
  ToUtf8 utf8(key);
  return UriEncode(utf8.Ref(), true);
}

NarrowString SpacedHexBytes(const NarrowStringRef& bytes) {
  NarrowString result;
  for (int32 i = 0; i < bytes.Length(); ++i) {
    uint8 c = uint8(bytes[i]);
    // "AB" becomes "41 42"; empty input gives an empty result.
    if (i > 0) result.Append(' ');
    result.Append(kHexDigitsLower[c >> 4]);
    result.Append(kHexDigitsLower[c & 15]);
  }
  return result;
}

NarrowString HexBytes(const void* data, uint64 size) {
  NarrowString result;
  const uint8* bytes = static_cast<const uint8*>(data);
  for (uint64 i = 0; i < size; ++i) {
    result.Append(kHexDigitsLower[bytes[i] >> 4]);
    result.Append(kHexDigitsLower[bytes[i] & 15]);
  }
  return result;
}

NarrowString Sha256Hex(const void* data, uint64 size) {
  Hash::Context context;
  Hash::Begin(context, Hash::kSHA);
  const uint8* bytes = static_cast<const uint8*>(data);
  // The hash takes 32-bit sizes: feed large inputs in pieces.
  while (size > 0) {
    // 3 GiB goes in as three 1 GiB updates; a size of 0 skips Update and yields the hash of empty
    // input, which SignV4 uses for an empty body.
    uint32 piece = size > 0x40000000u ? 0x40000000u : uint32(size);
    Hash::Update(context, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  Hash::Digest digest;
  Hash::Finish(context, digest);
  return HexBytes(digest.bytes, digest.size);
}

NarrowString V2StringToSign(const V2Input& input) {
  NarrowString text;
  // Empty Content-MD5 or Content-Type still take a line of their own, so the positions of the
  // fields stay fixed.
  AppendLine(text, NarrowString(input.method).ToUpper());
  AppendLine(text, input.contentMD5);
  AppendLine(text, input.contentType);
  AppendLine(text, input.date);
  AwsHeaderList amz;
  for (const AwsHeader& header : Canonical(input.amzHeaders)) {
    // The prefix is checked after lower-casing, so "X-Amz-Meta-A" counts; any other header is
    // dropped.
    if (std::strncmp(header.name.Data(), "x-amz-", 6) == 0) amz.Add(header);
  }
  AppendHeaderLines(amz, text);
  // The resource ends the text with no line feed.
  text.Append(input.resource);
  return text;
}

NarrowString V2Signature(const NarrowStringRef& secret, const NarrowStringRef& stringToSign) {
  Hash::Digest digest;
  Hmac::Compute(Hmac::kSHA1, secret.Data(), uint64(secret.Length()), stringToSign.Data(),
                uint64(stringToSign.Length()), digest);
  return Base64EncodeToString(digest.bytes, digest.size);
}

NarrowString V4SignedHeaders(const V4Input& input) {
  NarrowString names;
  AwsHeaderList sorted = Canonical(input.headers);
  for (int32 i = 0; i < sorted.Count(); ++i) {
    // A repeated name is listed once, matching its single joined line in the canonical request.
    if (i > 0 && sorted[i].name == sorted[i - 1].name) continue;
    if (!names.IsEmpty()) names.Append(';');
    names.Append(sorted[i].name);
  }
  return names;
}

NarrowString V4CanonicalRequest(const V4Input& input) {
  NarrowString text;
  AppendLine(text, input.method);
  AppendLine(text, input.canonicalUri);
  AppendLine(text, input.canonicalQuery);
  AppendHeaderLines(Canonical(input.headers), text);
  // Every header line already ends with "\n"; this extra one leaves the blank line that separates
  // the header block from the signed-headers list.
  text.Append('\n');
  AppendLine(text, V4SignedHeaders(input));
  text.Append(input.payloadHash);
  return text;
}

NarrowString V4Scope(const V4Input& input) {
  NarrowString scope(DayOf(input.amzDate));
  scope.Append('/');
  scope.Append(input.region);
  scope.Append('/');
  scope.Append(input.service);
  scope.Append(_n("/aws4_request"));
  return scope;
}

NarrowString V4StringToSign(const V4Input& input) {
  NarrowString canonical = V4CanonicalRequest(input);
  NarrowString text(_n("AWS4-HMAC-SHA256\n"));
  AppendLine(text, input.amzDate);
  AppendLine(text, V4Scope(input));
  // The last line is the hex SHA-256 of the canonical request, with no line feed after it.
  text.Append(Sha256Hex(canonical.Data(), uint64(canonical.Length())));
  return text;
}

NarrowString V4Signature(const NarrowStringRef& secret, const V4Input& input) {
  NarrowString firstKey(_n("AWS4"));
  firstKey.Append(secret);
  // The first HMAC covers only the "yyyymmdd" day, not the full timestamp, so the derived key is
  // the same for every request that day in that region.
  Hash::Digest key = HmacSha256(firstKey, DayOf(input.amzDate));
  // The derived keys stand in for the secret: leave no copy behind.
  std::memset(firstKey.Data(), 0, size_t(firstKey.Length()));
  key = HmacSha256(key, input.region);
  key = HmacSha256(key, input.service);
  key = HmacSha256(key, _n("aws4_request"));
  Hash::Digest signature = HmacSha256(key, V4StringToSign(input));
  return HexBytes(signature.bytes, signature.size);
}

NarrowString V4Authorization(const NarrowStringRef& accessKeyId, const NarrowStringRef& secret,
                             const V4Input& input) {
  NarrowString text(_n("AWS4-HMAC-SHA256 Credential="));
  text.Append(accessKeyId);
  text.Append('/');
  text.Append(V4Scope(input));
  text.Append(_n(", SignedHeaders="));
  text.Append(V4SignedHeaders(input));
  text.Append(_n(", Signature="));
  // Scope, signed headers and signature are each recomputed from the same input, so they agree
  // with one another as long as the input is not changed in between.
  text.Append(V4Signature(secret, input));
  return text;
}

}  // namespace AwsSigning
