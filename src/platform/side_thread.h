// More threads: for the length of one call, work that splits into parts
// runs them side by side, and nothing of the threads outlives the call;
// and one thread that works beside the caller until it is joined. No state
// is shared but what the work shares itself.
#pragma once

#include <pthread.h>

#include <functional>

namespace lumren::platform {

// The most threads RunSideBySide starts besides the calling one.
inline constexpr int kMaxSideThreads = 7;

// Runs part(0) on the calling thread and part(1) to part(helpers) each on
// a thread of its own, and returns once all of them have ended. The new
// threads block every signal, so that a stop signal reaches the calling
// thread as before. Returns how many threads could be started (at most
// kMaxSideThreads): the parts of those that could not never run, so the
// parts should share the work out as they go rather than in advance.
int RunSideBySide(int helpers, const std::function<void(int)>& part);

// A thread of its own for `work`, which runs once on it, with every signal
// blocked; joined by Join or when the object goes (work must then come to
// its end by itself: the caller tells it to, through what they share).
class SideThread {
 public:
  SideThread() = default;
  ~SideThread() { Join(); }
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // false when no thread could be started: `work` then never runs.
  bool Start(std::function<void()> work);
  void Join();
  bool running() const { return started_; }

 private:
  std::function<void()> work_;
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace lumren::platform
