#pragma once
#include <optional>
#include <string>

namespace kestrava {

// One line from standard input without its line end (CR LF or LF); nullopt at the end of input
// with nothing read.
std::optional<std::string> ReadInputLine();

// Shows the prompt on stdout once the terminal's echo is off, then reads one line (a password);
// the echo is back on afterwards, also when a signal ends the program meanwhile.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace kestrava
