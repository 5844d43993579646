// More threads for the length of one call: work that splits into parts
// runs them side by side, and nothing of the threads outlives the call. No
// state is shared but what the parts share themselves.
#pragma once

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

}  // namespace lumren::platform
