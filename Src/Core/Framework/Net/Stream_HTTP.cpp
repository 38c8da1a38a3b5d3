/*
 * Wraps one libcurl easy handle per request: the constructor registers every callback of
 * Stream_HTTPCallbacks with this object as user data, so those static functions read and update
 * the request's private streams, counters and caps. Setters must run before Perform, which sets
 * the method options once and then loops over attempts; each attempt rewinds the request and
 * response streams, restarts the digest, hands libcurl the current header list and calls
 * PerformAttempt. PerformAttempt runs the transfer and turns the libcurl result, a tripped cap or
 * a status of 300 and above into errorMessage. Getters assert that an attempt has run.
 */
#include "Core/Framework/Net/Stream_HTTP.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

#include "Core/Framework/Assert.h"
#include "Core/Framework/CommandLine.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/Stream_FileOnDisk.h"
#include "Core/Framework/Net/Certificates.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/Time.h"

namespace {

// One byte beyond libcurl's error buffer size; the buffer is zeroed so that an unwritten message
// reads as empty.
constexpr int32 kErrorBufferSize = CURL_ERROR_SIZE + 1;
// libcurl asks the body in pieces of this size: large enough that a big
// upload is not slowed by the calls, small enough to stay a fixed cost.
constexpr long kUploadBufferSize = 512 * 1024;
// Redirects and the first request alike may only lead to these.
constexpr char kAllowedProtocols[] = "http,https";

}  // namespace

struct Stream_HTTPCallbacks {
  static size_t WriteResponse(char* data, size_t size, size_t count, void* self);
  static size_t ReadRequest(char* buffer, size_t size, size_t count, void* self);
  static int SeekRequest(void* self, curl_off_t offset, int origin);
  static size_t CollectHeader(char* data, size_t size, size_t count, void* self);
  static int EchoDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
  static CURLcode InjectCertificates(CURL* handle, void* sslContext, void* self);
  static int CheckReplyTime(void* self, curl_off_t downloadTotal, curl_off_t downloadNow,
                            curl_off_t uploadTotal, curl_off_t uploadNow);
};

Stream_HTTP::Stream_HTTP(const StringRef& requestUrl, const StringRef& name)
    : url(requestUrl),
      requestStream(&requestBody),
      responseStream(&responseBody),
      requestBody(Endian::kLittle, name),
      responseBody(Endian::kLittle, name) {
  // Allocated before the handle, so the destructor can free it even when curl_easy_init fails.
  errorBuffer = static_cast<char*>(Mem::Alloc(Mem::kHeapNet, kErrorBufferSize, 0, __FILE__, __LINE__));
  std::memset(errorBuffer, 0, kErrorBufferSize);

  curl = curl_easy_init();
  // Without a handle no option is set; IsValid then reports false and PerformAttempt returns false
  // at once.
  if (!curl) return;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Stream_HTTPCallbacks::WriteResponse);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Stream_HTTPCallbacks::ReadRequest);
  curl_easy_setopt(curl, CURLOPT_READDATA, this);
  curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &Stream_HTTPCallbacks::SeekRequest);
  curl_easy_setopt(curl, CURLOPT_SEEKDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Stream_HTTPCallbacks::CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Stream_HTTPCallbacks::EchoDebug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Stream_HTTPCallbacks::InjectCertificates);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, this);
  // Time-outs of its own would make libcurl raise signals in a process that
  // may have other threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
  // With the defaults, a connection must be made within 15 seconds, and a transfer below 1024
  // bytes per second for 30 seconds fails.
  SetTimeouts(kDefaultConnectSeconds, kDefaultLowSpeedBytesPerSecond, kDefaultLowSpeedSeconds);
  // The progress callback is where the reply time cap is checked.
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Stream_HTTPCallbacks::CheckReplyTime);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  // NOPROGRESS 0 is what makes libcurl call the progress callback at all.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  // A non-empty proxy from the command line is applied to every request; an empty one sets no
  // proxy here.
  String globalProxy = GetString(_("-globalProxy"));
  if (!globalProxy.IsEmpty()) SetProxy(globalProxy);
}

