/*
 * Runs work on extra POSIX threads that take no signals. All signals are blocked while threads are
 * being started, and the caller gets its own mask back as soon as starting is over. The threads
 * receive plain pointers to work and arguments held by the starting side, so these must stay in
 * place until the join.
 */
#include "platform/side_thread.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <utility>

namespace lumren::platform {
namespace {

struct Start {
  const std::function<void(int)>* part;
  int index;
};

void* RunPart(void* start) {
  const Start& s = *static_cast<const Start*>(start);
  (*s.part)(s.index);
  return nullptr;
}

void* RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

// Signals blocked for the life of the object: a new thread takes the
// signal mask of the one that starts it.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Starts part(1) to part(helpers) on threads of their own: how many started.
int StartParts(int helpers, const std::function<void(int)>& part, Start* starts,
               pthread_t* threads) {
  SignalsBlocked blocked;
  int started = 0;
  for (int i = 0; i < helpers; ++i) {
    // Part 0 belongs to the caller, hence the one added: with two helpers the threads get 1 and 2.
    // Each has a slot of its own, as it may read it after the loop has moved on.
    starts[started] = Start{&part, started + 1};
    if (pthread_create(&threads[started], nullptr, RunPart, &starts[started]) != 0) break;
    ++started;
  }
  return started;
}

}  // namespace

int RunSideBySide(int helpers, const std::function<void(int)>& part) {
  helpers = std::clamp(helpers, 0, kMaxSideThreads);
  Start starts[kMaxSideThreads];
  pthread_t threads[kMaxSideThreads];
  int started = StartParts(helpers, part, starts, threads);
  part(0);
  // The threads read `starts` and `part`, so they must end before this frame goes.
  for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  return started;
}

bool SideThread::Start(std::function<void()> work) {
  // A former thread may still be running work_, so it has to end before work_ is replaced.
  Join();
  work_ = std::move(work);
  SignalsBlocked blocked;
  started_ = pthread_create(&thread_, nullptr, RunWork, &work_) == 0;
  return started_;
}

void SideThread::Join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

}  // namespace lumren::platform
