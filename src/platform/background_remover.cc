#include "platform/background_remover.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumren::platform {
namespace {

// How long the thread looks out for the next removal before it sleeps
// (a TIC takes a few hundred microseconds; a slow one, or one under a
// tracer, a few milliseconds), and at most how many times it looks: a
// clock that stands still (a test's frozen time) ends the look-out too.
constexpr auto kLookOut = std::chrono::milliseconds(2);
constexpr int kMostLooks = 200000;

// Tells the processor that this is a wait loop.
inline void WaitHint() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

struct BackgroundRemover::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // the thread: a removal to make, or stop
  std::condition_variable done;  // a waiter: a removal was made
  std::deque<std::string> queue;
  std::atomic<uint64_t> asked{0};  // removals asked for so far, read without the lock
  std::string working;             // the path being removed now, "" for none
  bool sleeping = false;           // the thread waits on `wake`
  int waiters = 0;                 // callers in Await or AwaitAll
  bool stop = false;

  bool Pending(const std::string& path) const {
    return working == path || std::find(queue.begin(), queue.end(), path) != queue.end();
  }

  // After its last removal the thread looks out for the next one a while
  // before it sleeps: while an import forwards files a flag comes every
  // few tens of microseconds, and waking a sleeping thread took longer than
  // the removal itself. true: one came. The lock is held on the way in and
  // out, and let go meanwhile.
  bool NextComesSoon(std::unique_lock<std::mutex>& lock) {
    const uint64_t seen = asked.load(std::memory_order_acquire);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kLookOut;
    bool came = false;
    for (int look = 0;
         look < kMostLooks && !(came = asked.load(std::memory_order_acquire) != seen) &&
         std::chrono::steady_clock::now() < until;
         ++look)
      WaitHint();
    lock.lock();
    return came || !queue.empty();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (queue.empty()) {
        if (stop) return;
        if (NextComesSoon(lock)) continue;
        sleeping = true;
        wake.wait(lock, [&] { return !queue.empty() || stop; });
        sleeping = false;
        continue;
      }
      working = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      (void)unlink(working.c_str());  // nobody is told how it went
      lock.lock();
      working.clear();
      if (waiters > 0) done.notify_all();
    }
  }
};

BackgroundRemover::BackgroundRemover() = default;

BackgroundRemover::~BackgroundRemover() {
  if (!shared_) return;
  AwaitAll();
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
    wake = shared_->sleeping;
  }
  if (wake) shared_->wake.notify_one();
  thread_.Join();
}

bool BackgroundRemover::Start() {
  if (shared_) return true;
  shared_ = std::make_unique<Shared>();
  Shared* s = shared_.get();
  if (thread_.Start([s] { s->Work(); })) return true;
  shared_.reset();
  return false;
}

void BackgroundRemover::Remove(const std::string& path) {
  if (!shared_) {
    (void)unlink(path.c_str());
    return;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->queue.push_back(path);
    shared_->asked.fetch_add(1, std::memory_order_release);
    wake = shared_->sleeping;
  }
  if (wake) shared_->wake.notify_one();
}

void BackgroundRemover::Await(const std::string& path) {
  if (!shared_) return;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  Shared& s = *shared_;
  ++s.waiters;
  s.done.wait(lock, [&] { return !s.Pending(path); });
  --s.waiters;
}

void BackgroundRemover::AwaitAll() {
  if (!shared_) return;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  Shared& s = *shared_;
  ++s.waiters;
  s.done.wait(lock, [&] { return s.queue.empty() && s.working.empty(); });
  --s.waiters;
}

}  // namespace lumren::platform
