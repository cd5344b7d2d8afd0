/*
 * Implements the per-user counter with two flock files and one POSIX shared memory object.
 * CountProcesses takes the start lock and probes the alive lock exclusively to learn whether any
 * console process is running. It then updates the shared count and keeps a shared hold on the
 * alive file in a process-wide Holding until ReleaseProcessCounter. A mutex guards that Holding,
 * so the threads of one process count it only once. ProcessNumberOf wraps the counting and turns
 * any failure into 0.
 */
#include "platform/process_counter.h"

#include "support/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace qep {

namespace {

// The counter's name: the same ten digits as the shared passphrase.
constexpr const char* kCounterName = "5820417396";
// Two 4-byte fields; the static_assert keeps CounterMemory at this size, so every process maps the
// same bytes.
constexpr std::size_t kCounterSize = 8;

struct CounterMemory {
  std::uint32_t windowHandle;
  std::int32_t count;
};
static_assert(sizeof(CounterMemory) == kCounterSize);

// errno is read when the exception is built, so it must still hold the failing call's error.
[[noreturn]] void Fail(const std::string& what) {
  throw ProcessCounterError("process counter: " + what + ": " + std::strerror(errno));
}

// Move-only owner of one file descriptor (-1 for none) that closes it once. Closing also drops any
// flock taken through it, which is how the start lock ends when a function returns.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Descriptor() { Reset(); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Waits for the lock and retries a wait broken by a signal; any other error throws.
void LockBlocking(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) Fail("cannot lock");
  }
}

Descriptor OpenLockFile(const std::filesystem::path& file) {
  // With O_CLOEXEC, a program this process execs does not inherit the descriptor, so it cannot
  // keep the lock alive.
  Descriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.Valid()) Fail("cannot open " + file.string());
  return fd;
}

// A 32-bit FNV-1a hash over the path's bytes; it is used only to tell runtime folders apart in the
// memory name.
std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// What this process holds while it is counted.
struct Holding {
  Descriptor alive;  // shared flock for the life of the process
  // The count given by the first call, returned unchanged by every later call.
  int count = 0;
};

std::mutex& HoldingMutex() {
  static std::mutex mutex;
  return mutex;
}
// Non-null from a successful CountProcesses until ReleaseProcessCounter; it is read and written
// only under HoldingMutex.
std::unique_ptr<Holding>& CurrentHolding() {
  static std::unique_ptr<Holding> holding;
  return holding;
}

void EnsurePrivateFolder(const std::filesystem::path& folder) {
  // An existing entry is accepted here and checked below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot create " + folder.string());
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) Fail("cannot inspect " + folder.string());
  // Anything that is not a folder owned by this effective user is refused; errno is set so that
  // the message carries a reason.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EPERM;
    Fail(folder.string() + " is not a folder of this user");
  }
}

// Writes the window id and the new count into the shared memory object.
int UpdateSharedCount(std::uint32_t windowHandle, bool restart) {
  const std::string name = ProcessCounterMemoryName();
  Descriptor shm(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!shm.Valid()) Fail("cannot create shared memory " + name);
  struct stat st {};
  if (::fstat(shm.Get(), &st) != 0) Fail("cannot inspect shared memory");
  // A new object has size 0. ftruncate zero-fills it, so its count reads 0 and the first count
  // becomes 1.
  if (static_cast<std::size_t>(st.st_size) < kCounterSize && ::ftruncate(shm.Get(), kCounterSize) != 0)
    Fail("cannot size shared memory");
  void* view = ::mmap(nullptr, kCounterSize, PROT_READ | PROT_WRITE, MAP_SHARED, shm.Get(), 0);
  if (view == MAP_FAILED) Fail("cannot map shared memory");
  auto* memory = static_cast<CounterMemory*>(view);
  memory->windowHandle = windowHandle;
  int count = 1;
  // Example: a stored count of 3 with someone alive gives 4. A restart, a stored count below 1, or
  // one at INT32_MAX gives 1.
  if (!restart && memory->count >= 1 && memory->count < INT32_MAX) count = memory->count + 1;
  memory->count = count;
  ::munmap(view, kCounterSize);
  return count;
}

}  // namespace

