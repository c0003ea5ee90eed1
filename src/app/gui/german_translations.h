#pragma once

class QCoreApplication;

namespace kestrava {

// Loads Qt's own German texts, so standard buttons and dialogs say "Ja", "Nein", "Abbrechen".
// False when the translation files are not installed (the program then goes on in English).
bool InstallGermanTranslations(QCoreApplication& app);

}  // namespace kestrava
