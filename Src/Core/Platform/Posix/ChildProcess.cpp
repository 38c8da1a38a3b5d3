#include "Core/Platform/ChildProcess.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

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

int32 ExitCodeOfStatus(int status, bool terminatedByUs) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (terminatedByUs && signal == SIGKILL) return 1;
  return 128 + signal;
}

bool WriteAll(int descriptor, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

// True when all of size arrived; false at the end of the data or on an error.
bool ReadAll(int descriptor, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = ::read(descriptor, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= size_t(got);
  }
  return true;
}

// A start whose exit status must survive whatever this process does about
// ended children. The system discards the status of a child whose parent
// ignores SIGCHLD or set SA_NOCLDWAIT, and a SIGCHLD handler that waits for
// any child takes it; none of that can be undone from here without racing
// the host's own threads. So a keeper process of ours, which handles SIGCHLD
// by default, starts the program as its own child, waits for it and passes
// the wait status on through a pipe. The keeper itself ends without any
// signal to this process, so the system keeps it until we collect it and no
// wait for "any child" sees it.
struct KeeperPlan {
  const char* program = nullptr;
  bool searchPath = false;
  char** argv = nullptr;
  const posix_spawn_file_actions_t* actions = nullptr;
  const posix_spawnattr_t* attributes = nullptr;
  int statusWrite = -1;  // to us: the child's id and start error, later its wait status
  int holdRead = -1;     // from us: its end means we hold our own reference to the child
  // Whether the program inherits our descriptors; otherwise the keeper keeps
  // only the ones it needs, plus this one (the program's output, or -1).
  bool inheritHandles = false;
  int standardOutput = -1;
};

// Closes every descriptor from 3 up except the ones listed (ascending, -1
// for none), so the keeper holds nothing of ours open for longer than we do.
void CloseAllBut(int (&kept)[3]) {
  unsigned from = 3;
  for (int descriptor : kept) {
    if (descriptor < int(from)) continue;
    if (unsigned(descriptor) > from) ::syscall(SYS_close_range, from, unsigned(descriptor) - 1, 0u);
    from = unsigned(descriptor) + 1;
  }
  ::syscall(SYS_close_range, from, ~0u, 0u);
}

// The keeper: a copy of this process with one thread and every signal
// blocked, so it makes system calls only.
[[noreturn]] void RunKeeper(const KeeperPlan& plan) {
  if (!plan.inheritHandles) {
    int kept[3] = {plan.statusWrite, plan.holdRead, plan.standardOutput};
    // Sorting in place allocates nothing: safe in the copy.
    std::sort(std::begin(kept), std::end(kept));
    CloseAllBut(kept);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &byDefault, nullptr);
  pid_t pid = 0;
  int result = plan.searchPath
                   ? ::posix_spawnp(&pid, plan.program, plan.actions, plan.attributes, plan.argv, environ)
                   : ::posix_spawn(&pid, plan.program, plan.actions, plan.attributes, plan.argv, environ);
  int32 started[2] = {result == 0 ? int32(pid) : 0, int32(result)};
  if (!WriteAll(plan.statusWrite, started, sizeof(started)) || result != 0) ::_exit(1);
  // The child is collected only once the caller has its own reference to
  // it: until then its id cannot pass to another process.
  char ignored;
  while (::read(plan.holdRead, &ignored, 1) < 0 && errno == EINTR) {
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(1);
  }
  ::_exit(WriteAll(plan.statusWrite, &status, sizeof(status)) ? 0 : 1);
}

void CollectKeeper(ChildProcess& child, int options) {
  if (child.keeperId == 0) return;
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, id_t(child.keeperId), &info, WEXITED | __WALL | options);
  } while (result != 0 && errno == EINTR);
  // Collected, or gone already (a host that collects every child).
  if (result != 0 || info.si_pid != 0) child.keeperId = 0;
}