Stream_HTTP::~Stream_HTTP() {
  // The form is freed before the handle that created it.
  if (form) curl_mime_free(form);
  form = nullptr;
  if (curl) curl_easy_cleanup(curl);
  curl = nullptr;
  // Cleared so that ClearHeaders' assertion holds in a destructor that runs after Perform.
  hasPerformed = false;
  ClearHeaders();
  // The stream is deleted before the file it reads from is closed.
  if (requestFileStream) VX_DELETE(Mem::kHeapNet, requestFileStream);
  if (requestFile) FS_Core::CloseFile(requestFile);
  Mem::Free(Mem::kHeapNet, errorBuffer, __FILE__, __LINE__);
}

bool Stream_HTTP::IsValid() { return curl != nullptr; }

bool Stream_HTTP::SetRequestFile(const StringRef& path) {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  VX_ASSERT(requestFile == nullptr, "Request file already set");
  File* file = FS_Core::OpenFileRead(path);
  if (!file) return false;
  requestFile = file;
  // From here Perform takes the body size from the file, and the callbacks read through this
  // stream instead of requestBody.
  requestFileStream = VX_NEW(Mem::kHeapNet, Stream_FileOnDisk, file, Endian::kLittle);
  requestStream = requestFileStream;
  return true;
}

void Stream_HTTP::DigestBody() {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  // Only a flag: the MD5 context itself is begun by RestartBodyDigest at the start of each
  // attempt.
  digestingBody = true;
}

void Stream_HTTP::RestartBodyDigest() {
  if (!digestingBody) return;
  // A context left by an earlier attempt or rewind is finished into a throwaway digest, so it is
  // closed before a new one begins.
  if (bodyDigest.handle.IsValid()) {
    Hash::Digest discarded;
    Hash::Finish(bodyDigest, discarded);
  }
  Hash::Begin(bodyDigest, Hash::kMD5);
  bodyDigestBroken = false;
}

bool Stream_HTTP::GetBodyDigest(Hash::Digest& digest) {
  if (!digestingBody || !bodyDigest.handle.IsValid()) return false;
  // bytesSent short of requestSize means the body did not go out whole, for example 4 MB of a 10
  // MB file before an abort.
  if (bodyDigestBroken || bytesSent != requestSize) return false;
  // Finishing ends the context: the same digest is not handed out twice.
  Hash::Finish(bodyDigest, digest);
  return true;
}

void Stream_HTTP::AddHeader(const StringRef& name, const StringRef& value) {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  if (!curl) return;
  NarrowFormat line(_n("{0}: {1}"));
  line << name << value;
  // curl_slist_append returns NULL on failure and leaves the old list intact, so headers is
  // replaced only on success.
  curl_slist* appended = curl_slist_append(headers, line.Data());
  if (!appended) {
    Output_Error(_("curl_slist_append failed: returned NULL"));
    return;
  }
  headers = appended;
}

void Stream_HTTP::AddFormField(const StringRef& name, const StringRef& value) {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  ToUtf8 utf8(value);
  AddFormData(name, utf8.Data(), utf8.Length());
}

void Stream_HTTP::AddFormData(const StringRef& name, const void* data, int32 length) {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  if (!curl) return;
  // The MIME handle is created on the first part and then reused, so each call adds one more part
  // to the same form.
  if (!form) form = curl_mime_init(curl);
  curl_mimepart* part = form ? curl_mime_addpart(form) : nullptr;
  CURLcode result = part ? CURLE_OK : CURLE_OUT_OF_MEMORY;
  ToUtf8 utf8Name(name);
  if (result == CURLE_OK) result = curl_mime_name(part, utf8Name.Data());
  if (result == CURLE_OK) result = curl_mime_data(part, static_cast<const char*>(data), size_t(length));
  if (result != CURLE_OK) Output_Error(Format(_("curl_formadd failed: {0}")) << int32(result));
}

void Stream_HTTP::SetProxy(const StringRef& proxyText) {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  if (!curl) return;
  proxy = proxyText;
  if (proxy.IsEmpty()) return;
  ToUtf8 utf8(proxy);
  curl_easy_setopt(curl, CURLOPT_PROXY, utf8.Data());
}

void Stream_HTTP::SetTimeouts(int32 connectSeconds, int32 lowSpeedBytesPerSecond,
                              int32 lowSpeedSeconds) {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  if (!curl) return;
  // Negative seconds are clamped to 0.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connectSeconds > 0 ? connectSeconds : 0));
  // The low-speed limit needs both values: (15, 0, 30) turns it off entirely rather than setting a
  // time without a rate.
  bool lowSpeed = lowSpeedBytesPerSecond > 0 && lowSpeedSeconds > 0;
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(lowSpeed ? lowSpeedBytesPerSecond : 0));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(lowSpeed ? lowSpeedSeconds : 0));
}

