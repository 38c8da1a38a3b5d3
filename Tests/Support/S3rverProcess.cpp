/*
 * Runs s3rver as a logged child on a port the system chooses, read back from its log, and maps
 * object keys to the files it keeps in its data folder. Command prefers $VX_S3RVER over the
 * build's default. Available also requires node on PATH. The destructor kills the server at once
 * and waits for it.
 */
#include "Support/S3rverProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/ServerProcess.h"

namespace TestSupport {

namespace {

// Node needs a moment to load s3rver's modules, longer on a busy machine.
constexpr auto kStartDeadline = std::chrono::seconds(60);
const char kListening[] = "S3rver listening on 127.0.0.1:";

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool NodeOnPath() { return !FindOnPath("node").empty(); }

}  // namespace

std::string S3rverProcess::Command() {
  const char* configured = std::getenv("VX_S3RVER");
  // An empty VX_S3RVER counts as unset.
  if (configured && configured[0] != 0) return configured;
  return VX_S3RVER_COMMAND;
}

bool S3rverProcess::Available() { return IsExecutable(Command()) && NodeOnPath(); }

S3rverProcess::S3rverProcess(const std::string& dataFolder, const std::string& bucket,
                             bool allowMismatchedSignatures)
    : dataFolder(dataFolder), bucket(bucket), logPath(dataFolder + ".log") {
  std::error_code ignored;
  std::filesystem::create_directories(dataFolder, ignored);

  std::vector<std::string> arguments = {Command(), "--directory", dataFolder, "--address",
                                        "127.0.0.1", "--port", "0", "--configure-bucket", bucket};
  if (allowMismatchedSignatures) arguments.push_back("--allow-mismatched-signatures");
  pid = SpawnLogged(arguments, logPath);
  // Port 0 lets the system choose; the server names the port it got.
  if (pid > 0) port = AwaitAnnouncedPort(pid, logPath, kListening, kStartDeadline);
}

S3rverProcess::~S3rverProcess() {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string S3rverProcess::Endpoint() const {
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string S3rverProcess::ObjectPath(const std::string& key) const {
  // For example, "/t/s3", bucket "b" and key "a/x" give "/t/s3/b/a/x._S3rver_object".
  return dataFolder + "/" + bucket + "/" + key + "._S3rver_object";
}

std::string S3rverProcess::Log() const { return ReadLog(logPath); }

}  // namespace TestSupport
