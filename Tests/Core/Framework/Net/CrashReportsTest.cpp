// The crash database's reports, end to end: a framework program (the probe)
// fails a check, reports a fatal error, runs self-tests with a listening
// tool, or logs its memory events, and the reference gateway must hold the
// documents in the right collection with their members in order. Also what
// the program shows when the gateway is down, silent or not set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Framework/Net/CrashReports.h"
#include "Core/Framework/Net/GatewayAddress.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "GatewayDocuments.h"
#include "LoopbackListener.h"
#include "NetTestSupport.h"
#include "Support/ChildProcess.h"
#include "Support/GatewayProcess.h"

namespace {

using FrameworkTest::ScratchFolder;
using NetTest::CountOf;
using FrameworkTest::Utf16;
using FrameworkTest::Utf8;
using TestSupport::ChildOutcome;
using GatewayTest::Keys;
using GatewayTest::Stored;
using TestSupport::GatewayProcess;

typedef std::vector<std::string> Names;

// A copy shares the value; a missing member reads as null.
JsonValue Member(const JsonDocument& document, const char* key) {
  JsonValue* value = document.Get(String(NarrowStringRef(key)));
  EXPECT_NE(value, nullptr) << key;
  return value ? *value : JsonValue();
}

std::string Text(const JsonDocument& document, const char* key) {
  JsonValue value = Member(document, key);
  return value.IsString() ? Utf8(value.GetString()) : std::string("<not text>");
}

// A date member: {"$date": {"$numberLong": "<ms>"}} within [from, to]
// seconds (the reports keep whole seconds).
void ExpectDateBetween(const JsonDocument& document, int64 from, int64 to) {
  JsonDocument date = Member(document, "date").GetDocument();
  ASSERT_EQ(Keys(date), Names{"$date"});
  JsonDocument number = Member(date, "$date").GetDocument();
  int64 milliseconds = std::atoll(Text(number, "$numberLong").c_str());
  EXPECT_EQ(milliseconds % 1000, 0);
  EXPECT_GE(milliseconds / 1000, from);
  EXPECT_LE(milliseconds / 1000, to);
}

int64 Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The frames of a "callstack" member: each {"fileName", "line", "method",
// "module"}, resolved, with the failing function of the probe among the
// first frames.
void ExpectCallstack(const JsonDocument& document, const char* failingFunction) {
  JsonValue frames = Member(document, "callstack");
  ASSERT_TRUE(frames.IsArray());
  for (int32 i = 0; i < frames.Count(); ++i) {
    JsonDocument frame = frames[i].GetDocument();
    EXPECT_EQ(Keys(frame), (Names{"fileName", "line", "method", "module"}));
    EXPECT_TRUE(Member(frame, "fileName").IsString());
    EXPECT_EQ(Member(frame, "line").GetType(), JsonValueType::kInt);
    EXPECT_TRUE(Member(frame, "method").IsString());
    EXPECT_TRUE(Member(frame, "module").IsString());
  }
  // The probe asks for symbols and is built with debug information.
  bool found = false;
  for (int32 i = 0; i < frames.Count() && i < 4; ++i) {
    JsonDocument frame = frames[i].GetDocument();
    if (Text(frame, "method").find(failingFunction) == std::string::npos) continue;
    found = true;
    EXPECT_EQ(Text(frame, "fileName"), "Tests/Core/Framework/Net/Programs/GatewayProbe.cpp");
    EXPECT_GT(Member(frame, "line").GetInt(), 0);
    EXPECT_EQ(Text(frame, "module"), "vx_gateway_probe");
  }
  EXPECT_TRUE(found) << failingFunction << " is not among the first frames";
}

class CrashReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GatewayProcess::Available()) GTEST_SKIP() << "python3 or the gateway script is missing";
  }

  // Runs the probe in the scratch folder with `arguments`; `gateway` is the
  // DROPVANE_GATEWAY setting (empty: none).
  ChildOutcome RunProbe(const Names& arguments, const std::string& gateway,
                        const std::string& program = VX_GATEWAY_PROBE) {
    Names argv = {program, "-unattended"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Names environment = TestSupport::EnvironmentWithout({"DROPVANE_", "AWS_"});
    if (!gateway.empty()) environment.push_back("DROPVANE_GATEWAY=" + gateway);
    return TestSupport::RunChild(argv, folder.Path(), environment);
  }

  ScratchFolder folder;
};

