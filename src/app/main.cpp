#include <string>
#include <vector>

#include "app/headless/headless_runner.h"
#ifdef KESTRAVA_WITH_GUI
#include "app/gui/gui_main.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--headless") {
    return kestrava::RunHeadless(std::vector<std::string>(args.begin() + 1, args.end()));
  }
#ifdef KESTRAVA_WITH_GUI
  return kestrava::RunGui(argc, argv);
#else
  return kestrava::RunHeadless(args, /*withoutDesktop=*/true);
#endif
}
