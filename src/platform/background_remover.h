// Removing files on a thread of its own, for removals that the caller
// need not wait for and whose failure it is not told: a busy flag once its
// flow file's line is written. An unlink on tmpfs cost 5-8 us on the
// import's thread, twice a TIC with two downlinks.
//
// The removals are made in the order they were asked for, as soon as the
// thread gets to them. After its last one the thread looks out for the
// next for 2 ms before it sleeps (waking a sleeping thread took longer
// than the removal): while an import forwards files it stays awake, and
// it sleeps once they stop coming. Await(path) returns once no removal of
// `path` is left to do, so that a caller that makes the name again (the
// next TIC's flag of the same node) never finds the old file; AwaitAll()
// once none at all is left (the end of the run).
#pragma once

#include <memory>
#include <string>

#include "platform/side_thread.h"

namespace lumren::platform {

class BackgroundRemover {
 public:
  BackgroundRemover();
  ~BackgroundRemover();  // AwaitAll, then the thread ends
  BackgroundRemover(const BackgroundRemover&) = delete;
  BackgroundRemover& operator=(const BackgroundRemover&) = delete;

  // Starts the thread: false when it could not be started (Remove then
  // removes at once).
  bool Start();
  // Removes exactly `path` (never a directory).
  void Remove(const std::string& path);
  void Await(const std::string& path);
  void AwaitAll();

  struct Shared;  // the queue (background_remover.cc)

 private:
  std::unique_ptr<Shared> shared_;
  SideThread thread_;
};

}  // namespace lumren::platform
