// The end of a run for the failures that end it whichever stage meets them
// (support/run_status.h): the stage has said why, the driver gives the exit
// code.
#pragma once

namespace zuk {

// Ends the run when status is one of those failures; returns otherwise.
void end_run_if_ending(int status);

}  // namespace zuk
