#pragma once
// Where and how crash reports are uploaded: the bucket, the endpoint, the
// credentials and the transfer limits. Read once by S3Settings_Load from the
// environment (AWS conventions first, then the reporter's own DROPVANE_*
// names) and then from "S3Dropvane.json" beside the executable; nothing here
// has a built-in value for a server, a bucket or a credential.
//
// The secret access key and the session token are never printed, logged or
// written anywhere: code that reports on settings names them, never their
// values.
#include "Core/Lib/Text/String.h"

enum class S3Addressing : int32 {
  kVirtualHosted,  // https://<bucket>.<endpoint host>/<key>
  kPathStyle       // https://<endpoint host>/<bucket>/<key>
};

enum class S3Signature : int32 {
  kV2,  // HMAC-SHA1 over the five-line string to sign
  kV4   // AWS4-HMAC-SHA256 with the region
};

struct S3Settings {
  // Credentials: AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN,
  // or the profile (AWS_PROFILE, else "default") of the shared credentials
  // file (AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials).
  String accessKeyId;
  String secretAccessKey;
  String sessionToken;  // empty: none
  // AWS_REGION, then AWS_DEFAULT_REGION, then "us-east-1".
  String region;
  // AWS_ENDPOINT_URL_S3, then AWS_ENDPOINT_URL, e.g. "http://127.0.0.1:4568".
  // Empty: Amazon S3 itself over HTTPS.
  String endpointUrl;
  // AWS_CA_BUNDLE: a PEM file trusted beside the built-in certificates.
  String caBundle;
  // DROPVANE_BUCKET.
  String bucket;
  // DROPVANE_ADDRESSING ("virtual" or "path"); by default path-style for a
  // custom endpoint, virtual-hosted for Amazon S3.
  S3Addressing addressing = S3Addressing::kVirtualHosted;
  // DROPVANE_SIGNATURE ("v2" or "v4"); version 4 by default.
  S3Signature signature = S3Signature::kV4;
  // Transfer limits: DROPVANE_CONNECT_TIMEOUT (seconds to connect),
  // DROPVANE_LOW_SPEED_LIMIT and DROPVANE_LOW_SPEED_TIME (a transfer slower
  // than that many bytes per second for that many seconds fails).
  int32 connectTimeoutSeconds = 15;
  int32 lowSpeedBytesPerSecond = 1024;
  int32 lowSpeedSeconds = 30;
  // DROPVANE_REPLY_TIMEOUT: seconds the whole reply may take once the
  // archive is sent (0: no cap).
  int32 replyTimeoutSeconds = 120;
};

// Reads the settings (environment first, then "S3Dropvane.json" beside the
// executable, a member of the same name as each environment variable). A
// malformed settings file or value is reported with an error line naming the
// setting (never its value) and counts as missing.
S3Settings S3Settings_Load();
// The same with another settings file (which need not exist).
S3Settings S3Settings_LoadFrom(const StringRef& settingsFile);
// The names of required settings that are empty ("AWS_ACCESS_KEY_ID",
// "AWS_SECRET_ACCESS_KEY", "DROPVANE_BUCKET"), joined by ", "; empty when
// the settings are complete.
String S3Settings_Missing(const S3Settings& settings);
