#include "Core/Framework/Net/AWS_Request.h"

#include <cstring>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Net/AWS_Signing.h"
#include "Core/Framework/Net/S3ErrorReply.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Hash/Base64.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/Time.h"

namespace {

// Stands where the session token would appear in anything printed.
constexpr char kTokenPlaceholder[] = "[session token]";

NarrowString Utf8(const StringRef& text) { return NarrowString(text); }

// Version 4's payload hash for a body that is not hashed before the request.
constexpr char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";

// The value of the last header line called `name` (lower case) in the raw
// response headers, trimmed; empty when there is none. The last one counts:
// an interim "100 Continue" or a followed redirect comes first.
NarrowString LastHeader(const NarrowString& headers, const char* name) {
  NarrowString value;
  size_t nameLength = std::strlen(name);
  const char* text = headers.Data();
  const char* end = text + headers.Length();
  for (const char* line = text; line < end;) {
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
    if (!lineEnd) lineEnd = end;
    if (size_t(lineEnd - line) > nameLength && line[nameLength] == ':' &&
        NarrowString(NarrowStringRef(line, int32(nameLength))).ToLower() == name) {
      const char* from = line + nameLength + 1;
      const char* to = lineEnd;
      while (from < to && (*from == ' ' || *from == '\t')) ++from;
      while (to > from && (to[-1] == '\r' || to[-1] == ' ' || to[-1] == '\t')) --to;
      value = NarrowStringRef(from, int32(to - from));
    }
    line = lineEnd + 1;
  }
  return value;
}

// Splits the endpoint into scheme, authority (host and port) and a path
// prefix, and makes the URL, the Host header and the request path for the
// object. Amazon S3 itself (no endpoint) is always reached over https.
String BuildTarget(const StringRef& key, const StringRef& bucket, const S3Settings& settings,
                   NarrowString& host, NarrowString& path) {
  NarrowString scheme(_n("https"));
  NarrowString authority;
  NarrowString prefix;
  if (settings.endpointUrl.IsEmpty()) {
    authority.Append(_n("s3."));
    authority.Append(Utf8(settings.region));
    authority.Append(_n(".amazonaws.com"));
  } else {
    NarrowString endpoint = Utf8(settings.endpointUrl);
    const char* text = endpoint.Data();
    const char* separator = std::strstr(text, "://");
    if (separator) {
      scheme = NarrowString(NarrowStringRef(text, int32(separator - text))).ToLower();
      text = separator + 3;
    }
    const char* slash = std::strchr(text, '/');
    authority = NarrowStringRef(text, slash ? int32(slash - text) : -1);
    if (slash) prefix = NarrowStringRef(slash);
    while (!prefix.IsEmpty() && prefix[prefix.Length() - 1] == '/') prefix.Resize(prefix.Length() - 1);
  }

  NarrowString encodedKey = AwsSigning::EncodeKeyPath(key);
  path = prefix;
  if (settings.addressing == S3Addressing::kVirtualHosted) {
    host = Utf8(bucket);
    host.Append('.');
    host.Append(authority);
  } else {
    host = authority;
    path.Append('/');
    path.Append(AwsSigning::UriEncode(Utf8(bucket), false));
  }
  path.Append('/');
  path.Append(encodedKey);

  NarrowString url(scheme);
  url.Append(_n("://"));
  url.Append(host);
  url.Append(path);
  return String(url.ToRef());
}

}  // namespace

AWS_Request::AWS_Request(const StringRef& objectKey, const StringRef& bucketName,
                         const S3Settings& settings)
    : accessKeyId(Utf8(settings.accessKeyId)),
      secretAccessKey(Utf8(settings.secretAccessKey)),
      sessionToken(Utf8(settings.sessionToken)),
      region(Utf8(settings.region)),
      key(objectKey),
      bucket(bucketName),
      signature(settings.signature),
      url(BuildTarget(objectKey, bucketName, settings, host, encodedPath)),
      http(url, _("AWS_Request")),
      now(&Platform::CurrentTimeSeconds) {
  http.SetTimeouts(settings.connectTimeoutSeconds, settings.lowSpeedBytesPerSecond,
                   settings.lowSpeedSeconds);
  http.SetReplyTimeout(settings.replyTimeoutSeconds);
  http.retryCallback = &AWS_Request::OnRetry;
  http.retryUserData = this;
}