TEST_F(CrashReportsTest, FailedCheckArrivesInAssertionsAndItsFatalReportInErrors) {
  GatewayProcess gateway(folder.Path("gateway"));
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  int64 before = Now();
  ChildOutcome run = RunProbe({"-probe", "assert", "-runAsExternal"}, gateway.BaseUrl());
  int64 after = Now();
  EXPECT_EQ(run.exitCode, 3) << run.output;
  // Sending printed nothing: the two report lines are the only errors.
  EXPECT_EQ(CountOf(run.output, "## ERROR: "), 2u) << run.output;

  std::vector<JsonDocument> assertions = Stored(gateway, "assertions");
  ASSERT_EQ(assertions.size(), 1u);
  const JsonDocument& report = assertions[0];
  // Outside the development environment the user's name stays out.
  EXPECT_EQ(Keys(report), (Names{"expression", "message", "level", "date", "commandLine",
                                 "isValid", "vectorlib", "system", "version", "callstack"}));
  EXPECT_EQ(Text(report, "expression"), "value == 0");
  EXPECT_EQ(Text(report, "message"), "Probe check failed");
  EXPECT_EQ(Member(report, "level").GetInt(), 0);
  ExpectDateBetween(report, before, after);
  JsonDocument commandLine = Member(report, "commandLine").GetDocument();
  EXPECT_EQ(Keys(commandLine), (Names{"-unattended", "-probe", "-runAsExternal"}));
  EXPECT_EQ(Text(commandLine, "-probe"), "assert");
  EXPECT_EQ(Text(commandLine, "-unattended"), "1");
  EXPECT_FALSE(Member(report, "system").GetDocument().IsEmpty());
  ExpectCallstack(report, "ProbeFailingCheck");

  std::vector<JsonDocument> errors = Stored(gateway, "errors");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(Text(errors[0], "message").rfind("Assert Failed: ", 0), 0u);
}

TEST_F(CrashReportsTest, FatalErrorArrivesInErrorsWithItsMembersInOrder) {
  GatewayProcess gateway(folder.Path("gateway"));
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  int64 before = Now();
  ChildOutcome run = RunProbe({"-probe", "fatal", "-runAsInternal"}, gateway.BaseUrl());
  int64 after = Now();
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("## ERROR: Probe fatal error\n"), std::string::npos) << run.output;

  std::vector<JsonDocument> errors = Stored(gateway, "errors");
  ASSERT_EQ(errors.size(), 1u);
  const JsonDocument& report = errors[0];
  EXPECT_EQ(Keys(report), (Names{"message", "date", "commandLine", "isValid", "user",
                                 "vectorlib", "system", "version", "callstack"}));
  // The report text: the message, then any system error lines.
  EXPECT_EQ(Text(report, "message").rfind("Probe fatal error\n", 0), 0u);
  ExpectDateBetween(report, before, after);
  EXPECT_EQ(Text(Member(report, "commandLine").GetDocument(), "-probe"), "fatal");
  ExpectCallstack(report, "ProbeFatalError");
  EXPECT_TRUE(Stored(gateway, "assertions").empty());
}

