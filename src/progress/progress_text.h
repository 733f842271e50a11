#pragma once
// The window title and the notices that tell the operator how a run is going.
#include "control/text.h"
#include "progress/run_status.h"

namespace korva {

// M:SS below one hour, H:MM:SS from one hour up.
Text clockText(int seconds);

// "Korva — slice K of N — M:SS left", "Korva — paused — slice K of N",
// "Korva — jog X", or "Korva" at idle.
Text titleText(const RunStatus& status);

// "Run finished: 5 slices in 1:12:40".
Text finishedNotice(int slices, int seconds);
// "Run stopped after 3 of 5 slices".
Text stoppedNotice(int done, int slices);

}  // namespace korva
