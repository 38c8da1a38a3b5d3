#pragma once
// Uploads one local file as one S3 object with a single signed PUT. The body
// streams from the file; the request is signed with signature version 4 or 2
// as the settings say. Version 4 signs the body's SHA-256 over plain HTTP;
// over HTTPS the body goes unsigned and the upload only counts once S3's
// ETag matches the MD5 of the bytes sent. A 400 or 403 reply prints what was signed beside what
// S3 says it expected, waits half a second, signs again with a fresh date and
// retries, up to five times; nothing else is retried.
//
// The secret access key and the session token are only ever used to sign and
// to fill their headers: they are never printed nor kept in any text that is.
#include "Core/Framework/Net/S3Settings.h"
#include "Core/Framework/Net/Stream_HTTP.h"
#include "Core/Lib/Text/String.h"

class AWS_Request {
 public:
  // Seconds since 1970; tests replace the wall clock to make dates known.
  typedef int64 (*Clock)();

  static constexpr int32 kMaxRetries = 5;
  static constexpr uint32 kRetryDelayMS = 500;

  // The URL is https://<bucket>.s3.<region>.amazonaws.com/<key> (or path-style
  // https://s3.<region>.amazonaws.com/<bucket>/<key>), or the settings'
  // endpoint URL with its own scheme, host and port; the key is URL-encoded.
  AWS_Request(const StringRef& key, const StringRef& bucket, const S3Settings& settings);
  ~AWS_Request();
  AWS_Request(const AWS_Request&) = delete;
  AWS_Request& operator=(const AWS_Request&) = delete;

  // True when S3 accepted the file (a status below 400). A file that cannot
  // be measured, hashed or opened fails before any traffic.
  bool PutFile(const StringRef& path, const StringRef& contentType);

  // Dates and signs the request for `method` and sets its header lines anew.
  void Sign(const StringRef& method);

  // The retry hook: 2 (send again, re-signed) for a 400 or 403 of the first
  // five failed attempts, else 1 (give up).
  static int32 OnRetry(Stream_HTTP* request, int32 attempt, void* userData);

  void SetClock(Clock clock) { now = clock; }

  const String& GetUrl() const { return url; }
  Stream_HTTP& GetHttp() { return http; }
  // The last string to sign as space-separated hex bytes.
  const NarrowString& GetStringToSignBytes() const { return stringToSignBytes; }

 private:
  void SignV2(const NarrowString& upperMethod, int64 time);
  void SignV4(const NarrowString& upperMethod, int64 time);
  // After an unsigned upload: true when S3's ETag is the MD5 of what was
  // sent (or S3's encryption makes the ETag no MD5); else prints why not.
  bool StoredAsSent();
  // Replaces the session token (as text and as spaced hex) by a placeholder.
  void RedactToken(NarrowString& text) const;

  NarrowString accessKeyId;
  NarrowString secretAccessKey;
  NarrowString sessionToken;
  NarrowString region;
  String key;
  String bucket;
  S3Signature signature;
  // What the signatures cover: the Host header as sent, and the path.
  NarrowString host;
  NarrowString encodedPath;
  String url;
  Stream_HTTP http;
  String contentType;
  String contentMD5;       // version 2: Base64 MD5 of the body; empty for none
  NarrowString payloadHash;  // version 4: hex SHA-256 of the body, or UNSIGNED-PAYLOAD
  String method;
  NarrowString stringToSignBytes;
  Clock now;
};
