/*
 * Builds S3Settings from a SettingSources over one settings file, filling credentials, region,
 * endpoint, bucket, addressing, signature and transfer limits in a fixed order with fallbacks.
 * When neither key is set, it falls back to one profile of an AWS shared credentials file.
 * S3Settings_Missing then names the required values that are still empty.
 */
#include "Core/Framework/Net/S3Settings.h"

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "Core/Framework/Net/SettingSources.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/PathSeparator.h"
#include "Core/Platform/Process.h"

namespace {

constexpr tchar kDefaultRegion[] = u"us-east-1";
constexpr tchar kDefaultProfile[] = u"default";

// folder + separator + name, for folders of any length.
String JoinPath(const StringRef& folder, const StringRef& name) {
  String path(folder);
  // A separator is added only when the folder does not already end with one; an empty folder gives
  // the bare name.
  if (!path.IsEmpty() && path[path.Length() - 1] != Platform::kPathSeparator)
    path += Platform::kPathSeparator;
  path += name;
  return path;
}

// '\n' is not trimmed because lines are already split at it; trimming '\r' handles files with CRLF
// line ends.
StringRef TrimBlanks(StringRef text) {
  const tchar* begin = text.Data();
  const tchar* end = begin + text.Length();
  while (begin < end && (*begin == u' ' || *begin == u'\t' || *begin == u'\r')) ++begin;
  while (end > begin && (end[-1] == u' ' || end[-1] == u'\t' || end[-1] == u'\r')) --end;
  return StringRef(begin, int32(end - begin));
}

// The credentials of one profile of an AWS shared credentials file: INI
// sections named by the profile, "key = value" lines, '#' and ';' comments.
// Lines are never printed: they hold secrets.
void ReadSharedCredentials(const StringRef& path, const StringRef& profile, bool profileNamed,
                           S3Settings& settings) {
  // A missing file is silent for the default profile and reported only when AWS_PROFILE named a
  // profile.
  if (!FS_Core::IsFile(path)) {
    if (profileNamed)
      Output_Error(Format(_("AWS_PROFILE names the profile {0}, but there is no shared "
                            "credentials file {1}"))
                   << profile << path);
    return;
  }
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(path);
  if (!buffer) {
    Output_Error(Format(_("Could not read the shared credentials file {0}")) << path);
    return;
  }
  String text;
  // An empty file, or one whose size does not fit an int32, leaves the text empty; the loop then
  // sees one empty line and finds no profile.
  if (buffer->size > 0 && buffer->size < 0x7fffffff)
    text = String(NarrowStringRef(reinterpret_cast<const char*>(buffer->data), int32(buffer->size)));
  FS_Core::CloseFileBuffer(buffer);

  bool inProfile = false;
  bool profileFound = false;
  int32 start = 0;
  // The loop runs while start <= Length so that a last line without a newline is still read; start
  // = end + 1 then moves past the end.
  while (start <= text.Length()) {
    int32 end = start;
    while (end < text.Length() && text[end] != u'\n') ++end;
    StringRef line = TrimBlanks(StringRef(text.Data() + start, end - start));
    start = end + 1;
    if (line.IsEmpty() || line[0] == u'#' || line[0] == u';') continue;
    if (line[0] == u'[') {
      int32 close = String::FindFirst(u']', line);
      // "[ dev ]" gives "dev". A line with no ']' yields an empty name, and inProfile is false.
      // Section names are compared with case, keys without.
      StringRef name = TrimBlanks(StringRef(line.Data() + 1, close > 0 ? close - 1 : 0));
      // Any later section ends the profile. A repeated section of the same name re-enters it, and
      // later keys overwrite earlier ones.
      inProfile = close > 0 && String::Compare(name, profile) == 0;
      profileFound = profileFound || inProfile;
      continue;
    }
    if (!inProfile) continue;
    int32 equals = String::FindFirst(u'=', line);
    // Lines with no '=' or with nothing before it are skipped.
    if (equals <= 0) continue;
    StringRef key = TrimBlanks(StringRef(line.Data(), equals));
    // The value is everything after the first '=', so a value that contains '=' stays whole.
    StringRef value = TrimBlanks(StringRef(line.Data() + equals + 1, line.Length() - equals - 1));
    if (String::ICompare(key, _("aws_access_key_id")) == 0) settings.accessKeyId = value;
    else if (String::ICompare(key, _("aws_secret_access_key")) == 0) settings.secretAccessKey = value;
    else if (String::ICompare(key, _("aws_session_token")) == 0) settings.sessionToken = value;
  }
  if (!profileFound && profileNamed)
    Output_Error(Format(_("The shared credentials file {0} has no profile {1}")) << path << profile);
}

String SharedCredentialsPath(SettingSources& sources) {
  String path;
  if (sources.Text("AWS_SHARED_CREDENTIALS_FILE", path)) return path;
  // The home folder by the name each system gives it.
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* home = Platform::GetEnvironment(name);
    if (home && home[0] != 0) {
      return JoinPath(JoinPath(String(NarrowStringRef(home)), _(".aws")), _("credentials"));
    }
  }
  return String();
}

}  // namespace

