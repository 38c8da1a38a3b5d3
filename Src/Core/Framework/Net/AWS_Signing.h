#pragma once
// The two ways S3 authenticates a REST request, as pure functions of what is
// sent: signature version 2 (HMAC-SHA1 over a short string to sign, for old
// buckets and servers that only speak it) and signature version 4
// (AWS4-HMAC-SHA256 over a canonical request, with a key derived from the
// date, the region and the service). AWS_Request uses them to sign uploads;
// a server (or a test) can use them to check a request it received.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"

struct AwsHeader {
  NarrowString name;
  NarrowString value;
};
typedef Array<AwsHeader> AwsHeaderList;

namespace AwsSigning {

// The HTTP date S3 expects in "Date": "Tue, 27 Mar 2007 19:36:42 +0000".
NarrowString HttpDate(int64 secondsSince1970);
// The ISO 8601 basic form of "x-amz-date": "20130524T000000Z".
NarrowString AmzDate(int64 secondsSince1970);

// Percent-encodes UTF-8 bytes the way S3 does: A-Z a-z 0-9 - _ . ~ stay,
// "/" stays when keepSlash, every other byte becomes %XX (upper-case hex).
NarrowString UriEncode(const NarrowStringRef& bytes, bool keepSlash);
// An object key as it goes into a request path (UTF-8, "/" kept).
NarrowString EncodeKeyPath(const StringRef& key);

// Bytes as two lower-case hex digits each, separated by one space: the form
// S3 reports its own string to sign in ("StringToSignBytes").
NarrowString SpacedHexBytes(const NarrowStringRef& bytes);
// Bytes as lower-case hex digits, no separators.
NarrowString HexBytes(const void* data, uint64 size);
// SHA-256 of the bytes as lower-case hex.
NarrowString Sha256Hex(const void* data, uint64 size);

// Version 2: "METHOD\nContent-MD5\nContent-Type\nDate\n" + canonical x-amz-*
// header lines + resource (no final line feed).
struct V2Input {
  NarrowString method;  // upper-cased when signed
  NarrowString contentMD5;
  NarrowString contentType;
  NarrowString date;
  // Only the x-amz-* headers count; names are compared without case, listed
  // sorted, repeated names joined with ",".
  AwsHeaderList amzHeaders;
  // "/bucket/key" with the key exactly as it appears in the request path.
  NarrowString resource;
};
NarrowString V2StringToSign(const V2Input& input);
// Base64 of HMAC-SHA1(secret, stringToSign).
NarrowString V2Signature(const NarrowStringRef& secret, const NarrowStringRef& stringToSign);

// Version 4, the payload signed as one chunk.
struct V4Input {
  NarrowString method;
  NarrowString canonicalUri;    // the encoded path as sent (S3 does not encode twice)
  NarrowString canonicalQuery;  // already canonical ("" for none)
  // Every signed header; names are lower-cased, values trimmed, the list
  // sorted by name when the canonical request is built.
  AwsHeaderList headers;
  NarrowString payloadHash;  // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
  NarrowString amzDate;      // "20130524T000000Z"
  NarrowString region;       // "us-east-1"
  NarrowString service;      // "s3"
};
NarrowString V4CanonicalRequest(const V4Input& input);
// "host;range;x-amz-date": the sorted, lower-cased names.
NarrowString V4SignedHeaders(const V4Input& input);
// "20130524/us-east-1/s3/aws4_request".
NarrowString V4Scope(const V4Input& input);
NarrowString V4StringToSign(const V4Input& input);
// Hex of the HMAC-SHA256 chain: date, region, service, "aws4_request", then
// the string to sign.
NarrowString V4Signature(const NarrowStringRef& secret, const V4Input& input);
// The "Authorization" value: "AWS4-HMAC-SHA256 Credential=..., SignedHeaders=..., Signature=...".
NarrowString V4Authorization(const NarrowStringRef& accessKeyId, const NarrowStringRef& secret,
                             const V4Input& input);

}  // namespace AwsSigning
