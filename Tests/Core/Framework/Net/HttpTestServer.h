#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the request tests: a thread that
// accepts one connection at a time, reads the request (answering
// "Expect: 100-continue"), hands it to the test's handler and sends what the
// handler decided: a reply, silence, or a connection dropped half-way. With a
// certificate and key it speaks TLS. Bodies are hashed as they arrive and kept
// only when small, so uploads of any size cost the server no memory.
//
// Hostile replies never end: header lines without end, a body without end at
// full speed, or a body sent in small pieces with a pause between them; each
// goes on until the client hangs up or the server stops.
//
// S3Check is a handler that checks signatures the way S3 does, for both
// versions, and refuses a mismatch with S3's 403 and XML error body.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Core/Framework/Net/AWS_Signing.h"
#include "Core/Lib/Hash/Base64.h"
#include "Core/Platform/Socket.h"

namespace HttpTest {

struct Request {
  std::string method;
  std::string target;  // as sent: "/bucket/key?query"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  uint64 bodySize = 0;
  std::string body;       // only the first kKeptBody bytes
  std::string bodySha256; // hex
  std::string bodyMd5Base64;
  std::string bodyMd5Hex;

  std::string Header(const std::string& name) const {
    std::string value;
    bool found = false;
    for (const auto& header : headers) {
      if (header.first != name) continue;
      if (found) value += ",";
      value += header.second;
      found = true;
    }
    return value;
  }
  bool Has(const std::string& name) const {
    for (const auto& header : headers) {
      if (header.first == name) return true;
    }
    return false;
  }
  // The path without the query; a proxy's absolute target loses its
  // scheme and host.
  std::string Path() const {
    std::string path = target.substr(0, target.find('?'));
    if (path.rfind("http://", 0) == 0) path = path.substr(path.find('/', 7));
    return path;
  }
};

enum class Behaviour {
  kReply,          // status, headers and body, then close
  kSilent,         // read the request, never answer
  kDropMidReply,   // announce the body, send half of it, close
  kEndlessHeaders, // the status line, then header lines without end
  kEndlessBody,    // headers without a length, then body bytes without end
  kTrickle,        // headers without a length, then `body` again and again,
                   // `pauseMS` apart
};

struct Reply {
  int status = 200;
  std::string headers;  // extra header lines, each ending in "\r\n"
  std::string body;
  Behaviour behaviour = Behaviour::kReply;
  int pauseMS = 0;  // kTrickle only
};

typedef std::function<Reply(const Request&)> Handler;

class Server {
 public:
  static constexpr size_t kKeptBody = 1 << 20;

  // tls: a server context with its certificate and key, owned by the caller.
  explicit Server(Handler handler, SSL_CTX* tls = nullptr) : handler(std::move(handler)), tls(tls) {
    Platform::Error error = Platform::ListenLoopback(0, listener, port);
    EXPECT_FALSE(error.Failed()) << error.call << " " << error.code;
    thread = std::thread([this] { Serve(); });
  }
  ~Server() {
    stopping = true;
    thread.join();
    if (listener != Platform::kInvalidSocket) Platform::CloseSocket(listener);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16 Port() const { return port; }
  std::string Url(const std::string& path = "/") const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }
  // Bytes of request bodies the server had received when the last
  // connection ended.
  uint64 LastBodyBytes() const { return lastBodyBytes; }
  // From now on, hang up once this many body bytes of a request arrived.
  void DropUploadsAfter(uint64 bytes) { dropUploadAfter = bytes; }

 private:
  struct Connection {
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    SSL* ssl = nullptr;
  };

  // Waits for data while watching the stop flag; false on stop or time-out.
  bool WaitData(Connection& c, int32 patienceMS = 20000) {
    if (c.ssl && SSL_pending(c.ssl) > 0) return true;
    for (int32 waited = 0; waited < patienceMS && !stopping; waited += 50) {
      bool ready = false;
      Platform::WaitReadable(c.socket, 50, ready);
      if (ready) return true;
    }
    return false;
  }

