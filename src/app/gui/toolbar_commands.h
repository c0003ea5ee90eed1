#pragma once
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace kestrava {

class LogCommands;
class MessageBoxes;
class ProfileCommands;

// Dispatches the toolbar's twelve entries (1-based; 4, 7 and 11 are separators).
class ToolbarCommands {
 public:
  struct Parts {
    ProfileCommands& profiles;
    LogCommands& log;
    MessageBoxes& boxes;
    std::vector<std::string> helpFolders;
    std::function<void()> showAbout;
    std::function<void()> endProgram;
    std::function<void()> hideWindow;
  };

  explicit ToolbarCommands(Parts parts);

  void Toolbar1_ButtonClick(int index);

  // Only Yes ends the program.
  bool ConfirmExit();
  static QString ExitQuestion();

 private:
  Parts parts_;
};

}  // namespace kestrava
