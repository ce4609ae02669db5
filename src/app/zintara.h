// What a back-end's entry calls: the program itself, and the two ways the world outside its
// windows reaches a running program.
#pragma once

#include "app/commands.h"

namespace zin {

// The program: start, message loop, end. The caller has installed the platform; the
// result is the exit code.
int ZintaraMain();

// Carries out a command as choosing its menu item does; what it raises is shown in a box
// and the program goes on. Does nothing while no program runs.
void runProgramCommand(ProgramCommand command);

// Asks the program to end in order, as the private close message does: the tray icon goes
// and the settings are saved. One asked for before the main form exists ends it at once.
void requestProgramEnd();

}  // namespace zin