std::filesystem::path ProcessCounterDirectory() {
  // $QEP_RUNTIME_DIR is taken as it is when set and not empty; $XDG_RUNTIME_DIR only when it is an
  // absolute path.
  if (const char* dir = std::getenv("QEP_RUNTIME_DIR"); dir && *dir) return dir;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && dir[0] == '/') return dir;
  return "/tmp/qepworks-" + std::to_string(::geteuid());
}

std::string ProcessCounterMemoryName() {
  char suffix[16];
  // The folder's hash in the name gives two runtime folders two separate memory objects.
  std::snprintf(suffix, sizeof suffix, "%08x", Fnv1a(ProcessCounterDirectory().string()));
  return "/qepworks-" + std::to_string(::geteuid()) + "-" + kCounterName + "-" + suffix;
}

bool CountProcesses(std::uint32_t windowHandle, int& count) {
  std::lock_guard<std::mutex> guard(HoldingMutex());
  // A later call stores no new window id and leaves the shared count alone.
  if (CurrentHolding()) {
    count = CurrentHolding()->count;
    return count > 1;
  }
  const std::filesystem::path folder = ProcessCounterDirectory();
  EnsurePrivateFolder(folder);
  const std::string base = std::string(kCounterName);
  Descriptor start = OpenLockFile(folder / (base + ".start.lock"));
  LockBlocking(start.Get(), LOCK_EX);  // released when `start` closes

  auto holding = std::make_unique<Holding>();
  holding->alive = OpenLockFile(folder / (base + ".alive.lock"));
  // Nobody alive holds the file shared: this is the first console process.
  bool first = ::flock(holding->alive.Get(), LOCK_EX | LOCK_NB) == 0;
  // EWOULDBLOCK means another process holds the file. Any other error throws, and the unwinding
  // closes both files and drops their locks.
  if (!first && errno != EWOULDBLOCK) Fail("cannot test the alive lock");
  holding->count = UpdateSharedCount(windowHandle, first);
  // Other starters wait for the start lock, so turning the exclusive lock into a shared
  // one cannot race with them.
  LockBlocking(holding->alive.Get(), LOCK_SH);

  count = holding->count;
  // The holding is stored only after every step has succeeded, so a throw leaves the process
  // uncounted and a later call tries again.
  CurrentHolding() = std::move(holding);
  return count > 1;
}

int ProcessNumberOf(std::uint32_t windowHandle, bool partnerProcess) {
  // A partner process is never counted, so ReleaseProcessCounter finds nothing to release for it.
  if (partnerProcess) return 1;
  try {
    int count = 0;
    CountProcesses(windowHandle, count);
    return count;
  } catch (const std::exception& failure) {
    LogWarning(logcat::kPlatform,
               std::string("process counter unavailable, this run counts as none: ") + failure.what());
    return 0;
  }
}

void ReleaseProcessCounter() noexcept {
  std::lock_guard<std::mutex> guard(HoldingMutex());
  // The holding is moved out under the mutex, so a second call finds nothing and returns.
  std::unique_ptr<Holding> holding = std::move(CurrentHolding());
  if (!holding) return;
  try {
    const std::filesystem::path folder = ProcessCounterDirectory();
    Descriptor start = OpenLockFile(folder / (std::string(kCounterName) + ".start.lock"));
    // The start lock keeps a starting process from probing the alive file between the test below
    // and the close.
    LockBlocking(start.Get(), LOCK_EX);
    // Turning this process's shared lock exclusive succeeds only when no other process holds a
    // shared one.
    if (::flock(holding->alive.Get(), LOCK_EX | LOCK_NB) == 0)
      ::shm_unlink(ProcessCounterMemoryName().c_str());  // the last one leaves
    // Closing drops this process's lock; the start lock falls when `start` goes out of scope.
    holding->alive.Reset();
  } catch (const std::exception& failure) {
    // Ending the process drops the locks anyway; only the shared memory object may stay
    // behind, and the next first process resets it.
    LogInfo(logcat::kPlatform, std::string("process counter not released: ") + failure.what());
  }
}

}  // namespace qep
