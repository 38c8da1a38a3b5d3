#pragma once
// The certificate authorities that HTTPS requests trust: the PEM bundle the
// program carries with it, not whatever the machine offers. Installed once at
// start-up, handed to every TLS context, released at framework shutdown.
#include "Core/Lib/Text/StringRef.h"

// Declared here so that users of this header do not pull in OpenSSL.
struct ssl_ctx_st;

// Parses every "-----BEGIN CERTIFICATE-----" block of the PEM text and appends
// the certificates to the trusted list. Text between blocks is ignored. Stops
// with an error line and false at the first malformed block; certificates
// installed before it stay. Empty text installs nothing and succeeds.
bool Framework_InstallCertificates(const NarrowStringRef& pemText);
// Reads a PEM file through the file-system layer and installs its
// certificates beside those already trusted (a site's own authority, named
// by AWS_CA_BUNDLE). False, with an error line, when the file cannot be read
// or holds a malformed block.
bool Framework_InstallCertificateFile(const StringRef& path);
// Adds every trusted certificate to the context's certificate store.
void Framework_ApplyCertificates(ssl_ctx_st* context);
// Frees every certificate and the list.
void Framework_ReleaseCertificates();
// How many certificates are trusted right now.
int32 Framework_GetCertificateCount();
