#include "platform/side_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace lumren::platform {
namespace {

// Every part has run when the call returns, part 0 on the calling thread
// and each other one on a thread of its own. Those threads take no
// signal, so a stop signal reaches the thread that called, whose mask is
// left as it was.
TEST(RunSideBySide, RunsEveryPartAndKeepsSignalsOffTheNewThreads) {
  const pthread_t caller = pthread_self();
  struct Seen {
    bool ran = false;
    bool onCaller = false;
    bool blocksTerm = false;
  } seen[3];
  int started = RunSideBySide(2, [&](int i) {
    seen[i].ran = true;
    seen[i].onCaller = pthread_equal(pthread_self(), caller) != 0;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    seen[i].blocksTerm = sigismember(&mask, SIGTERM) == 1;
  });
  ASSERT_EQ(started, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(seen[i].ran) << i;
    EXPECT_EQ(seen[i].onCaller, i == 0) << i;
    EXPECT_EQ(seen[i].blocksTerm, i != 0) << i;
  }
  EXPECT_EQ(RunSideBySide(0, [&](int i) { EXPECT_EQ(i, 0); }), 0);
}

}  // namespace
}  // namespace lumren::platform
