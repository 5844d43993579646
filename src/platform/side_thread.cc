#include "platform/side_thread.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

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

}  // namespace

int RunSideBySide(int helpers, const std::function<void(int)>& part) {
  helpers = std::clamp(helpers, 0, kMaxSideThreads);
  Start starts[kMaxSideThreads];
  pthread_t threads[kMaxSideThreads];
  // A new thread takes the signal mask of the one that starts it.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  int started = 0;
  for (int i = 0; i < helpers; ++i) {
    starts[started] = Start{&part, started + 1};
    if (pthread_create(&threads[started], nullptr, RunPart, &starts[started]) != 0) break;
    ++started;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  part(0);
  for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  return started;
}

}  // namespace lumren::platform
