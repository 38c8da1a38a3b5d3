#include "Core/Framework/Net/CrashReports.h"

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Net/GatewayAddress.h"
#include "Core/Framework/Net/InsertDocument.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/OutputIpc.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Platform/Time.h"

namespace {

constexpr tchar kDatabase[] = u"suite";
// Frames between the report's caller and AddCallstackJson: the report
// itself and the routine that called it (Framework_AssertFailed,
// Framework_ReportFatal), so the stack starts where the failure happened.
constexpr int32 kReportFrames = 2;

// Set while this thread builds or sends a report: whatever fails inside it
// (the system description, the request) must not start another one.
thread_local bool reporting = false;

class ReportScope {
 public:
  ReportScope() { reporting = true; }
  ~ReportScope() { reporting = false; }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;
};

// Whether a report can be made now: a gateway to send it to, heaps to build
// it in, and no report already under way on this thread.
bool MayReport() {
  return !reporting && Gateway_IsConfigured() && Mem::IsInitialized();
}

void AddCommandLine(JsonDocument& document) {
  JsonDocument options;
  for (const CommandLine::Entry& entry : Framework_GetCommandLine())
    options.Set(entry.key, entry.value);
  document.Set(_("commandLine"), options);
}

}  // namespace

void ReportAssertion(int32 level, const char* expression, const StringRef& message) {
  if (!MayReport()) return;
  ReportScope scope;
  JsonDocument document;
  document.Set(_("expression"), NarrowStringRef(expression ? expression : ""));
  document.Set(_("message"), message);
  document.SetInt(_("level"), level);
  document.SetTime(_("date"), Platform::CurrentTimeSeconds());
  AddCommandLine(document);
  Sys_WriteJson(document);
  AddCallstackJson(_("callstack"), nullptr, document, kReportFrames);
  InsertDocument(document, StringRef(), kDatabase, _("assertions"));
}

void ReportError(const StringRef& message) {
  if (!MayReport()) return;
  ReportScope scope;
  JsonDocument document;
  document.Set(_("message"), message);
  document.SetTime(_("date"), Platform::CurrentTimeSeconds());
  AddCommandLine(document);
  Sys_WriteJson(document);
  AddCallstackJson(_("callstack"), nullptr, document, kReportFrames);
  InsertDocument(document, StringRef(), kDatabase, _("errors"));
}

void ReportUnitTest(const StringRef& message, int32 result) {
  // Only while a controlling tool listens: a plain run of the self-tests
  // leaves the database alone.
  if (!(Output_GetThreadFlags() & kOutputIpc) || !OutputIpc_IsValid()) return;
  if (!MayReport()) return;
  ReportScope scope;
  JsonDocument document;
  document.Set(_("message"), message);
  document.SetInt(_("result"), result);
  document.SetTime(_("date"), Platform::CurrentTimeSeconds());
  InsertDocument(document, StringRef(), kDatabase, _("unit_tests"));
}
