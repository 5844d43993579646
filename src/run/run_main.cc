#include "run/run_main.h"

#include "base/crc32.h"
#include "base/file_ops.h"
#include "base/tokens.h"
#include "config/archiver_table.h"
#include "config/area_def.h"
#include "config/check_report.h"
#include "config/config_file.h"
#include "config/mailer_readers.h"
#include "config/mailer_setup.h"
#include "config/setup_check.h"
#include "distribute/flow_file.h"
#include "distribute/hatch.h"
#include "distribute/pending_flow.h"
#include "import/inbound_scan.h"
#include "import/report.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/messages.h"
#include "run/run_config.h"
#include "run/single_run.h"
#include "run/usage.h"

namespace lumren {

RunConfig gRun;

namespace {

void ShowBanner() {
  platform::ConsoleSetCyan(platform::Intensity::kHigh);
  platform::ConsoleWrite(kProgramName);
  platform::ConsoleSetCyan(platform::Intensity::kLow);
  platform::ConsoleWriteLine(std::string(" ") + kVersion +
                             " - Imports Fido TIC files to PCBoard file format.");
  platform::ConsoleWriteLine(kNoticeLine1);
  platform::ConsoleWriteLine(kNoticeLine2);
  platform::ConsoleEndLine();
}

void EnsureWorkDirectory() {
  std::string path = StripBackslash(gRun.workDir);
  platform::DirEntry entry;
  int found = platform::FindFirst(path, &entry);
  if (found != platform::kDosOk) {
    if (platform::MakeDirectory(path) != 0) {
      ErrorMessageHandler("Unable to create work directory.");
      HaltWithLevel(31);
    }
    return;
  }
  if (entry.attr != platform::kAttrDirectory) {
    ErrorMessageHandler("A file named " + path + " already exists.", 1);
    ErrorMessageHandler("Can't create work directory.  Program Aborted.", 1);
    HaltWithLevel(30);
  }
  // The search ignores case: a directory "work" is the work directory.
  gRun.workDir = gRun.homeDir + entry.name + "/";
}

void OnConsoleFailure(int code) { HaltWithLevel(code); }

}  // namespace

void StartUp() {
  gRun.reportOpen = false;
  gRun.logOpen = false;
  gRun.debugLevel = 0;
  CatchStopSignals();  // SIGTERM, SIGHUP, SIGINT: finish the TIC in hand, then end
  gRun.homeDir = platform::ProgramDir();
  gRun.startDrive.clear();
  gRun.workDir = gRun.homeDir + "WORK/";
  TakeRunLockOrHalt();  // before any file of homeDir is touched
  OpenLog();
  if (!gRun.checkOnly) gRun.reportOpen = OpenReport();
  ShowBanner();
  if (!gRun.checkOnly) EnsureWorkDirectory();
}

void ParseCommandLine(const std::vector<std::string>& words) {
  gRun.noCrc = false;
  gRun.hatchMode = false;
  for (const std::string& word : words) {
    std::string upper = UpperStr(word);
    if (upper.compare(0, 7, "/DEBUG:") == 0) {
      char c = upper.size() >= 8 ? upper[7] : '\0';
      gRun.debugLevel = (c >= '0' && c <= '9') ? c - '0' : 0;
    } else if (upper == "/NOCRC") {
      gRun.noCrc = true;
    } else if (upper.compare(0, 6, "/HATCH") == 0) {
      gRun.hatchMode = true;
      if (upper.size() == 6) {
        gRun.hatchFile.clear();
      } else if (upper.size() == 7 || upper[6] != '=') {
        ErrorMessageHandler("Hatch parameter file expected on command line.");
        HaltWithLevel(37);
      } else {
        gRun.hatchFile = platform::FullPath(word.substr(7));
      }
    }
  }
}

int64_t FreeMemory() { return platform::AvailableMemory() / 16 * 16; }

void ReleaseAreas() { std::vector<AreaDef>().swap(gAreaList); }

void RunMain(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  HandleInformationSwitches(words);    // --help, --version: no run at all
  gRun.checkOnly = IsCheckRun(words);  // --check: no report, no WORK, no import
  platform::ConsoleInit();
  platform::SetConsoleFailureHandler(OnConsoleFailure);
  BuildCrc32Table();
  platform::ConsoleClearScreen();
  StartUp();
  ParseCommandLine(words);
  FindArchivers();
  LoadConfig();
  ReadMailerSetup(gMailer);
  CheckSetup(gRun.checkOnly ? CheckMode::kCheckOnly : CheckMode::kRun);
  if (!gRun.checkOnly) WritePendingFlowLines();  // lines kept for a busy node
  if (gRun.checkOnly) {
    ShowCheckReport();
  } else if (gRun.hatchMode) {
    HatchFile();
  } else {
    ScanInbound();
  }
  CloseBusyFlagNote();  // no busy flag is taken from here on
  if (StopRequested()) StopRun();  // the work in hand is done; the caller learns of the stop
  CloseLog();
  ReleaseAreas();
  FreePaths(gMailer.inPath);
  platform::ConsoleWriteLine("Normal Program Termination.");
  platform::ConsoleResetColour();
  platform::ConsoleFlush();
  std::exit(0);
}

}  // namespace lumren