AWS_Request::~AWS_Request() {
  // The secrets leave no copy in freed memory.
  std::memset(secretAccessKey.Data(), 0, size_t(secretAccessKey.Length()));
  std::memset(sessionToken.Data(), 0, size_t(sessionToken.Length()));
}

bool AWS_Request::PutFile(const StringRef& path, const StringRef& type) {
  bool unsignedBody = false;
  uint64 size = 0;
  if (!FS_Core::GetFileSizeInBytes(path, size)) return false;
  if (signature == S3Signature::kV2) {
    if (size != 0) {
      Hash::Digest digest;
      if (!FS_Core::HashFile(path, digest, Hash::kMD5)) return false;
      contentMD5 = String(Base64EncodeToString(digest.bytes, digest.size).ToRef());
    }
  } else if (StartsWith(_("https://"), url.ToRef())) {
    // Over TLS the connection already guards the body on its way, so it is
    // not read twice (once to hash, once to send): it goes out unsigned, as
    // AWS's own tools send it over HTTPS, and its MD5 taken while it is sent
    // must match the ETag S3 gives back.
    payloadHash = NarrowString(kUnsignedPayload);
    unsignedBody = true;
    http.DigestBody();
  } else {
    // Over plain HTTP the signed hash is all that ties the body to the
    // signature: it is worth the extra pass.
    Hash::Digest digest;
    if (!FS_Core::HashFile(path, digest, Hash::kSHA)) return false;
    payloadHash = AwsSigning::HexBytes(digest.bytes, digest.size);
  }
  contentType = type;
  if (!http.SetRequestFile(path)) return false;
  method = _("PUT");
  Sign(method);
  if (!http.Perform(method)) return false;
  return !unsignedBody || StoredAsSent();
}

bool AWS_Request::StoredAsSent() {
  NarrowString headers = http.GetResponseHeaders();
  // With SSE-KMS or a customer-provided key S3's ETag is no MD5 of the
  // content: there is nothing to compare with, and TLS carried the body.
  NarrowString encryption = LastHeader(headers, "x-amz-server-side-encryption").ToLower();
  if (StartsWith(_n("aws:kms"), encryption.ToRef()) ||
      !LastHeader(headers, "x-amz-server-side-encryption-customer-algorithm").IsEmpty()) {
    return true;
  }
  Hash::Digest sent;
  if (!http.GetBodyDigest(sent)) {
    Output_Error(Format(_("The upload of {0} cannot be checked: the body did not go out whole")) << key);
    return false;
  }
  NarrowString etag = LastHeader(headers, "etag").ToLower();
  etag.Replace(_n("\""), _n(""));
  NarrowString md5 = AwsSigning::HexBytes(sent.bytes, sent.size);
  if (etag == md5) return true;
  Output_Error(Format(_("The stored object {0} is not what was sent: ETag \"{1}\", MD5 sent {2}"))
               << key << etag << md5);
  return false;
}

void AWS_Request::Sign(const StringRef& methodName) {
  http.ResetPerformed();
  http.ClearHeaders();
  NarrowString upperMethod = Utf8(methodName);
  upperMethod.ToUpper();
  int64 time = now();
  if (signature == S3Signature::kV2) {
    SignV2(upperMethod, time);
  } else {
    SignV4(upperMethod, time);
  }
}

