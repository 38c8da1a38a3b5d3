#include "Core/Framework/Net/Certificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/Format.h"

namespace {

constexpr char kBeginMarker[] = "-----BEGIN CERTIFICATE-----";
constexpr char kEndMarker[] = "-----END CERTIFICATE-----";
constexpr int32 kListGranularity = 16;
// Far beyond any real bundle (the full public set is about 200 KiB).
constexpr uint64 kMaxCertificateFileSize = 64ull * 1024 * 1024;

// Filled on the main thread before any request, only read afterwards.
Array<X509*, Mem::kHeapNet> trustedCertificates{kListGranularity};

// Byte-for-byte substring search; -1 when absent.
int64 Find(const char* text, int64 length, int64 from, const char* marker) {
  int64 markerLength = int64(std::strlen(marker));
  for (int64 i = from; i + markerLength <= length; ++i) {
    if (text[i] == marker[0] && std::memcmp(text + i, marker, size_t(markerLength)) == 0) return i;
  }
  return -1;
}

// Certificates are never encrypted. Without a callback of its own OpenSSL
// would ask for a pass phrase on the terminal, and an unattended program
// must never wait for one.
int RefusePassPhrase(char*, int, int, void*) { return 0; }

}  // namespace

bool Framework_InstallCertificates(const NarrowStringRef& pemText) {
  const char* text = pemText.Data();
  int64 length = pemText.Length();
  int64 position = 0;
  for (;;) {
    int64 begin = Find(text, length, position, kBeginMarker);
    if (begin < 0) return true;
    int64 end = Find(text, length, begin, kEndMarker);
    if (end < 0) {
      Output_Error(_("Missing END CERTIFICATE"));
      return false;
    }
    int64 blockEnd = end + int64(sizeof(kEndMarker) - 1);
    BIO* reader = BIO_new_mem_buf(text + begin, int(blockEnd - begin));
    if (!reader) {
      Output_Error(_("Failed to create BIO"));
      return false;
    }
    X509* certificate = PEM_read_bio_X509(reader, nullptr, &RefusePassPhrase, nullptr);
    BIO_free(reader);
    if (!certificate) {
      // Leave no stale entries for the next caller of the error queue.
      ERR_clear_error();
      Output_Error(_("Failed to read certificate"));
      return false;
    }
    trustedCertificates.Add(certificate);
    position = blockEnd;
  }
}

bool Framework_InstallCertificateFile(const StringRef& path) {
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(path);
  if (!buffer) {
    Output_Error(Format(_("Cannot read the certificate file \"{0}\"")) << path);
    return false;
  }
  bool installed = false;
  if (buffer->size > kMaxCertificateFileSize) {
    Output_Error(Format(_("The certificate file \"{0}\" is too large")) << path);
  } else {
    NarrowStringRef text(reinterpret_cast<const char*>(buffer->data), int32(buffer->size));
    installed = Framework_InstallCertificates(text);
  }
  FS_Core::CloseFileBuffer(buffer);
  return installed;
}

void Framework_ApplyCertificates(ssl_ctx_st* context) {
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  for (X509* certificate : trustedCertificates) {
    // A store that already holds the certificate (a reused context) refuses
    // it; that is the state we want anyway.
    X509_STORE_add_cert(store, certificate);
  }
  ERR_clear_error();
}

void Framework_ReleaseCertificates() {
  for (X509* certificate : trustedCertificates) X509_free(certificate);
  trustedCertificates.Clear();
}

int32 Framework_GetCertificateCount() { return trustedCertificates.Count(); }