Error StartKept(KeeperPlan& plan, ChildProcess& out) {
  int status[2], hold[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return LastError("pipe2");
  if (::pipe2(hold, O_CLOEXEC) != 0) {
    Error error = LastError("pipe2");
    ::close(status[0]);
    ::close(status[1]);
    return error;
  }
  plan.statusWrite = status[1];
  plan.holdRead = hold[0];
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  // No exit signal and nothing shared: a plain copy of this process.
  long keeper = ::syscall(SYS_clone, 0ul, nullptr, nullptr, nullptr, 0ul);
  if (keeper == 0) {
    ::close(status[0]);
    ::close(hold[1]);
    RunKeeper(plan);
  }
  Error error = keeper < 0 ? LastError("clone") : Error::Ok();
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::close(status[1]);
  ::close(hold[0]);
  if (error.Failed()) {
    ::close(status[0]);
    ::close(hold[1]);
    return error;
  }
  out.keeperId = uint32(keeper);

  int32 started[2] = {0, 0};
  if (!ReadAll(status[0], started, sizeof(started))) started[1] = EIO;
  if (started[0] > 0) {
    int descriptor = OpenProcessDescriptor(pid_t(started[0]));
    out.handle = descriptor >= 0 ? descriptor : -1;
    out.processId = uint32(started[0]);
    out.threadId = out.processId;
    out.statusChannel = status[0];
  }
  ::close(hold[1]);
  if (started[0] > 0) return Error::Ok();
  ::close(status[0]);
  CollectKeeper(out, 0);
  out = ChildProcess{};
  return Error{started[1] ? started[1] : EIO, plan.searchPath ? "posix_spawnp" : "posix_spawn"};
}

// Takes the kept child's wait status from the keeper. wait: block until it
// comes; otherwise false while the child still runs.
bool TakeKeptStatus(ChildProcess& child, bool wait, Error& error) {
  error = Error::Ok();
  if (!wait) {
    pollfd entry{int(child.statusChannel), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return false;
  }
  int status = 0;
  bool arrived = ReadAll(int(child.statusChannel), &status, sizeof(status));
  ::close(int(child.statusChannel));
  child.statusChannel = -1;
  CollectKeeper(child, 0);
  if (arrived) {
    child.exitCode = ExitCodeOfStatus(status, std::atomic_ref<bool>(child.terminated).load());
  } else {
    // The keeper was ended before it could tell.
    child.statusLost = true;
    error = Error{ECHILD, "waitpid"};
  }
  std::atomic_ref<bool>(child.ended).store(true);
  return true;
}

int WaitFor(const ChildProcess& child, siginfo_t& info, int options) {
  // __WALL: children that send no signal when they end (keepExitStatus)
  // are not seen otherwise.
  options |= __WALL;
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

  if (options.keepExitStatus) {
    KeeperPlan plan;
    plan.program = program;
    plan.searchPath = searchPath;
    plan.argv = argv;
    plan.actions = &actions;
    plan.attributes = &attributes;
    plan.inheritHandles = options.inheritHandles;
    plan.standardOutput = options.standardOutput != kInvalidPipe ? int(options.standardOutput) : -1;
    Error error = StartKept(plan, out);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return error;
  }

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

// A child of ours that no wait can find any more has ended, and someone
// else took its status: it counts as ended, so nothing signals its id again.
Error StatusLost(ChildProcess& child) {
  Error error = LastError("waitid");
  if (error.code == ECHILD) {
    child.statusLost = true;
    std::atomic_ref<bool>(child.ended).store(true);
  }
  return error;
}

Error WaitChildProcess(ChildProcess& child) {
  if (!child.IsOpen()) return Error{ECHILD, "waitid"};
  if (child.statusLost) return Error{ECHILD, "waitid"};
  if (std::atomic_ref<bool>(child.ended).load()) return Error::Ok();
  if (child.statusChannel >= 0) {
    Error error;
    TakeKeptStatus(child, true, error);
    return error;
  }
  siginfo_t info;
  // WNOWAIT leaves the status to ChildExitCode, which collects it.
  if (WaitFor(child, info, WEXITED | WNOWAIT) != 0) return StatusLost(child);
  return Error::Ok();
}

Error ChildExitCode(ChildProcess& child, int32& code) {
  if (!child.IsOpen()) return Error{ECHILD, "waitid"};
  if (child.statusLost) return Error{ECHILD, "waitid"};
  std::atomic_ref<bool> ended(child.ended);
  if (!ended.load() && child.statusChannel >= 0) {
    Error error;
    if (!TakeKeptStatus(child, false, error)) {
      code = kStillActive;
      return Error::Ok();
    }
    if (error.Failed()) return error;
  }
  if (!ended.load()) {
    siginfo_t info;
    if (WaitFor(child, info, WEXITED | WNOHANG) != 0) return StatusLost(child);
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

bool ChildExitStatusLost(const Error& error) { return error.code == ECHILD; }

const char* ChildExitStatusLossCause() {
  return "SIGCHLD is ignored or has SA_NOCLDWAIT set, or a handler of it waits for any child";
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
  // A kept child still running goes on; its keeper ends with it.
  if (child.statusChannel >= 0) ::close(int(child.statusChannel));
  CollectKeeper(child, WNOHANG);
  if (child.handle >= 0 && ::close(int(child.handle)) != 0 && errno != EINTR) {
    error = LastError("close");
  }
  child = ChildProcess{};
  return error;
}

}  // namespace Platform
