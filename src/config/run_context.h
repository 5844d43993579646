// What a run knows, from the configuration up: the services of the lower
// layers, the settings, the mailer set-up, the areas and the archivers.
// One instance, owned by the run sequence (run/run.h), is passed by
// reference to every function that needs it; nothing of it is global.
#pragma once

#include <vector>

#include "base/file_ops.h"
#include "base/log.h"
#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/mailer_setup.h"
#include "config/run_config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace lumren {

struct RunContext {
  RunContext(platform::FileSystem& fs, platform::Clock& clock, platform::Console& console, Log& log,
             Files& files)
      : fs(fs), clock(clock), console(console), log(log), files(files) {
    undefinedArea.name = "* undefined *";
    undefinedArea.allNoTic = false;
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::FileSystem& fs;
  platform::Clock& clock;
  platform::Console& console;
  Log& log;
  Files& files;

  RunConfig config;
  MailerSetup mailer;
  // The accepted areas in the order of their AREA lines. Built once by the
  // configuration reader; entries are not added or removed afterwards, so
  // a reference to an area stays valid for the whole run.
  std::vector<AreaDef> areas;
  // Counts the TIC files whose area is not configured.
  AreaDef undefinedArea;
  ArchiverTable archivers;
};

}  // namespace lumren
