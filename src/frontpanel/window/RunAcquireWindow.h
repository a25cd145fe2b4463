#pragma once
// Starting the program's window.

#include <functional>
#include <iosfwd>

namespace stimresp::frontpanel {

// Opens the window Acquire on the built-in drivers: start-up (with its dialogs), then the
// window until the program ends. Returns the exit code (see Panel.h). Without a display to
// show it on (no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM) it says so on err and
// returns 2. Qt takes its own options (-platform offscreen, ...) from argc and argv.
// extend, when given, is called once start-up has succeeded and before the window is shown:
// for what the program adds to the window (the Sweep window).
class Acquire;
int RunAcquireWindow(int& argc, char** argv, std::ostream& err,
                     const std::function<void(Acquire&)>& extend = {});

// The window on the offscreen platform through one one-shot measurement with its design
// settings: start-up, Start, the run to its end, then the three text saves. Prints the status
// line, the gain seen in the grid (response over stimulus, half peak-to-peak) and the files
// saved on out; problems on err. Dialogs get scripted answers (none is expected). Returns 0
// when the measurement ran and the files were saved.
int RunAcquireOnce(int& argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace stimresp::frontpanel
