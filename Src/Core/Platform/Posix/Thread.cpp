#include "Core/Platform/Thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace Platform {

namespace {

// Big enough for a crash handler that formats text and walks the stack.
constexpr size_t kAltStackBytes = 64 * 1024;
// pthreads keep at most 15 bytes of a name plus the terminator.
constexpr size_t kMaxNameBytes = 15;

size_t PageSize() {
  static const size_t size = size_t(::sysconf(_SC_PAGESIZE));
  return size;
}

size_t AltStackBytes() {
  size_t minimum = size_t(::sysconf(_SC_MINSIGSTKSZ));
  if (minimum < size_t(MINSIGSTKSZ)) minimum = size_t(MINSIGSTKSZ);
  size_t page = PageSize();
  return (kAltStackBytes + minimum + page - 1) / page * page;
}

// Maps Windows-style relative priorities onto nice offsets (lower is more
// urgent); the thread's nice value is the process's plus the offset.
int NiceOffset(int32 priority) {
  if (priority <= kThreadPriorityIdle) return 19;
  if (priority >= kThreadPriorityTimeCritical) return -20;
  if (priority <= -2) return 10;
  if (priority == -1) return 5;
  if (priority == 0) return 0;
  if (priority == 1) return -5;
  return -10;
}

// Cuts a UTF-8 name to what pthread_setname_np accepts without splitting a
// multi-byte character.
void ShortName(const char* name, char (&out)[kMaxNameBytes + 1]) {
  size_t length = name ? std::strlen(name) : 0;
  if (length > kMaxNameBytes) {
    length = kMaxNameBytes;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  if (length) std::memcpy(out, name, length);
  out[length] = 0;
}

}  // namespace

// Shared by the handle and the running thread; whichever lets go last frees
// it, so a closed handle does not pull memory from under a running thread.
struct ThreadRecord {
  pthread_t thread{};
  ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  int nice = 0;
  std::atomic<int32> references{2};

  std::mutex lock;
  std::condition_variable changed;
  bool started = false;   // the thread has set itself up and waits at the gate
  int32 suspendCount = 1; // the gate opens when this reaches 0
  uint32 id = 0;

  bool joined = false;    // owner side only
};

namespace {

ThreadRecord* NewRecord() {
  void* memory = ::mmap(nullptr, sizeof(ThreadRecord), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  return ::new (memory) ThreadRecord();
}

void ReleaseRecord(ThreadRecord* record) {
  if (record->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  record->~ThreadRecord();
  ::munmap(record, sizeof(ThreadRecord));
}

// Maps the alternate signal stack with an inaccessible page below it, so a
// handler that overruns it faults instead of corrupting memory.
void InstallAltStack(void*& mapping, size_t& mappingBytes) {
  size_t bytes = AltStackBytes();
  mappingBytes = bytes + PageSize();
  mapping = ::mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) {
    mapping = nullptr;
    return;
  }
  ::mprotect(mapping, PageSize(), PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + PageSize();
  stack.ss_size = bytes;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(mapping, mappingBytes);
    mapping = nullptr;
    return;
  }
}

void RemoveAltStack(void* mapping, size_t mappingBytes) {
  if (!mapping) return;
  stack_t stack{};
  stack.ss_flags = SS_DISABLE;
  ::sigaltstack(&stack, nullptr);
  ::munmap(mapping, mappingBytes);
}

void* ThreadMain(void* parameter) {
  ThreadRecord* record = static_cast<ThreadRecord*>(parameter);
  void* altStack = nullptr;
  size_t altStackBytes = 0;
  InstallAltStack(altStack, altStackBytes);
  {
    std::unique_lock<std::mutex> hold(record->lock);
    record->id = uint32(::gettid());
    record->started = true;
    record->changed.notify_all();
    record->changed.wait(hold, [record] { return record->suspendCount == 0; });
  }
  // Only now: a low priority must not slow down the creator's hand-shake.
  // Best effort: an unprivileged user may lower but not raise a priority.
  if (record->nice != 0) {
    int base = ::getpriority(PRIO_PROCESS, 0);
    ::setpriority(PRIO_PROCESS, 0, base + record->nice);
  }
  record->routine(record->argument);
  RemoveAltStack(altStack, altStackBytes);
  ReleaseRecord(record);
  return nullptr;
}

}  // namespace

Error CreateThread(const char* name, ThreadRoutine routine, void* argument, int32 priority,
                   ThreadHandle& out, uint32& id) {
  out = nullptr;
  id = 0;
  if (!routine) return Error{EINVAL, "pthread_create"};
  ThreadRecord* record = NewRecord();
  if (!record) return LastError("mmap");
  record->routine = routine;
  record->argument = argument;
  record->nice = NiceOffset(priority);

  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  int result = ::pthread_create(&record->thread, &attributes, ThreadMain, record);
  ::pthread_attr_destroy(&attributes);
  if (result != 0) {
    record->references.store(1);
    ReleaseRecord(record);
    return Error{result, "pthread_create"};
  }

  char shortName[kMaxNameBytes + 1];
  ShortName(name, shortName);
  if (shortName[0]) ::pthread_setname_np(record->thread, shortName);

  // Callers read the id right away; it exists once the thread has started.
  std::unique_lock<std::mutex> hold(record->lock);
  record->changed.wait(hold, [record] { return record->started; });
  id = record->id;
  out = record;
  return Error::Ok();
}

Error ResumeThread(ThreadHandle thread, int32& previousCount) {
  previousCount = -1;
  if (!thread) return Error{EINVAL, "ResumeThread"};
  std::lock_guard<std::mutex> hold(thread->lock);
  previousCount = thread->suspendCount;
  if (thread->suspendCount > 0 && --thread->suspendCount == 0) thread->changed.notify_all();
  return Error::Ok();
}

Error WaitThread(ThreadHandle thread) {
  if (!thread) return Error{EINVAL, "pthread_join"};
  if (thread->joined) return Error::Ok();
  int result = ::pthread_join(thread->thread, nullptr);
  if (result != 0) return Error{result, "pthread_join"};
  thread->joined = true;
  return Error::Ok();
}

Error CloseThread(ThreadHandle thread) {
  if (!thread) return Error{EINVAL, "pthread_detach"};
  Error error = Error::Ok();
  if (!thread->joined) {
    int result = ::pthread_detach(thread->thread);
    if (result != 0) error = Error{result, "pthread_detach"};
  }
  ReleaseRecord(thread);
  return error;
}

uint32 CurrentThreadId() { return uint32(::gettid()); }

size_t AltSignalStackSize() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE)) return 0;
  return current.ss_size;
}

Error EnsureAltSignalStack() {
  if (AltSignalStackSize() != 0) return Error::Ok();
  void* mapping = nullptr;
  size_t mappingBytes = 0;
  InstallAltStack(mapping, mappingBytes);
  if (!mapping) return Error{ENOMEM, "sigaltstack"};
  return Error::Ok();
}

}  // namespace Platform
