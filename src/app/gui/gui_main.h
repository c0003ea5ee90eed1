#pragma once

namespace kestrava {

// Runs the desktop program (window, tray) until it ends; returns the exit status.
int RunGui(int argc, char** argv);

}  // namespace kestrava
