// stimresp_acquire_once: the window on the offscreen platform through one one-shot
// measurement, for a machine without a display (tools/run).
#include <iostream>

#include "frontpanel/window/RunAcquireWindow.h"

int main(int argc, char** argv) {
    return stimresp::frontpanel::RunAcquireOnce(argc, argv, std::cout, std::cerr);
}