void Stream_HTTP::SetReplyTimeout(int32 seconds) {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  // Negative values become 0, which CheckReplyTime treats as no cap.
  replySeconds = seconds > 0 ? seconds : 0;
}

void Stream_HTTP::ClearHeaders() {
  VX_ASSERT(!hasPerformed, "Request has been performed");
  // The handle's HTTPHEADER still points at the freed list until Perform sets the header list
  // again before the next attempt.
  if (headers) curl_slist_free_all(headers);
  headers = nullptr;
}

bool Stream_HTTP::Perform(const StringRef& method) {
  VX_ASSERT(!hasPerformed, "Request has already been run");
  bool fromFile = requestFileStream != nullptr;
  // Measured once, before the loop rewinds the stream: the memory stream's Tell is how much was
  // written, and after the first Seek to 0 it would read 0.
  uint64 bodySize = fromFile ? requestFile->size : uint64(requestStream->Tell());
  if (curl) {
    if (String::ICompare(method, _("PUT")) == 0) {
      // UPLOAD makes libcurl send the body through ReadRequest, sized by INFILESIZE below.
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    } else if (String::ICompare(method, _("POST")) == 0) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      if (form) {
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
      } else if (bodySize > 0) {
        // No POSTFIELDS: libcurl reads the body through the reader.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize));
      } else {
        // An empty POST gets an explicit empty field, so libcurl does not ask ReadRequest for a
        // body.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
      }
    } else if (method.IsEmpty() || String::ICompare(method, _("GET")) == 0) {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      ToUtf8 utf8(method);
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, utf8.Data());
    }
    // Redirects are followed at most kMaxRedirects (3) times; one more ends the attempt as a
    // transfer error.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(kMaxRedirects));
    // A reply must not send the request (and its body) to file://, ftp:// or
    // anything else libcurl speaks.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  }

  for (int32 attempt = 0;; ++attempt) {
    // Each attempt starts from empty: the response is overwritten from byte 0 and the body is read
    // again from its start.
    responseSize = 0;
    responseStream->Seek(0, SeekOrigin::kBegin);
    responseStream->SetMode(StreamMode::kWrite);

    requestSize = bodySize;
    requestStream->Seek(0, SeekOrigin::kBegin);
    requestStream->SetMode(StreamMode::kRead);
    bytesSent = 0;
    RestartBodyDigest();
    if (curl) {
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(requestSize));
      // Set on every attempt, because a retry callback may have freed the list with ClearHeaders
      // and built a new one.
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }

    // Set before the attempt so the getters' assertions pass inside the retry callback; that
    // callback must call ResetPerformed before any setter.
    hasPerformed = true;
    bool succeeded = PerformAttempt(method);

    // Tell after the attempt is the reply's length; the stream is then rewound and switched to
    // reading for GetResponseString and the caller.
    responseSize = uint64(responseStream->Tell());
    responseStream->Seek(0, SeekOrigin::kBegin);
    responseStream->SetMode(StreamMode::kRead);

    if (succeeded) return true;
    if (!retryCallback) return false;
    // Any return other than 1 loops again with attempt one higher, so the callback alone decides
    // how many tries there are.
    if (retryCallback(this, attempt, retryUserData) == 1) return false;
    // The callback may have changed the headers: the next attempt sends them.
  }
}

