#pragma once
// One HTTP request over libcurl's easy interface, performed once. The caller
// builds the request (body, headers, form parts), runs Perform with a method
// name, and reads the status, the error text and the response afterwards.
// Failures never throw: Perform returns false, the error message is kept and
// the diagnostic lines are printed. A retry hook lets the owner repair a
// failed attempt (re-sign it, say) and have it sent again.
//
// The body comes either from the request stream in memory (form posts, small
// bodies) or, for uploads, straight from a file: libcurl pulls it through the
// read callback piece by piece and rewinds it through the seek callback when
// it has to send it again (a redirect, an authentication round), so an upload
// never needs memory in proportion to the file.
//
// Every request carries a connect time-out and a low-speed limit, so a peer
// that accepts and then stays silent cannot hold the caller for ever, and
// follows at most 3 redirects, to http and https only. What the peer sends
// back is bounded too: the reply's headers and body each have a size cap and
// the reply a time cap, so a server that answers without end (or in a
// trickle just above the low-speed limit) ends the request with an error
// instead of filling memory or holding the caller.
#include "Core/Lib/Hash/Hash.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Lib/Text/String.h"

// libcurl's types, declared so that users of this header need no curl.h.
typedef void CURL;
struct curl_slist;
struct curl_mime;

struct File;
class Stream_FileOnDisk;

class Stream_HTTP {
 public:
  // 1 gives up; anything else sends the request again. `attempt` counts from 0.
  typedef int32 (*RetryCallback)(Stream_HTTP* request, int32 attempt, void* userData);

  // Defaults of the transfer limits (SetTimeouts).
  static constexpr int32 kDefaultConnectSeconds = 15;
  static constexpr int32 kDefaultLowSpeedBytesPerSecond = 1024;
  static constexpr int32 kDefaultLowSpeedSeconds = 30;
  static constexpr int32 kMaxRedirects = 3;
  // A response body beyond this size ends the transfer with an error: replies
  // this program reads are small, and one that is not must not exhaust memory.
  static constexpr uint64 kMaxResponseBytes = 16ull << 20;
  // The same for the reply's header lines, all redirects of an attempt
  // together; real replies carry a few hundred bytes.
  static constexpr uint64 kMaxResponseHeaderBytes = 64ull << 10;
  // Default of the reply time cap (SetReplyTimeout).
  static constexpr int32 kDefaultReplySeconds = 120;

  // Reads "-globalProxy" from the command line: every request of the process
  // goes through the proxy it names.
  Stream_HTTP(const StringRef& url, const StringRef& name);
  virtual ~Stream_HTTP();
  Stream_HTTP(const Stream_HTTP&) = delete;
  Stream_HTTP& operator=(const Stream_HTTP&) = delete;

  // True when the libcurl handle exists; without one every setter does
  // nothing and Perform fails silently.
  virtual bool IsValid();

  // The body in memory: write it whole before Perform. Ignored once
  // SetRequestFile named a file.
  Stream& GetRequestStream() { return requestBody; }
  // The body is the file's contents, read as libcurl sends them. False (with
  // the file layer's report) when the file cannot be opened. The file stays
  // open until the request is destroyed.
  bool SetRequestFile(const StringRef& path);

  // Digests the body with MD5 as libcurl takes it, so a caller can check what
  // arrived without reading the body a second time. Every attempt starts the
  // digest afresh, as does a rewind to the start.
  void DigestBody();
  // The MD5 of the body the last attempt sent, whole and in one pass. False
  // when there is none: DigestBody was not called, the body did not go out
  // whole, or libcurl moved within it other than back to the start.
  bool GetBodyDigest(Hash::Digest& digest);

