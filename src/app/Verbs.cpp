#include "app/Verbs.h"

#include <array>

namespace stimresp::app {

std::span<const Verb> AllVerbs() {
    static constexpr std::array kVerbs = {
        Verb{"stimulus",
             "print the stimulus samples for a sample count, cycles, amplitude and offset",
             &RunStimulusVerb},
        Verb{"analyse", "find the crests of a response and a stimulus file, the phase and the gain",
             &RunAnalyseVerb},
        Verb{"make-layout", "write the default layout workbook to a file", &RunMakeLayoutVerb},
        Verb{"recalc", "recalculate every formula of a workbook and save it", &RunRecalcVerb},
        Verb{"update", "run the spreadsheet analysis of a measurement in the layout workbook",
             &RunUpdateVerb},
        Verb{"rawdata", "save a measurement as a new workbook of sample, stimulus, response",
             &RunRawDataVerb},
        Verb{"measure",
             "measure once on the board through the front panel: DFT gain and phase, flags",
             &RunMeasureVerb},
        Verb{"sweep", "stepped frequency sweep: Bode plot, CSV, corners, the workbook's log",
             &RunSweepVerb},
    };
    return kVerbs;
}

}  // namespace stimresp::app
