#pragma once
// Running real programs from tests: one that runs to its end with its output
// captured, and one that keeps running in the background until the test is
// done with it. Arguments are bytes, passed on unchanged, so tests can hand a
// program text that is not valid UTF-8.
#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport {

struct ChildOutcome {
  std::string output;   // standard output and standard error, as written
  int exitCode = -1;    // the exit code when the program ended by itself
  int signal = 0;       // the signal that ended it, else 0
  bool started = false; // false when the program could not be started
};

// Runs argv[0] (a path) with `argv` in `workingDirectory` (empty: the test's
// own), standard input from /dev/null, and waits for it to end.
ChildOutcome RunChild(const std::vector<std::string>& argv,
                      const std::string& workingDirectory = std::string());
// The same with exactly these "NAME=value" entries as its environment.
ChildOutcome RunChild(const std::vector<std::string>& argv, const std::string& workingDirectory,
                      const std::vector<std::string>& environment);
// This process's environment without the variables whose names start with
// one of `prefixes`, to build a child's environment from.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes);
// The full path of an executable found on PATH, or empty.
std::string FindOnPath(const char* program);

// A process started without waiting; it is killed and reaped on destruction
// unless the test reaped it already.
class BackgroundChild {
 public:
  explicit BackgroundChild(const std::vector<std::string>& argv);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  bool Started() const { return pid > 0; }
  pid_t Pid() const { return pid; }
  // Waits for the process to end and returns its wait status.
  int Wait();

 private:
  pid_t pid = -1;
  bool reaped = false;
};

}  // namespace TestSupport
