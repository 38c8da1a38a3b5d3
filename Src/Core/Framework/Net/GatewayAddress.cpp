/*
 * Turns the gateway setting into the full insert address and keeps it in a fixed buffer guarded by
 * a mutex. An atomic flag lets Gateway_IsConfigured answer without taking the lock. Gateway_Start
 * and Gateway_Use both pass the base URL through Gateway_MakeInsertUrl and then Store,
 * Gateway_Stop stores an empty address, and readers copy the buffer under the same lock.
 */
#include "Core/Framework/Net/GatewayAddress.h"

#include <atomic>
#include <mutex>

#include "Core/Framework/Net/SettingSources.h"
#include "Core/Framework/Output.h"

namespace {

constexpr tchar kDefaultPort[] = u":8030";
constexpr tchar kInsertPath[] = u"/Mongo/Insert";
// Kept in a fixed buffer: the address outlives the heaps at shutdown.
constexpr int32 kUrlCapacity = 2048;

std::mutex urlLock;
tchar insertUrl[kUrlCapacity];
std::atomic<bool> configured{false};

bool StartsWithIgnoringCase(const StringRef& text, const StringRef& prefix) {
  return text.Length() >= prefix.Length() &&
         String::ICompare(StringRef(text.Data(), prefix.Length()), prefix) == 0;
}

StringRef TrimBlanks(StringRef text) {
  const tchar* begin = text.Data();
  const tchar* end = begin + text.Length();
  while (begin < end && (*begin == u' ' || *begin == u'\t' || *begin == u'\r' || *begin == u'\n'))
    ++begin;
  while (end > begin && (end[-1] == u' ' || end[-1] == u'\t' || end[-1] == u'\r' || end[-1] == u'\n'))
    --end;
  return StringRef(begin, int32(end - begin));
}

void Store(const StringRef& url) {
  std::lock_guard<std::mutex> lock(urlLock);
  // Text that cannot fit with its terminator is stored as empty, leaving no gateway instead of a
  // cut-off address; the flag follows the stored length.
  int32 length = url.Length() < kUrlCapacity - 1 ? url.Length() : 0;
  for (int32 i = 0; i < length; ++i) insertUrl[i] = url[i];
  insertUrl[length] = 0;
  configured.store(length > 0);
}

}  // namespace

bool Gateway_MakeInsertUrl(const StringRef& baseUrl, String& url) {
  url.Clear();
  StringRef text = TrimBlanks(baseUrl);
  String full;
  if (StartsWithIgnoringCase(text, _("http://")) || StartsWithIgnoringCase(text, _("https://"))) {
    full = text;
  } else if (String::FindFirst(_("://"), text) >= 0) {
    return false;  // another scheme
  } else {
    full = _("http://");
    full += text;
  }

  // The +3 steps over "://"; the host part runs up to the first '/'.
  int32 hostStart = String::FindFirst(_("://"), full) + 3;
  int32 hostEnd = hostStart;
  while (hostEnd < full.Length() && full[hostEnd] != u'/') {
    // The address is printed when a request fails: it must carry no
    // credentials, and the path is appended, so no query or fragment.
    if (full[hostEnd] == u'@' || full[hostEnd] == u'?' || full[hostEnd] == u'#') return false;
    ++hostEnd;
  }
  if (hostEnd == hostStart) return false;
  for (int32 i = hostEnd; i < full.Length(); ++i)
    if (full[i] == u'?' || full[i] == u'#' || full[i] == u' ') return false;

  // A port follows the last ':' that is outside an IPv6 literal's brackets.
  bool hasPort = false;
  // The backwards scan stops at ']' so that "[::1]" counts as having no port, while "[::1]:9000"
  // and "host:9000" do.
  for (int32 i = hostEnd - 1; i >= hostStart && full[i] != u']'; --i) {
    if (full[i] == u':') {
      hasPort = true;
      break;
    }
  }
  int32 pathEnd = full.Length();
  while (pathEnd > hostEnd && full[pathEnd - 1] == u'/') --pathEnd;

  url = StringRef(full.Data(), hostEnd);
  if (!hasPort) url += StringRef(kDefaultPort);
  url += StringRef(full.Data() + hostEnd, pathEnd - hostEnd);
  url += StringRef(kInsertPath);
  // Refusing an address that is too long here means Store never has to shorten one.
  if (url.Length() >= kUrlCapacity) {
    url.Clear();
    return false;
  }
  return true;
}

void Gateway_Start() {
  SettingSources sources(SettingSources::ProgramFile());
  String base;
  // The file member "gateway" is read only when the setting itself is absent.
  if (!sources.Text("DROPVANE_GATEWAY", base)) sources.FileText("gateway", base);
  String url;
  // An empty base is not an error: no line is printed and no gateway is set. After a refusal, url
  // was cleared, so Store forgets any earlier address.
  if (!base.IsEmpty() && !Gateway_MakeInsertUrl(base, url))
    Output_Error(_("The setting DROPVANE_GATEWAY must be an http URL of the gateway without "
                   "user name, password or query; no reports are sent to the crash database"));
  Store(url);
}

void Gateway_Stop() { Store(StringRef()); }

void Gateway_Use(const StringRef& baseUrl) {
  String url;
  // A bad URL prints nothing here; url stays empty, so the gateway is cleared.
  if (!baseUrl.IsEmpty()) Gateway_MakeInsertUrl(baseUrl, url);
  Store(url);
}

bool Gateway_IsConfigured() { return configured.load(); }

// The copy is made under the lock so that a concurrent Store cannot change the text halfway
// through.
String Gateway_InsertUrl() {
  std::lock_guard<std::mutex> lock(urlLock);
  return String(StringRef(insertUrl));
}
