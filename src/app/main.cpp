/*
 * Picks what the program does from its first argument: usage or version text go to stdout, setup
 * and headless runs get the remaining arguments, and anything else opens the window when the build
 * has one and a display is reachable, or runs headless otherwise.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/data_files.h"
#include "app/cli/setup_command.h"
#include "app/headless/headless_runner.h"
#include "util/paths.h"
#ifdef KESTRAVA_WITH_GUI
#include "app/gui/gui_main.h"
#endif

int main(int argc, char** argv) {
  using namespace kestrava;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Everything but the window is decided before Qt is touched, so it works without a display.
  if (!args.empty()) {
    const std::string& first = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (first == "--help" || first == "-h") {
      std::fputs(UsageText().c_str(), stdout);
      return kExitNormal;
    }
    if (first == "--version" || first == "-V") {
      std::fputs((VersionLine() + "\n" + DataFilesReport(DataFolders())).c_str(), stdout);
      return kExitNormal;
    }
    // Only the first argument is matched, so "--headless" later in the list falls through to the
    // window.
    if (first == "--einrichten") return RunSetup(rest);
    if (first == "--headless") return RunHeadless(rest);
  }
#ifdef KESTRAVA_WITH_GUI
  if (!DisplayAvailable(args)) {
    std::fputs(NoDisplayMessage().c_str(), stderr);
    return kExitUnusable;
  }
  return RunGui(argc, argv);
#else
  return RunHeadless(args, /*withoutDesktop=*/true);
#endif
}