TEST_F(CrashReportsTest, SelfTestResultsArriveOnlyWhileAToolListensOverIpc) {
  GatewayProcess gateway(folder.Path("gateway"));
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  LoopbackListener tool;
  std::string received;
  std::thread listening([&] {
    if (tool.Accept()) received = tool.ReceiveAll();
  });
  int64 before = Now();
  ChildOutcome run = RunProbe(
      {"-probe", "selftest", "-host", "127.0.0.1", "-port", std::to_string(tool.Port())},
      gateway.BaseUrl());
  int64 after = Now();
  listening.join();
  // One lenient check failed: the run ends as a fatal error.
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(received.find(std::string("P\0A\0S\0S\0E\0D\0", 12)), std::string::npos);

  std::vector<JsonDocument> results = Stored(gateway, "unit_tests");
  ASSERT_EQ(results.size(), 2u);
  for (const JsonDocument& result : results) {
    EXPECT_EQ(Keys(result), (Names{"message", "result", "date"}));
    ExpectDateBetween(result, before, after);
  }
  EXPECT_EQ(Text(results[0], "message"), "Probe check passes");
  EXPECT_EQ(Member(results[0], "result").GetInt(), 1);
  EXPECT_EQ(Text(results[1], "message"), "Probe check fails");
  EXPECT_EQ(Member(results[1], "result").GetInt(), 0);
  ASSERT_EQ(Stored(gateway, "errors").size(), 1u);

  // Without a listening tool the results stay out of the database; the
  // fatal error that ends the run is still recorded.
  run = RunProbe({"-probe", "selftest"}, gateway.BaseUrl());
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_EQ(Stored(gateway, "unit_tests").size(), 2u);
  EXPECT_EQ(Stored(gateway, "errors").size(), 2u);
}

TEST_F(CrashReportsTest, MemoryEventsArriveInMemoryLogsOnlyWithLogMemory) {
  GatewayProcess gateway(folder.Path("gateway"));
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  ChildOutcome run = RunProbe({"-probe", "memory"}, gateway.BaseUrl());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Stored(gateway, "memory_logs").empty());

  run = RunProbe({"-probe", "memory", "-logMemory"}, gateway.BaseUrl());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
  std::vector<JsonDocument> events = Stored(gateway, "memory_logs");
  ASSERT_FALSE(events.empty());
  int64 probeBlock = -1;
  bool probeBlockFreed = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const JsonDocument& event = events[i];
    ASSERT_EQ(Keys(event), (Names{"type", "heap", "ptr", "size", "align", "timeMS", "eventId",
                                  "callstack"}));
    // Every event of the run, in order, none lost.
    EXPECT_EQ(Member(event, "eventId").GetInt(), int64(i));
    EXPECT_TRUE(Member(event, "callstack").IsArray());
    int64 ptr = Member(event, "ptr").GetInt();
    if (Member(event, "type").GetInt() == 0 && Member(event, "size").GetInt() == 4096 &&
        Member(event, "align").GetInt() == 16 && Text(event, "heap") == "Tool")
      probeBlock = ptr;
    if (Member(event, "type").GetInt() == 1 && ptr == probeBlock && probeBlock != -1)
      probeBlockFreed = true;
  }
  EXPECT_NE(probeBlock, -1) << "the probe's 4096-byte block was not logged";
  EXPECT_TRUE(probeBlockFreed);
}

TEST_F(CrashReportsTest, MemoryEventsStopAfterTheFirstTheGatewayDidNotTake) {
  GatewayProcess gateway(folder.Path("gateway"), "Refused");
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  ChildOutcome run = RunProbe({"-probe", "memory", "-logMemory"}, gateway.BaseUrl());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // One request, one refusal, one line saying the rest stays home.
  EXPECT_EQ(CountOf(gateway.Log(), "\"POST /Mongo/Insert"), 1u) << gateway.Log();
  EXPECT_EQ(CountOf(run.output, "## ERROR: Refused\n"), 1u) << run.output;
  EXPECT_EQ(CountOf(run.output, "## ERROR: Memory events are no longer sent"), 1u) << run.output;
}