void AWS_Request::SignV2(const NarrowString& upperMethod, int64 time) {
  AwsSigning::V2Input input;
  input.method = upperMethod;
  input.contentMD5 = Utf8(contentMD5);
  input.contentType = Utf8(contentType);
  input.date = AwsSigning::HttpDate(time);
  if (!sessionToken.IsEmpty()) input.amzHeaders.Add(AwsHeader{NarrowString("x-amz-security-token"), sessionToken});
  // The resource names the object exactly as the request path does.
  input.resource.Append('/');
  input.resource.Append(Utf8(bucket));
  input.resource.Append('/');
  input.resource.Append(AwsSigning::EncodeKeyPath(key));

  NarrowString stringToSign = AwsSigning::V2StringToSign(input);
  NarrowString signatureText = AwsSigning::V2Signature(secretAccessKey, stringToSign);
  stringToSignBytes = AwsSigning::SpacedHexBytes(stringToSign);
  RedactToken(stringToSignBytes);

  NarrowString authorization(_n("AWS "));
  authorization.Append(accessKeyId);
  authorization.Append(':');
  authorization.Append(signatureText);
  http.AddHeader(_("Authorization"), String(authorization.ToRef()));
  if (!contentType.IsEmpty()) http.AddHeader(_("Content-Type"), contentType);
  if (!contentMD5.IsEmpty()) http.AddHeader(_("Content-MD5"), contentMD5);
  http.AddHeader(_("Date"), String(input.date.ToRef()));
  if (!sessionToken.IsEmpty()) http.AddHeader(_("x-amz-security-token"), String(sessionToken.ToRef()));
}

void AWS_Request::SignV4(const NarrowString& upperMethod, int64 time) {
  AwsSigning::V4Input input;
  input.method = upperMethod;
  input.canonicalUri = encodedPath;
  input.payloadHash = payloadHash.IsEmpty() ? AwsSigning::Sha256Hex("", 0) : payloadHash;
  input.amzDate = AwsSigning::AmzDate(time);
  input.region = region;
  input.service = _n("s3");
  input.headers.Add(AwsHeader{NarrowString("host"), host});
  if (!contentType.IsEmpty()) input.headers.Add(AwsHeader{NarrowString("content-type"), Utf8(contentType)});
  input.headers.Add(AwsHeader{NarrowString("x-amz-content-sha256"), input.payloadHash});
  input.headers.Add(AwsHeader{NarrowString("x-amz-date"), input.amzDate});
  if (!sessionToken.IsEmpty()) input.headers.Add(AwsHeader{NarrowString("x-amz-security-token"), sessionToken});

  NarrowString stringToSign = AwsSigning::V4StringToSign(input);
  stringToSignBytes = AwsSigning::SpacedHexBytes(stringToSign);
  NarrowString authorization = AwsSigning::V4Authorization(accessKeyId, secretAccessKey, input);

  http.AddHeader(_("Authorization"), String(authorization.ToRef()));
  // The Host header is sent as it was signed, whatever libcurl would make of the URL.
  http.AddHeader(_("Host"), String(host.ToRef()));
  if (!contentType.IsEmpty()) http.AddHeader(_("Content-Type"), contentType);
  http.AddHeader(_("x-amz-content-sha256"), String(input.payloadHash.ToRef()));
  http.AddHeader(_("x-amz-date"), String(input.amzDate.ToRef()));
  if (!sessionToken.IsEmpty()) http.AddHeader(_("x-amz-security-token"), String(sessionToken.ToRef()));
}

void AWS_Request::RedactToken(NarrowString& text) const {
  if (sessionToken.IsEmpty()) return;
  text.Replace(sessionToken, NarrowStringRef(kTokenPlaceholder));
  text.Replace(AwsSigning::SpacedHexBytes(sessionToken), AwsSigning::SpacedHexBytes(NarrowStringRef(kTokenPlaceholder)));
}

int32 AWS_Request::OnRetry(Stream_HTTP* request, int32 attempt, void* userData) {
  AWS_Request* self = static_cast<AWS_Request*>(userData);
  if (attempt >= kMaxRetries) return 1;
  // A reply cut short (a transfer error, a cap reached) is no verdict on the
  // signature, whatever status it began with.
  if (request->GetTransferResult() != 0) return 1;
  int32 status = request->GetStatusCode();
  if (status != 400 && status != 403) return 1;

  // S3 echoes what it signed, which holds the session token when there is
  // one: that never reaches the output.
  NarrowString body = Utf8(request->GetResponseString());
  self->RedactToken(body);
  Output_Print(Format(_("{0}\n")) << body);

  S3ErrorReply reply;
  S3ErrorReply_Parse(String(body.ToRef()), reply);
  Output_Print(Format(_("Local : {0}\n")) << self->stringToSignBytes);
  Output_Print(Format(_("Amazon: {0}\n")) << reply.stringToSignBytes);

  Platform::SleepMilliseconds(kRetryDelayMS);
  self->Sign(self->method);
  return 2;
}