bool Stream_HTTP::PerformAttempt(const StringRef& method) {
  statusCode = 0;
  curlResult = 0;
  errorMessage.Clear();
  responseHeaders.Clear();
  replyStarted = false;
  // Reset so a cap tripped in an earlier attempt cannot label this attempt's error.
  replyLimit = ReplyLimit::kNone;
  if (!curl) return false;
  // Emptied so a message libcurl wrote during an earlier attempt is not reported again.
  errorBuffer[0] = 0;

  ToUtf8 utf8Url(url);
  curl_easy_setopt(curl, CURLOPT_URL, utf8Url.Data());
  // Always verify: a plain http URL can still be redirected to https, and
  // that connection must be checked like any other.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);

  CURLcode result = curl_easy_perform(curl);
  curlResult = int32(result);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  statusCode = int32(status);

  // A tripped cap comes first: libcurl would only report a write error or an aborted transfer,
  // which hides the reason.
  if (curlResult != 0 && replyLimit != ReplyLimit::kNone) {
    errorMessage = ReplyLimitMessage();
  } else if (curlResult != 0) {
    const char* text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
    errorMessage = String(NarrowStringRef(text));
  } else if (statusCode >= 300) {
    // A redirect that was not followed (no Location, as S3 answers for a
    // bucket in another region) delivered nothing: it is no success.
    Format text(_("HTTP {0}"));
    // Example: 403 yields "HTTP 403" and a line "Forbidden"; 503 gets the service line; 301 gets
    // only "HTTP 301".
    text << statusCode;
    errorMessage = text.ToString();
    if (statusCode == 400) errorMessage.Append(_("\r\nBad request"));
    if (statusCode == 403) errorMessage.Append(_("\r\nForbidden"));
    if (statusCode == 408) errorMessage.Append(_("\r\nRequest timed out"));
    if (statusCode >= 500 && statusCode <= 599) {
      errorMessage.Append(_("\r\nThere is a problem with the service. Please try again in a few minutes."));
    }
  }

  if (errorMessage.IsEmpty()) return true;
  // A failure prints the message, then the method (GET for an empty one) and the URL, then the raw
  // reply headers.
  Format lines(_("{0}\n{1}:{2}\n"));
  lines << errorMessage << (method.IsEmpty() ? _("GET") : method) << url;
  Output_Print(lines);
  Output_Print(String(responseHeaders.ToRef()));
  Output_Print(_("\n"));
  return false;
}

String Stream_HTTP::ReplyLimitMessage() const {
  switch (replyLimit) {
    case ReplyLimit::kBody:
      return (Format(_("The reply body is larger than {0} bytes; the transfer was stopped"))
              << kMaxResponseBytes).ToString();
    case ReplyLimit::kHeaders:
      return (Format(_("The reply headers are larger than {0} bytes; the transfer was stopped"))
              << kMaxResponseHeaderBytes).ToString();
    case ReplyLimit::kTime:
      return (Format(_("The reply took longer than {0} seconds; the transfer was stopped"))
              << replySeconds).ToString();
    // kNone has no message; PerformAttempt asks for one only when a cap was set.
    case ReplyLimit::kNone: break;
  }
  return String();
}

int32 Stream_HTTP::GetStatusCode() const {
  VX_ASSERT(hasPerformed, "Request has not been performed");
  return statusCode;
}

String Stream_HTTP::GetErrorMessage() const {
  VX_ASSERT(hasPerformed, "Request has not been performed");
  return errorMessage;
}

String Stream_HTTP::GetResponseString() const {
  VX_ASSERT(hasPerformed, "Request has not been performed");
  // The 16 MiB body cap keeps this length within int32.
  int32 length = Text_CheckedInt32(responseSize);
  if (length == 0) return String();
  return String(NarrowStringRef(reinterpret_cast<const char*>(responseBody.Data()), length));
}

int32 Stream_HTTP::GetTransferResult() const {
  VX_ASSERT(hasPerformed, "Request has not been performed");
  return curlResult;
}

const NarrowString& Stream_HTTP::GetResponseHeaders() const {
  VX_ASSERT(hasPerformed, "Request has not been performed");
  return responseHeaders;
}

size_t Stream_HTTPCallbacks::WriteResponse(char* data, size_t size, size_t count, void* self) {
  Stream_HTTP* request = static_cast<Stream_HTTP*>(self);
  size_t total = size * count;
  // Anything but the full count makes libcurl stop with a write error.
  if (uint64(request->responseStream->Tell()) + total > Stream_HTTP::kMaxResponseBytes) {
    request->replyLimit = Stream_HTTP::ReplyLimit::kBody;
    return 0;
  }
  request->responseStream->WriteElements(data, 1, total);
  return total;
}

size_t Stream_HTTPCallbacks::ReadRequest(char* buffer, size_t size, size_t count, void* self) {
  Stream_HTTP* request = static_cast<Stream_HTTP*>(self);
  uint64 position = uint64(request->requestStream->Tell());
  // left is clamped at 0 if the stream stands past requestSize. Example: a 1,000,000-byte body at
  // position 524,288 asked for 524,288 bytes gets 475,712.
  uint64 left = request->requestSize > position ? request->requestSize - position : 0;
  uint64 wanted = uint64(size) * count;
  uint64 n = wanted < left ? wanted : left;
  // largestRead only grows and is never reset between attempts.
  if (n > request->largestRead) request->largestRead = n;
  // Returning 0 tells libcurl the body has ended.
  if (n == 0) return 0;
  uint64 got = request->requestStream->Read(buffer, n);
  // A file that shrank or failed to read must not pass as a complete body.
  if (got != n) return CURL_READFUNC_ABORT;
  if (request->digestingBody) Hash::Update(request->bodyDigest, buffer, uint32(got));
  request->bytesSent += got;
  return size_t(got);
}

