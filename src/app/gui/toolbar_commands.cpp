/*
 * Turns a toolbar button index into its command: profiles, log, help, about, hiding the window, or
 * ending the program after a question.
 */
#include "app/gui/toolbar_commands.h"

#include "app/gui/help.h"
#include "app/gui/log_commands.h"
#include "app/gui/message_boxes.h"
#include "app/gui/profile_commands.h"
#include "settings/profiles.h"

namespace kestrava {

ToolbarCommands::ToolbarCommands(Parts parts) : parts_(std::move(parts)) {}

QString ToolbarCommands::ExitQuestion() {
  const QString name = QString::fromUtf8(kProgramName);
  // Each '\r' starts a new line of the box text, and the pair of '\r' leaves an empty line before
  // the question.
  return QStringLiteral("Wenn Sie ") + name + QStringLiteral(" jetzt beenden, können Ihre Dateiänderungen") +
         QLatin1Char('\r') + QStringLiteral("nicht mehr überwacht werden!") + QLatin1Char('\r') + QLatin1Char('\r') +
         QStringLiteral("Soll ") + name + QStringLiteral(" wirklich beendet werden?");
}

bool ToolbarCommands::ConfirmExit() { return parts_.boxes.Question(ExitQuestion(), false); }

void ToolbarCommands::Toolbar1_ButtonClick(int index) {
  switch (index) {
    case 1:
      parts_.profiles.NewSettings();
      break;
    case 2:
      parts_.profiles.LoadProfile();
      break;
    case 3:
      parts_.profiles.SaveProfileAs();
      break;
    case 5:
      parts_.log.ShowLog();
      break;
    case 6:
      parts_.log.DeleteLogCommand();
      break;
    case 8:
      ShowHelp(parts_.helpFolders, parts_.boxes);
      break;
    case 9:
      parts_.showAbout();
      break;
    case 10:
      // The program ends only when the user answers Yes.
      if (ConfirmExit()) parts_.endProgram();
      break;
    case 12:
      parts_.hideWindow();
      break;
    // This also covers indexes outside 1 to 12.
    default:
      break;  // separators
  }
}

}  // namespace kestrava
