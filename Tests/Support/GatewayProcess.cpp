/*
 * Runs the reference gateway under a Python interpreter as a logged child, with port 0.
 * AwaitAnnouncedPort reads the chosen port back from the log, so Started() holds only after that
 * line appears. Find then queries the gateway over HTTP with the framework's Stream_HTTP. The
 * destructor asks it to stop with SIGTERM, polls for its end with Reap, and sends SIGKILL only
 * when the stop deadline passes.
 */
#include "Support/GatewayProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "Core/Framework/Net/Stream_HTTP.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"
#include "Support/ServerProcess.h"

namespace TestSupport {

namespace {

// Python starts in well under a second; a loaded machine may take longer.
constexpr auto kStartDeadline = std::chrono::seconds(60);
// Each of the two stop phases waits at most this long, so destruction takes at most about twenty
// seconds.
constexpr auto kStopDeadline = std::chrono::seconds(10);
// The port's digits follow this text directly on the gateway's start-up line.
const char kListening[] = "Gateway listening on 127.0.0.1:";

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Polls with WNOHANG every 20 ms so it can give up at the deadline. A wait that fails other than
// by EINTR counts as done, so no SIGKILL follows for a child that cannot be waited for.
bool Reap(pid_t pid, std::chrono::steady_clock::duration patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// The script only needs to be readable, since the interpreter runs it.
bool GatewayProcess::Available() {
  return IsExecutable(VX_PYTHON3) && ::access(VX_GATEWAY_SCRIPT, R_OK) == 0;
}

GatewayProcess::GatewayProcess(const std::string& folder, const std::string& failWith)
    : logPath(folder + "/gateway.log") {
  std::error_code ignored;
  // The error is ignored here; the spawn and the wait for the port decide Started().
  std::filesystem::create_directories(folder, ignored);
  std::vector<std::string> arguments = {VX_PYTHON3, "-B", VX_GATEWAY_SCRIPT, "--port", "0",
                                        "--database", folder + "/gateway.sqlite3"};
  if (!failWith.empty()) {
    arguments.push_back("--fail-with");
    arguments.push_back(failWith);
  }
  // A gateway that ends before announcing is reaped there and `pid` becomes -1, so the destructor
  // leaves it alone.
  pid = SpawnLogged(arguments, logPath);
  // Port 0 lets the system choose; the gateway names the port it got.
  if (pid > 0) port = AwaitAnnouncedPort(pid, logPath, kListening, kStartDeadline);
}

GatewayProcess::~GatewayProcess() {
  if (pid <= 0) return;
  // SIGTERM lets it close its database; one that does not end is killed.
  ::kill(pid, SIGTERM);
  if (Reap(pid, kStopDeadline)) return;
  ::kill(pid, SIGKILL);
  Reap(pid, kStopDeadline);
}

std::string GatewayProcess::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

std::string GatewayProcess::Find(const std::string& database,
                                 const std::string& collection) const {
  // The names go into the query unescaped, so they must hold no '&', '=', spaces or other
  // characters that mean something in a URL.
  std::string address = BaseUrl() + "/Mongo/Find?db=" + database + "&collection=" + collection;
  FromUtf8 url{NarrowStringRef(address.c_str(), int32(address.size()))};
  Stream_HTTP request(url.Ref(), _("GatewayFind"));
  if (!request.Perform(_("GET"))) return std::string();
  String response = request.GetResponseString();
  ToUtf8 text(response);
  return std::string(text.Data(), size_t(text.Length()));
}

std::string GatewayProcess::Log() const { return ReadLog(logPath); }

}  // namespace TestSupport