TEST_F(CrashReportsTest, GatewayInTheSettingsFileBesideTheProgram) {
  GatewayProcess gateway(folder.Path("gateway"));
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  std::filesystem::create_directories(folder.Path("program"));
  std::string program = folder.Path("program/vx_gateway_probe");
  std::filesystem::copy_file(VX_GATEWAY_PROBE, program);
  std::ofstream(folder.Path("program/S3Dropvane.json"))
      << "{\"gateway\": \"" << gateway.BaseUrl() << "\"}";

  ChildOutcome run = RunProbe({"-probe", "fatal"}, "", program);
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_EQ(Stored(gateway, "errors").size(), 1u);
}

TEST_F(CrashReportsTest, WithoutGatewayNothingIsSentAndNothingPrinted) {
  ChildOutcome run = RunProbe({"-probe", "assert"}, "");
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_EQ(CountOf(run.output, "## ERROR: "), 2u) << run.output;
  EXPECT_EQ(run.output.find("POST"), std::string::npos) << run.output;

  // A setting that is no usable address is named, never shown.
  run = RunProbe({"-probe", "fatal"}, "ftp://user:secret@db.example");
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("## ERROR: The setting DROPVANE_GATEWAY must be"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("secret"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("POST"), std::string::npos) << run.output;
}

TEST_F(CrashReportsTest, GatewayDownTheProgramShowsItsFailureAfterTheAttempt) {
  uint16 closedPort;
  {
    LoopbackListener listener;
    closedPort = listener.Port();
  }
  ChildOutcome run = RunProbe({"-probe", "assert"}, "http://127.0.0.1:" + std::to_string(closedPort));
  EXPECT_EQ(run.exitCode, 3) << run.output;
  // Each report's attempt fails and says so; the failure is shown after it.
  std::string attempt = "POST:http://127.0.0.1:" + std::to_string(closedPort) + "/Mongo/Insert";
  EXPECT_EQ(CountOf(run.output, attempt), 2u) << run.output;
  size_t shown = run.output.find("## ERROR: Assert Failed: ");
  ASSERT_NE(shown, std::string::npos) << run.output;
  EXPECT_LT(run.output.find(attempt), shown);

  // A gateway that takes the connection and never answers is given up on
  // after the transfer time-out.
  LoopbackListener silent;
  run = RunProbe({"-probe", "fatal"}, "http://127.0.0.1:" + std::to_string(silent.Port()));
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("POST:http://127.0.0.1:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("## ERROR: Probe fatal error\n"), std::string::npos) << run.output;
}

// Stands for a failure inside the report path: when the gateway's refusal
// is printed, this thread reports again, once.
bool reportedAgain = false;
void ReportAgainWhileSending(const StringRef& text, uint32) {
  if (reportedAgain || Utf8(text).find("Refused") == std::string::npos) return;
  reportedAgain = true;
  ReportAssertion(0, "nested", _("while sending"));
  ReportError(_("while sending"));
}

TEST_F(CrashReportsTest, FailureWhileAReportIsSentSendsNoOtherReport) {
  GatewayProcess gateway(folder.Path("gateway"), "Refused");
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  std::u16string url = Utf16(gateway.BaseUrl());
  Gateway_Use(StringRef(url.data(), int32(url.size())));
  Sys_Init();
  uint32 savedFlags = Output_GetThreadFlags();
  Output_SetThreadFlags(0);
  Output_SetThreadHook(&ReportAgainWhileSending, 0);

  ReportError(_("first"));
  EXPECT_TRUE(reportedAgain);
  // The report still works afterwards.
  ReportError(_("second"));

  Output_SetThreadHook(nullptr, 0);
  Output_SetThreadFlags(savedFlags);
  Sys_Shutdown();
  Gateway_Use(StringRef());
  EXPECT_EQ(CountOf(gateway.Log(), "\"POST /Mongo/Insert"), 2u) << gateway.Log();
}

}  // namespace
