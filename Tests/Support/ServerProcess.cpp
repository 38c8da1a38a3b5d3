/*
 * Serves the server wrappers. SpawnLogged starts a child with /dev/null as input and its output
 * and errors in a freshly emptied log file. AwaitAnnouncedPort then polls that log for the
 * announcement line, reaping the child should it end first. ReadLog returns the file's current
 * bytes.
 */
#include "Support/ServerProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace TestSupport {

pid_t SpawnLogged(std::vector<std::string> argv, const std::string& logPath) {
  std::vector<char*> pointers;
  // `argv` is taken by value so its buffers can be handed out as writable pointers, valid until
  // the spawn returns.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  // O_TRUNC empties a log left by an earlier run, so its stale announcement is never found.
  // Descriptor 2 is a duplicate of 1, so both write through one file offset.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  return pid > 0 ? pid : -1;
}

int AwaitAnnouncedPort(pid_t& pid, const std::string& logPath, const std::string& announcement,
                       std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (pid > 0 && std::chrono::steady_clock::now() < end) {
    std::string log = ReadLog(logPath);
    size_t at = log.find(announcement);
    // Waiting for the newline keeps a line still being written from being read too early: "…:4"
    // would otherwise give port 4 instead of 4567.
    if (at != std::string::npos && log.find('\n', at) != std::string::npos)
      return std::atoi(log.c_str() + at + announcement.size());
    int status = 0;
    // A child that ended sets `pid` to -1, which ends the loop with 0.
    if (::waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// A missing or unreadable log gives an empty string.
std::string ReadLog(const std::string& logPath) {
  std::ifstream in(logPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace TestSupport
