/*
 * Lists an automatic run's moves in sending order and maps a move's index back to its slice and to
 * the slices already cut. The index arithmetic holds only because every slice takes exactly
 * kMovesPerSlice entries and the Y return comes last.
 */
#include "progress/run_plan.h"

#include <algorithm>

namespace korva {

// For example, 1000 hundredths (10 mm) at speed 5 lasts 1000 * 5 / 500 = 10 seconds.
double moveSeconds(int distance, int speed) {
    return static_cast<double>(distance) * speed / 500.0;
}

std::vector<PlannedMove> planRunMoves(const ControllerState& s, int slices) {
    std::vector<PlannedMove> moves;
    // Zero or negative slices give no moves, not even the Y return.
    if (slices < 1) return moves;
    moves.reserve(static_cast<std::size_t>(slices) * kMovesPerSlice + 1);
    for (int slice = 0; slice < slices; ++slice) {
        if (slice == 0) {
            moves.push_back({s.liftHeight, s.zMoveSpeed});
            moves.push_back({s.cutLength, s.xMoveSpeed});
        } else {
            moves.push_back({s.cutLength, s.xMoveSpeed});
            moves.push_back({s.yStep, s.yCutSpeed});
        }
        moves.push_back({s.liftHeight, s.zMoveSpeed});
        moves.push_back({s.cutDepth, s.zCutSpeed});
        moves.push_back({s.cutLength, s.xCutSpeed});
        moves.push_back({s.liftPlusDepth, s.zMoveSpeed});
    }
    // The Y axis comes back by everything it stepped.
    const int yReturn = std::min(32767, (slices - 1) * static_cast<int>(s.yStep));
    moves.push_back({yReturn, s.yMoveSpeed});
    return moves;
}

int sliceOfMove(std::size_t moveIndex, int slices) {
    // The Y return sits at index 6 * slices, which would give slices + 1, and is clamped back to
    // the last slice.
    const auto slice = static_cast<int>(moveIndex / kMovesPerSlice) + 1;
    return std::clamp(slice, 1, std::max(1, slices));
}

int slicesCutBefore(std::size_t moveIndex, int slices) {
    // The retract of slice k (0-based) is move 6k + 5: it goes out as the cut
    // before it arrives.
    if (moveIndex < kMovesPerSlice - 1) return 0;
    // Index 11 gives (11 - 5) / 6 + 1 = 2, while index 10 still gives 1.
    const auto cut = static_cast<int>((moveIndex - (kMovesPerSlice - 1)) / kMovesPerSlice) + 1;
    return std::min(cut, slices);
}

}  // namespace korva
