#pragma once
#include <string>

namespace kestrava::test {

// Runs the command with /bin/sh and returns its stdout; throws std::runtime_error when it cannot
// be started or ends with a non-zero status (stderr then goes to the test's own stderr).
std::string RunCommand(const std::string& command);

// The text in single quotes for /bin/sh.
std::string ShellQuoted(const std::string& text);

}  // namespace kestrava::test