S3Settings S3Settings_Load() { return S3Settings_LoadFrom(SettingSources::ProgramFile()); }

S3Settings S3Settings_LoadFrom(const StringRef& settingsFile) {
  S3Settings settings;
  SettingSources sources(settingsFile);

  sources.Text("AWS_ACCESS_KEY_ID", settings.accessKeyId);
  sources.Text("AWS_SECRET_ACCESS_KEY", settings.secretAccessKey);
  sources.Text("AWS_SESSION_TOKEN", settings.sessionToken);
  // As the AWS tools do: explicit keys win over any profile.
  if (settings.accessKeyId.IsEmpty() && settings.secretAccessKey.IsEmpty()) {
    String profile;
    bool profileNamed = sources.Text("AWS_PROFILE", profile);
    // The default profile is used with profileNamed false, so a missing file or profile stays
    // quiet.
    if (!profileNamed) profile = kDefaultProfile;
    String path = SharedCredentialsPath(sources);
    if (!path.IsEmpty()) ReadSharedCredentials(path, profile, profileNamed, settings);
  }

  if (!sources.Text("AWS_REGION", settings.region) &&
      !sources.Text("AWS_DEFAULT_REGION", settings.region))
    settings.region = kDefaultRegion;
  if (!sources.Text("AWS_ENDPOINT_URL_S3", settings.endpointUrl))
    sources.Text("AWS_ENDPOINT_URL", settings.endpointUrl);
  sources.Text("AWS_CA_BUNDLE", settings.caBundle);
  sources.Text("DROPVANE_BUCKET", settings.bucket);

  // A local server cannot resolve bucket host names.
  settings.addressing =
      settings.endpointUrl.IsEmpty() ? S3Addressing::kVirtualHosted : S3Addressing::kPathStyle;
  switch (sources.Choice("DROPVANE_ADDRESSING", _("virtual"), _("path"))) {
    case 1: settings.addressing = S3Addressing::kVirtualHosted; break;
    case 2: settings.addressing = S3Addressing::kPathStyle; break;
    default: break;
  }
  switch (sources.Choice("DROPVANE_SIGNATURE", _("v2"), _("v4"))) {
    case 1: settings.signature = S3Signature::kV2; break;
    case 2: settings.signature = S3Signature::kV4; break;
    default: break;
  }

  // Each limit is passed in place, starting from the struct's defaults of 15 s, 1024 B/s, 30 s and
  // 120 s.
  sources.Count("DROPVANE_CONNECT_TIMEOUT", settings.connectTimeoutSeconds);
  sources.Count("DROPVANE_LOW_SPEED_LIMIT", settings.lowSpeedBytesPerSecond);
  sources.Count("DROPVANE_LOW_SPEED_TIME", settings.lowSpeedSeconds);
  sources.Count("DROPVANE_REPLY_TIMEOUT", settings.replyTimeoutSeconds);
  return settings;
}

String S3Settings_Missing(const S3Settings& settings) {
  String missing;
  // Names are joined in a fixed order with ", " between them: with the secret and the bucket
  // missing, the result is "AWS_SECRET_ACCESS_KEY, DROPVANE_BUCKET".
  auto note = [&missing](bool isMissing, const StringRef& name) {
    if (!isMissing) return;
    if (!missing.IsEmpty()) missing += _(", ");
    missing += name;
  };
  note(settings.accessKeyId.IsEmpty(), _("AWS_ACCESS_KEY_ID"));
  note(settings.secretAccessKey.IsEmpty(), _("AWS_SECRET_ACCESS_KEY"));
  note(settings.bucket.IsEmpty(), _("DROPVANE_BUCKET"));
  return missing;
}
