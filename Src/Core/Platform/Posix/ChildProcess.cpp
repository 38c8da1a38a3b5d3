#include "Core/Platform/ChildProcess.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/Platform/Posix/CommandLineArgs.h"

extern char** environ;

namespace Platform {

namespace {

// Anonymous memory for the split arguments; command lines may be far longer
// than anything that belongs on the stack.
class ScratchMapping {
 public:
  explicit ScratchMapping(size_t bytes) : size(bytes) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    memory = p == MAP_FAILED ? nullptr : p;
  }
  ~ScratchMapping() {
    if (memory) ::munmap(memory, size);
  }
  ScratchMapping(const ScratchMapping&) = delete;
  ScratchMapping& operator=(const ScratchMapping&) = delete;
  void* Memory() const { return memory; }

 private:
  void* memory;
  size_t size;
};

bool IsExecutableFile(const char* path) { return ::access(path, X_OK) == 0; }

// A program name without a folder may be a sibling of ours: the reporter
// lives next to the programs that start it.
bool FindBesideUs(const char* name, char (&path)[PATH_MAX]) {
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return false;
  path[length] = 0;
  char* slash = std::strrchr(path, '/');
  if (!slash) return false;
  size_t folderLength = size_t(slash - path) + 1;
  size_t nameLength = std::strlen(name);
  if (folderLength + nameLength + 1 > sizeof(path)) return false;
  std::memcpy(slash + 1, name, nameLength + 1);
  return IsExecutableFile(path);
}

// A relative program path means our working folder, even when the child is
// to start in another one (the folder change happens before the program is
// loaded).
bool MakeAbsolute(const char* relative, char (&path)[PATH_MAX]) {
  if (!::getcwd(path, sizeof(path))) return false;
  size_t used = std::strlen(path);
  int written = std::snprintf(path + used, sizeof(path) - used, "/%s", relative);
  return written >= 0 && size_t(written) < sizeof(path) - used;
}

// Through the system call itself: the C library's declarations of these
// lack C linkage in some releases.
int OpenProcessDescriptor(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int SignalProcessDescriptor(int descriptor, int signal) {
  return int(::syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0));
}

int32 ExitCodeOf(const siginfo_t& info, bool terminatedByUs) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  if (terminatedByUs && info.si_status == SIGKILL) return 1;
  return 128 + info.si_status;
}

int WaitFor(const ChildProcess& child, siginfo_t& info, int options) {
  int result;
  do {
    info = siginfo_t{};
    if (child.handle >= 0) {
      result = ::waitid(P_PIDFD, id_t(child.handle), &info, options);
    } else {
      result = ::waitid(P_PID, id_t(child.processId), &info, options);
    }
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

Error StartChildProcess(const ChildProcessOptions& options, ChildProcess& out) {
  out = ChildProcess{};
  const char* line = options.commandLine ? options.commandLine : "";
  size_t length = std::strlen(line);
  size_t textBytes = SplitTextBytes(length);
  size_t slotBytes = SplitArgumentSlots(length) * sizeof(char*);
  ScratchMapping scratch(slotBytes + textBytes);
  if (!scratch.Memory()) return LastError("mmap");
  // The pointer slots come first, where the mapping's alignment holds.
  char** argv = static_cast<char**>(scratch.Memory());
  int argc = SplitCommandLine(line, static_cast<char*>(scratch.Memory()) + slotBytes, argv);
  if (argc == 0 || argv[0][0] == 0) return Error{ENOENT, "posix_spawn"};

  // noWindow needs nothing here: a child gets no window unless it opens one.
  bool otherFolder = options.workingFolder && options.workingFolder[0];
  const char* program = argv[0];
  bool searchPath = false;
  char resolved[PATH_MAX];
  if (std::strchr(program, '/')) {
    if (program[0] != '/' && otherFolder) {
      if (!MakeAbsolute(program, resolved)) return Error{ENAMETOOLONG, "posix_spawn"};
      program = resolved;
    }
  } else if (FindBesideUs(program, resolved)) {
    program = resolved;
  } else {
    searchPath = true;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (otherFolder) ::posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder);
  if (options.standardOutput != kInvalidPipe) {
    ::posix_spawn_file_actions_adddup2(&actions, int(options.standardOutput), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, int(options.standardOutput), STDERR_FILENO);
  }
  if (!options.inheritHandles) ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with default signal handling and nothing blocked, whatever
  // this process ignores (SIGPIPE) or masks on the calling thread.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int result = searchPath ? ::posix_spawnp(&pid, program, &actions, &attributes, argv, environ)
                          : ::posix_spawn(&pid, program, &actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return Error{result, searchPath ? "posix_spawnp" : "posix_spawn"};

  // A process descriptor names this child even after its id is reused, so a
  // late terminate can never reach a stranger. Older kernels lack it; the id
  // serves then.
  int descriptor = OpenProcessDescriptor(pid);
  out.handle = descriptor >= 0 ? descriptor : -1;
  out.processId = uint32(pid);
  out.threadId = uint32(pid);
  return Error::Ok();
}

Error WaitChildProcess(ChildProcess& child) {
  if (!child.IsOpen()) return Error{ECHILD, "waitid"};
  if (std::atomic_ref<bool>(child.ended).load()) return Error::Ok();
  siginfo_t info;
  // WNOWAIT leaves the status to ChildExitCode, which collects it.
  if (WaitFor(child, info, WEXITED | WNOWAIT) != 0) return LastError("waitid");
  return Error::Ok();
}

Error ChildExitCode(ChildProcess& child, int32& code) {
  if (!child.IsOpen()) return Error{ECHILD, "waitid"};
  std::atomic_ref<bool> ended(child.ended);
  if (!ended.load()) {
    siginfo_t info;
    if (WaitFor(child, info, WEXITED | WNOHANG) != 0) return LastError("waitid");
    if (info.si_pid == 0) {
      code = kStillActive;
      return Error::Ok();
    }
    child.exitCode = ExitCodeOf(info, std::atomic_ref<bool>(child.terminated).load());
    ended.store(true);
  }
  code = child.exitCode;
  return Error::Ok();
}

Error TerminateChildProcess(ChildProcess& child) {
  if (!child.IsOpen()) return Error{ESRCH, "kill"};
  // Like ending a process that is already gone, which the system refuses.
  if (std::atomic_ref<bool>(child.ended).load()) return Error{ESRCH, "kill"};
  std::atomic_ref<bool> terminated(child.terminated);
  bool before = terminated.exchange(true);
  int result = child.handle >= 0 ? SignalProcessDescriptor(int(child.handle), SIGKILL)
                                 : ::kill(pid_t(child.processId), SIGKILL);
  if (result != 0) {
    Error error = LastError(child.handle >= 0 ? "pidfd_send_signal" : "kill");
    terminated.store(before);
    return error;
  }
  return Error::Ok();
}

Error CloseChildProcess(ChildProcess& child) {
  Error error = Error::Ok();
  if (child.handle >= 0 && ::close(int(child.handle)) != 0 && errno != EINTR) {
    error = LastError("close");
  }
  child = ChildProcess{};
  return error;
}

}  // namespace Platform
