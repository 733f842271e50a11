#pragma once
// The moves an automatic run sends, in order, and how long each one takes on
// the saw. A move of d hundredths of a millimetre at speed parameter p runs at
// 300 / p mm/min, so it lasts d * p / 500 seconds.
#include <cstddef>
#include <vector>

#include "control/controller_state.h"

namespace korva {

struct PlannedMove {
    int distance = 0;  // 0.01 mm
    int speed = 0;     // speed parameter
};

double moveSeconds(int distance, int speed);

// Every move of a run of `slices` slices with the distances and speeds in
// `state`: lift, traverse, descent, plunge, cut, retract for the first slice;
// traverse, Y step, descent, plunge, cut, retract for each further one; the Y
// return last.
std::vector<PlannedMove> planRunMoves(const ControllerState& state, int slices);

// Moves of each slice; the first slice has a lift where the others step Y.
inline constexpr std::size_t kMovesPerSlice = 6;

// The slice (1..slices) that the move at `moveIndex` belongs to.
int sliceOfMove(std::size_t moveIndex, int slices);
// Slices whose cut has ended once the move at `moveIndex` has been sent.
int slicesCutBefore(std::size_t moveIndex, int slices);

}  // namespace korva