  // Some bytes, or 0 at the end of the stream / on failure.
  size_t Receive(Connection& c, char* buffer, size_t size) {
    if (!WaitData(c)) return 0;
    if (c.ssl) {
      int got = SSL_read(c.ssl, buffer, int(size));
      return got > 0 ? size_t(got) : 0;
    }
    size_t got = 0;
    if (Platform::ReceiveSocket(c.socket, buffer, size, got).Failed()) return 0;
    return got;
  }

  bool Send(Connection& c, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      if (c.ssl) {
        int sent = SSL_write(c.ssl, data.data() + done, int(data.size() - done));
        if (sent <= 0) return false;
        done += size_t(sent);
      } else {
        size_t sent = 0;
        if (Platform::SendSocket(c.socket, data.data() + done, data.size() - done, sent).Failed()) return false;
        done += sent;
      }
    }
    return true;
  }

  void Serve() {
    while (!stopping) {
      bool ready = false;
      Platform::WaitReadable(listener, 50, ready);
      if (!ready) continue;
      Connection c;
      if (Platform::AcceptSocket(listener, c.socket).Failed()) continue;
      if (tls) {
        c.ssl = SSL_new(tls);
        SSL_set_fd(c.ssl, int(c.socket));
        if (SSL_accept(c.ssl) != 1) {
          // The client refused our certificate: nothing more to read.
          SSL_free(c.ssl);
          Platform::CloseSocket(c.socket);
          continue;
        }
      }
      ServeConnection(c);
      if (c.ssl) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
      }
      Platform::CloseSocket(c.socket);
    }
  }

  void ServeConnection(Connection& c) {
    std::string head;
    char buffer[65536];
    size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      size_t got = Receive(c, buffer, sizeof(buffer));
      if (got == 0) return;
      head.append(buffer, got);
    }
    std::string extra = head.substr(end + 4);
    head.resize(end + 2);

    Request request;
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t space1 = line.find(' '), space2 = line.rfind(' ');
    request.method = line.substr(0, space1);
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    for (size_t at = lineEnd + 2; at < head.size();) {
      size_t next = head.find("\r\n", at);
      std::string field = head.substr(at, next - at);
      size_t colon = field.find(':');
      std::string name = field.substr(0, colon);
      for (char& ch : name) ch = char(std::tolower(uint8(ch)));
      size_t valueStart = field.find_first_not_of(' ', colon + 1);
      request.headers.emplace_back(name, valueStart == std::string::npos ? "" : field.substr(valueStart));
      at = next + 2;
    }

    if (request.Header("expect") == "100-continue" && !Send(c, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    uint64 expected = request.Has("content-length") ? std::stoull(request.Header("content-length")) : 0;
    EVP_MD_CTX* sha = EVP_MD_CTX_new();
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(sha, EVP_sha256(), nullptr);
    EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
    auto take = [&](const char* data, size_t size) {
      EVP_DigestUpdate(sha, data, size);
      EVP_DigestUpdate(md5, data, size);
      if (request.body.size() < kKeptBody) request.body.append(data, std::min(size, kKeptBody - request.body.size()));
      request.bodySize += size;
      lastBodyBytes = request.bodySize;
    };
    lastBodyBytes = 0;
    if (!extra.empty()) take(extra.data(), std::min<uint64>(extra.size(), expected));
    while (request.bodySize < expected) {
      if (dropUploadAfter != 0 && request.bodySize >= dropUploadAfter) break;
      size_t want = size_t(std::min<uint64>(sizeof(buffer), expected - request.bodySize));
      size_t got = Receive(c, buffer, want);
      if (got == 0) break;
      take(buffer, got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(sha, digest, &size);
    request.bodySha256 = Str(AwsSigning::HexBytes(digest, size));
    EVP_DigestFinal_ex(md5, digest, &size);
    request.bodyMd5Base64 = Str(Base64EncodeToString(digest, size));
    request.bodyMd5Hex = Str(AwsSigning::HexBytes(digest, size));
    EVP_MD_CTX_free(sha);
    EVP_MD_CTX_free(md5);
    if (request.bodySize < expected) return;  // the client gave up

    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(request);
    }
    Reply reply = handler(request);
    if (reply.behaviour == Behaviour::kSilent) {
      // Hold the connection until the client gives up or the test ends.
      while (!stopping && Receive(c, buffer, sizeof(buffer)) > 0) {
      }
      return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n" + reply.headers +
                           "Content-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n\r\n";
    if (reply.behaviour == Behaviour::kEndlessHeaders || reply.behaviour == Behaviour::kEndlessBody ||
        reply.behaviour == Behaviour::kTrickle) {
      SendWithoutEnd(c, reply);
      return;
    }
    if (reply.behaviour == Behaviour::kDropMidReply) {
      Send(c, response + reply.body.substr(0, reply.body.size() / 2));
      return;
    }
    Send(c, response + reply.body);
  }

  void SendWithoutEnd(Connection& c, const Reply& reply) {
    std::string status = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    std::string piece;
    if (reply.behaviour == Behaviour::kEndlessHeaders) {
      if (!Send(c, status)) return;
      for (int i = 0; i < 64; ++i) piece += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'h') + "\r\n";
    } else {
      if (!Send(c, status + reply.headers + "Connection: close\r\n\r\n")) return;
      piece = reply.behaviour == Behaviour::kEndlessBody ? std::string(65536, 'x') : reply.body;
    }
    while (!stopping && Send(c, piece)) {
      if (reply.behaviour == Behaviour::kTrickle) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMS));
    }
  }

  static std::string Str(const NarrowString& text) { return std::string(text.Data(), size_t(text.Length())); }

  Handler handler;
  SSL_CTX* tls;
  Platform::SocketHandle listener = Platform::kInvalidSocket;
  uint16 port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<uint64> lastBodyBytes{0};
  std::atomic<uint64> dropUploadAfter{0};
  std::mutex mutex;
  std::vector<Request> requests;
  std::thread thread;
};

