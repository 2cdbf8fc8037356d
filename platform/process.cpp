#include "platform/process.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {

namespace {

// The signals that end a program from outside: a save they interrupt removes its
// temporary before the process goes.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The registry of temporaries. A slot is free, being filled or emptied by its writer,
// holding a path, or taken by the handler (which never gives it back: the process ends).
enum SlotState : int { kFree, kBusy, kHeld, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots without locks");

Slot g_slots[kMaxTemporaryFiles];

extern "C" void RemoveTemporariesAndEnd(int signal_number) {
  const int saved_errno = errno;
  for (Slot& slot : g_slots) {
    int held = kHeld;
    if (slot.state.compare_exchange_strong(held, kRemoving, std::memory_order_acquire)) ::unlink(slot.path);
  }
  errno = saved_errno;
  // SA_RESETHAND has put back the default action: raised again, the signal ends the
  // process as soon as this handler returns, as if it had never been caught.
  ::raise(signal_number);
}

}  // namespace

void InitProcess() {
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESETHAND;
  for (const int s : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup and the like
    ::sigaction(s, &action, nullptr);
  }
}

TemporaryFile::TemporaryFile(const std::string& path) noexcept : slot_(-1) {
  if (path.size() >= sizeof g_slots[0].path) return;
  for (int i = 0; i < kMaxTemporaryFiles; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kHeld, std::memory_order_release);
    slot_ = i;
    return;
  }
}

TemporaryFile::~TemporaryFile() {
  if (slot_ < 0) return;
  // Fails only when the handler has taken the slot: the process is ending.
  int held = kHeld;
  g_slots[slot_].state.compare_exchange_strong(held, kFree, std::memory_order_release);
}

}  // namespace platform