  // "{name}: {value}" as UTF-8.
  void AddHeader(const StringRef& name, const StringRef& value);
  // Multipart form parts; any part turns a POST into a multipart form.
  void AddFormField(const StringRef& name, const StringRef& value);
  void AddFormData(const StringRef& name, const void* data, int32 length);
  // Proxy address ("host:port", "http://host:port"); empty: none.
  void SetProxy(const StringRef& proxy);
  // A connection must be made within connectSeconds; a transfer slower than
  // lowSpeedBytesPerSecond for lowSpeedSeconds fails. 0 leaves libcurl's own
  // default for that limit (none).
  void SetTimeouts(int32 connectSeconds, int32 lowSpeedBytesPerSecond, int32 lowSpeedSeconds);
  // Once the request body is sent, the whole reply must have arrived within
  // this many seconds; 0: no cap. The upload itself is not capped: a large
  // archive on a slow line may take long, and the low-speed limit already
  // ends one that stalls.
  void SetReplyTimeout(int32 seconds);
  // Drops every header line, so a retry can set them anew; only for a retry
  // callback between attempts.
  void ClearHeaders();
  // Lets the setters run again between attempts (retry callbacks only).
  void ResetPerformed() { hasPerformed = false; }

  // Runs the request ("PUT", "POST", "GET" or empty, anything else as a
  // custom method), with retries as the callback decides. True when an
  // attempt succeeded: no transfer error and, once redirects were followed,
  // a status below 300.
  bool Perform(const StringRef& method);

  int32 GetStatusCode() const;
  String GetErrorMessage() const;
  String GetResponseString() const;
  // libcurl's result code of the last attempt (0: the transfer worked).
  int32 GetTransferResult() const;
  // The raw header lines of the last attempt's response.
  const NarrowString& GetResponseHeaders() const;

  // Body bytes handed to libcurl by the last attempt, and the largest piece
  // libcurl asked for at once: what an upload keeps in memory at a time.
  uint64 GetBytesSent() const { return bytesSent; }
  uint64 GetLargestRead() const { return largestRead; }
  // Capacity of the in-memory request body; stays 0 while a file is the body.
  uint64 GetRequestBufferCapacity() const { return requestBody.Capacity(); }
  // Memory the last reply took: the body's buffer and the header lines.
  uint64 GetResponseBufferCapacity() const { return responseBody.Capacity(); }
  uint64 GetResponseHeaderCapacity() const { return uint64(responseHeaders.Capacity()); }

  RetryCallback retryCallback = nullptr;
  void* retryUserData = nullptr;

 private:
  // libcurl's callbacks (in the .cpp, with libcurl's exact signatures).
  friend struct Stream_HTTPCallbacks;

  // Which cap, if any, ended the last attempt.
  enum class ReplyLimit : int32 { kNone, kBody, kHeaders, kTime };

  bool PerformAttempt(const StringRef& method);
  // Starts the body digest again from the first byte.
  void RestartBodyDigest();
  String ReplyLimitMessage() const;

  CURL* curl = nullptr;
  curl_mime* form = nullptr;
  curl_slist* headers = nullptr;
  char* errorBuffer = nullptr;
  String errorMessage;
  String url;
  String proxy;
  int32 statusCode = 0;
  int32 curlResult = 0;
  NarrowString responseHeaders;
  Stream* requestStream;
  Stream* responseStream;
  Stream_Memory requestBody;
  Stream_Memory responseBody;
  // The body file, when there is one (owned).
  File* requestFile = nullptr;
  Stream_FileOnDisk* requestFileStream = nullptr;
  uint64 requestSize = 0;
  uint64 responseSize = 0;
  uint64 bytesSent = 0;
  uint64 largestRead = 0;
  bool hasPerformed = false;
  // The body's MD5 while it is sent (DigestBody); bodyDigestBroken once the
  // bytes hashed are no longer the body from its start.
  Hash::Context bodyDigest;
  bool digestingBody = false;
  bool bodyDigestBroken = false;
  // Reply time cap in seconds (0: none), and when the current attempt's
  // request body was sent (monotonic milliseconds, once replyStarted).
  int32 replySeconds = kDefaultReplySeconds;
  bool replyStarted = false;
  uint64 replyStartMS = 0;
  ReplyLimit replyLimit = ReplyLimit::kNone;
};