int Stream_HTTPCallbacks::SeekRequest(void* self, curl_off_t offset, int origin) {
  Stream_HTTP* request = static_cast<Stream_HTTP*>(self);
  SeekOrigin from;
  switch (origin) {
    case SEEK_SET: from = SeekOrigin::kBegin; break;
    case SEEK_CUR: from = SeekOrigin::kCurrent; break;
    case SEEK_END: from = SeekOrigin::kEnd; break;
    default: Framework_FatalError(_("Invalid stream origin"));
  }
  if (!request->requestStream->Seek(int64(offset), from)) return CURL_SEEKFUNC_CANTSEEK;
  // bytesSent follows only absolute seeks; after a relative or end seek it is left as it was, and
  // the digest is marked broken below.
  if (from == SeekOrigin::kBegin) request->bytesSent = uint64(offset);
  // Back to the start: the digest starts again. Anywhere else the bytes
  // already hashed no longer line up with the body.
  if (from == SeekOrigin::kBegin && offset == 0) {
    request->RestartBodyDigest();
  } else {
    request->bodyDigestBroken = true;
  }
  return CURL_SEEKFUNC_OK;
}

size_t Stream_HTTPCallbacks::CollectHeader(char* data, size_t size, size_t count, void* self) {
  Stream_HTTP* request = static_cast<Stream_HTTP*>(self);
  size_t total = size * count;
  // responseHeaders is cleared only per attempt, so the lines of every redirect add up against the
  // 64 KiB cap.
  if (uint64(request->responseHeaders.Length()) + total > Stream_HTTP::kMaxResponseHeaderBytes) {
    request->replyLimit = Stream_HTTP::ReplyLimit::kHeaders;
    return 0;
  }
  request->responseHeaders.Append(NarrowStringRef(data, Text_CheckedInt32(uint64(total))));
  return total;
}

int Stream_HTTPCallbacks::EchoDebug(CURL*, curl_infotype type, char* data, size_t size, void*) {
  // Only libcurl's own remarks: the headers and bodies it would also show
  // carry credentials (a session token) and binary data.
  if (type != CURLINFO_TEXT) return 0;
  // The return is 0 whatever the type, since libcurl expects 0 from its debug callback.
  FromUtf8 text(data, Text_CheckedInt32(uint64(size)));
  Output_Print(text.Ref());
  return 0;
}

CURLcode Stream_HTTPCallbacks::InjectCertificates(CURL*, void* sslContext, void*) {
  // The SSL context is passed on for the framework to add its certificates; CURLE_OK lets the
  // handshake go on.
  Framework_ApplyCertificates(static_cast<ssl_ctx_st*>(sslContext));
  return CURLE_OK;
}

int Stream_HTTPCallbacks::CheckReplyTime(void* self, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                                         curl_off_t uploadNow) {
  Stream_HTTP* request = static_cast<Stream_HTTP*>(self);
  // replySeconds of 0 turns the cap off.
  if (request->replySeconds == 0) return 0;
  // The clock runs once the body is out (at once for a request without one):
  // waiting for "100 Continue" and the upload do not count, nor sending the
  // body again after a redirect.
  if (uploadNow < uploadTotal) {
    // Reset while body bytes remain, so a body sent again after a redirect restarts the clock; a
    // request without a body has both totals at 0 and starts it at once.
    request->replyStarted = false;
    return 0;
  }
  uint64 now = Platform::MonotonicMilliseconds();
  if (!request->replyStarted) {
    request->replyStarted = true;
    // The clock starts at the first progress call after the upload, not at the moment the last
    // byte left.
    request->replyStartMS = now;
    return 0;
  }
  // Example: with replySeconds 120 and a start at 5,000 ms, a call at 125,000 ms passes (120,000
  // elapsed), and one at 125,001 ms aborts.
  if (now - request->replyStartMS <= uint64(request->replySeconds) * 1000) return 0;
  request->replyLimit = Stream_HTTP::ReplyLimit::kTime;
  // Non-zero ends the transfer (CURLE_ABORTED_BY_CALLBACK).
  return 1;
}