// Checks a request's signature as S3 does and answers 200, or 403 with
// S3's "SignatureDoesNotMatch" error document (400 "BadDigest" or
// "XAmzContentSHA256Mismatch" when the body is not what was signed).
class S3Check {
 public:
  S3Check(std::string accessKeyId, std::string secret)
      : accessKeyId(std::move(accessKeyId)), secret(std::move(secret)) {}

  Reply operator()(const Request& request) const {
    std::string authorization = request.Header("authorization");
    if (authorization.rfind("AWS4-HMAC-SHA256 ", 0) == 0) return CheckV4(request, authorization);
    if (authorization.rfind("AWS ", 0) == 0) return CheckV2(request, authorization);
    return Error(403, "AccessDenied", "", "", "");
  }

  // The text between `name` and the next `end` (or the end of the text).
  static std::string Field(const std::string& text, const std::string& name, const std::string& end) {
    size_t at = text.find(name);
    if (at == std::string::npos) return "";
    at += name.size();
    return text.substr(at, text.find(end, at) - at);
  }

 private:
  static std::string Str(const NarrowString& text) { return std::string(text.Data(), size_t(text.Length())); }

  static std::string Escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
      if (ch == '&') out += "&amp;";
      else if (ch == '<') out += "&lt;";
      else if (ch == '>') out += "&gt;";
      else out += ch;
    }
    return out;
  }

  Reply Error(int status, const std::string& code, const std::string& stringToSign,
              const std::string& provided, const std::string& canonicalRequest) const {
    Reply reply;
    reply.status = status;
    reply.headers = "Content-Type: application/xml\r\n";
    reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
                 "</Code><Message>The request signature we calculated does not match the signature "
                 "you provided. Check your key and signing method.</Message><AWSAccessKeyId>" +
                 accessKeyId + "</AWSAccessKeyId><StringToSign>" + Escape(stringToSign) +
                 "</StringToSign><SignatureProvided>" + provided + "</SignatureProvided><StringToSignBytes>" +
                 Str(AwsSigning::SpacedHexBytes(NarrowStringRef(stringToSign.c_str(), int32(stringToSign.size())))) +
                 "</StringToSignBytes>";
    if (!canonicalRequest.empty()) reply.body += "<CanonicalRequest>" + Escape(canonicalRequest) + "</CanonicalRequest>";
    reply.body += "<RequestId>TEST</RequestId></Error>";
    return reply;
  }

  // S3's answer to an accepted upload: the ETag is the MD5 of what it stored.
  static Reply Stored(const Request& request) {
    Reply reply;
    reply.headers = "ETag: \"" + request.bodyMd5Hex + "\"\r\n";
    return reply;
  }

  Reply CheckV2(const Request& request, const std::string& authorization) const {
    std::string credentials = authorization.substr(4);
    std::string provided = credentials.substr(credentials.find(':') + 1);
    if (request.Has("content-md5") && request.Header("content-md5") != request.bodyMd5Base64) {
      return Error(400, "BadDigest", "", "", "");
    }
    AwsSigning::V2Input input;
    input.method = request.method.c_str();
    input.contentMD5 = request.Header("content-md5").c_str();
    input.contentType = request.Header("content-type").c_str();
    // With x-amz-date the Date line stays empty; x-amz-date is signed among
    // the Amazon headers instead.
    if (!request.Has("x-amz-date")) input.date = request.Header("date").c_str();
    for (const auto& header : request.headers) {
      if (header.first.rfind("x-amz-", 0) == 0) {
        input.amzHeaders.Add(AwsHeader{NarrowString(header.first.c_str()), NarrowString(header.second.c_str())});
      }
    }
    input.resource = request.target.c_str();
    std::string stringToSign = Str(AwsSigning::V2StringToSign(input));
    std::string expected = Str(AwsSigning::V2Signature(NarrowStringRef(secret.c_str()), NarrowStringRef(stringToSign.c_str(), int32(stringToSign.size()))));
    if (credentials.substr(0, credentials.find(':')) != accessKeyId || provided != expected) {
      return Error(403, "SignatureDoesNotMatch", stringToSign, provided, "");
    }
    return Stored(request);
  }

  Reply CheckV4(const Request& request, const std::string& authorization) const {
    std::string credential = Field(authorization, "Credential=", ",");
    std::string signedHeaders = Field(authorization, "SignedHeaders=", ",");
    std::string provided = Field(authorization, "Signature=", "\r");
    std::string payloadHash = request.Header("x-amz-content-sha256");
    if (payloadHash != "UNSIGNED-PAYLOAD" && payloadHash != request.bodySha256) {
      return Error(400, "XAmzContentSHA256Mismatch", "", "", "");
    }
    // Credential=<id>/<date>/<region>/<service>/aws4_request
    std::vector<std::string> scope;
    for (size_t at = 0; at <= credential.size();) {
      size_t slash = credential.find('/', at);
      if (slash == std::string::npos) slash = credential.size();
      scope.push_back(credential.substr(at, slash - at));
      at = slash + 1;
    }
    if (scope.size() != 5) return Error(403, "AuthorizationHeaderMalformed", "", provided, "");
    AwsSigning::V4Input input;
    input.method = request.method.c_str();
    input.canonicalUri = request.Path().c_str();
    input.payloadHash = payloadHash.c_str();
    input.amzDate = request.Header("x-amz-date").c_str();
    input.region = scope[2].c_str();
    input.service = scope[3].c_str();
    for (size_t at = 0; at <= signedHeaders.size();) {
      size_t semicolon = signedHeaders.find(';', at);
      if (semicolon == std::string::npos) semicolon = signedHeaders.size();
      std::string name = signedHeaders.substr(at, semicolon - at);
      input.headers.Add(AwsHeader{NarrowString(name.c_str()), NarrowString(request.Header(name).c_str())});
      at = semicolon + 1;
    }
    std::string expected = Str(AwsSigning::V4Signature(NarrowStringRef(secret.c_str()), input));
    bool dateMatches = std::string(input.amzDate.Data()).substr(0, 8) == scope[1];
    if (scope[0] != accessKeyId || !dateMatches || provided != expected) {
      return Error(403, "SignatureDoesNotMatch", Str(AwsSigning::V4StringToSign(input)), provided,
                   Str(AwsSigning::V4CanonicalRequest(input)));
    }
    return Stored(request);
  }

  std::string accessKeyId;
  std::string secret;
};

}  // namespace HttpTest
