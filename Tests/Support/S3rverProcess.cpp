#include "Support/S3rverProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace TestSupport {

namespace {

// Node needs a moment to load s3rver's modules, longer on a busy machine.
constexpr auto kStartDeadline = std::chrono::seconds(60);
const char kListening[] = "S3rver listening on 127.0.0.1:";

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool NodeOnPath() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && IsExecutable(folder + "/node")) return true;
  return false;
}

}  // namespace

std::string S3rverProcess::Command() {
  const char* configured = std::getenv("VX_S3RVER");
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
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  if (pid <= 0) return;

  // Port 0 lets the system choose; the server names the port it got.
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string log = Log();
    size_t at = log.find(kListening);
    if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
      port = std::atoi(log.c_str() + at + sizeof(kListening) - 1);
      return;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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
  return dataFolder + "/" + bucket + "/" + key + "._S3rver_object";
}

std::string S3rverProcess::Log() const {
  std::ifstream in(logPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace TestSupport
