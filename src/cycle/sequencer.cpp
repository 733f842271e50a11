/*
 * Runs the automatic cut as a state machine over the controller's shared state. The constructor
 * registers one handler for each cycle motion kind. Each handler shows its axis's travel from
 * reportCount, compares the halved count with the current move's distance, and on a match moves
 * zPhase or xPhase from even to odd. The switch then acts on that odd phase: it stores the next
 * even phase, sets motionKind to the axis of the next move, and sends that move. The slice loop
 * runs descent, plunge, cut, retract, traverse and Y step, then the final retract and the Y
 * return.
 */
#include "cycle/sequencer.h"

#include "control/convert.h"

namespace korva {

namespace {
std::int16_t to16(std::int32_t value) {
    return roundToInt16(static_cast<double>(value));
}
}  // namespace

Sequencer::Sequencer(Controller& controller, DeviceLink& link)
    : controller_(controller), link_(link) {
    // Each handler captures this, so the Sequencer must outlive any call the controller makes to
    // them.
    controller_.setMotionHandler(MotionKind::CycleZ, [this] { zshuchu(); });
    controller_.setMotionHandler(MotionKind::CycleX, [this] { xshuchu(); });
    controller_.setMotionHandler(MotionKind::CycleYStep, [this] { yshuchu(); });
    controller_.setMotionHandler(MotionKind::CycleYReturn, [this] { yzhouhui(); });
}

void Sequencer::sendStep(std::uint8_t code, std::int16_t distance, std::int16_t speed) {
    ControllerState& s = controller_.state();
    // The speed is stored in activeSpeed before the frame goes out, so the state names the speed
    // of the move in flight.
    s.activeSpeed = speed;
    link_.sendMove(code, distance, s.activeSpeed);
    // While paused the frame goes out alone; Continue's Go starts it.
    if (s.running) link_.sendCommand(Command::Go);
}

void Sequencer::toggleZ() {
    ControllerState& s = controller_.state();
    // Switching to the partner sets zFromZero and switching back clears it, so the letter code's
    // next reports add to zCarry; a zCode other than the two is left as it is.
    if (s.zCode == code::kZ) {
        s.zCode = code::kZPartner;
        s.zFromZero = true;
    } else if (s.zCode == code::kZPartner) {
        s.zCode = code::kZ;
        s.zFromZero = false;
    }
}

void Sequencer::toggleX() {
    ControllerState& s = controller_.state();
    if (s.xCode == code::kX) {
        s.xCode = code::kXPartner;
    } else if (s.xCode == code::kXPartner) {
        s.xCode = code::kX;
    }
}

void Sequencer::show(Control display, std::int32_t hundredths) {
    // The millimetres pass through a single before they are formatted.
    const auto mm = static_cast<float>(static_cast<double>(hundredths) / 100.0);
    controller_.view().setText(display, format00(static_cast<double>(mm)));
}

std::int16_t Sequencer::halfCount() const {
    // Distances are compared at two report counts per unit: a count of 1150 halves to 575 and
    // matches a 575 move.
    return to16(intDiv(controller_.state().reportCount, 2));
}

void Sequencer::zshuchu() {
    ControllerState& s = controller_.state();
    // For LiftPlusDepth nothing is copied here; case 5 sets zTarget directly.
    if (s.zTargetSelect == ZTarget::LiftHeight) s.zTarget = s.liftHeight;
    if (s.zTargetSelect == ZTarget::CutDepth) s.zTarget = s.cutDepth;

    // The letter code counts the blade's height up, its partner down from
    // the last value shown.
    if (s.zCode == code::kZ) {
        s.zShown = s.zFromZero ? s.reportCount : s.zCarry + s.reportCount;
        show(Control::zxian, to16(intDiv(s.zShown, 2)));
    } else if (s.zCode == code::kZPartner) {
        s.zCarry = s.zShown - s.reportCount;
        show(Control::zxian, roundToInt16(static_cast<double>(s.zCarry) / 2));
    }

    // Only a report whose halved count equals zTarget advances the phase.
    if (halfCount() == s.zTarget) ++s.zPhase;

    switch (s.zPhase) {
        case 1:  // the lift arrived: traverse
            s.zPhase = 2;
            s.motionKind = MotionKind::CycleX;
            toggleZ();
            sendStep(s.xCode, s.cutLength, s.xMoveSpeed);
            break;
        case 3:  // a descent arrived: plunge
            s.zShown = 0;
            s.zTargetSelect = ZTarget::CutDepth;
            s.zPhase = 4;
            // The plunge starts its display from zero under the letter code or from zCarry under
            // the partner.
            if (s.zCode == code::kZ) s.zFromZero = true;
            if (s.zCode == code::kZPartner) s.zFromZero = false;
            sendStep(s.zCode, s.cutDepth, s.zCutSpeed);
            break;
        case 5:  // the plunge arrived: cut
            s.motionKind = MotionKind::CycleX;
            s.zPhase = 6;
            s.zTargetSelect = ZTarget::LiftPlusDepth;
            s.zTarget = s.liftPlusDepth;
            toggleZ();
            sendStep(s.xCode, s.cutLength, s.xCutSpeed);
            break;
        case 7:  // a retract arrived and a slice follows: traverse
            s.zPhase = 2;
            s.motionKind = MotionKind::CycleX;
            s.zTargetSelect = ZTarget::LiftHeight;
            toggleZ();
            sendStep(s.xCode, s.cutLength, s.xMoveSpeed);
            break;
        case 10: {  // the last retract arrived: bring Y back
            s.zCarry = 0;
            s.zPhase = 0;
            s.zTargetSelect = ZTarget::LiftHeight;
            s.motionKind = MotionKind::CycleYReturn;
            s.slicesDone = 0;
            // Ck2 picks the return direction: 0 the partner, 1 the letter code, and a grey 2 keeps
            // the current yCode.
            const int ck2 = controller_.view().checkValue(Control::Ck2);
            if (ck2 == 0) s.yCode = code::kYPartner;
            if (ck2 == 1) s.yCode = code::kY;
            sendStep(s.yCode, s.yTravel, s.yMoveSpeed);
            break;
        }
        default:
            break;
    }
}

void Sequencer::xshuchu() {
    ControllerState& s = controller_.state();
    // The slice total is read again from the field on every X report, so a changed slice number
    // takes effect within the run.
    s.sliceTotal = roundToInt16(valOf(controller_.view().text(Control::ps)));

    if (s.xCode == code::kX) {
        s.xShown = s.xCarry < 0 ? s.xCarry + s.reportCount : s.reportCount;
        show(Control::xxian, to16(intDiv(s.xShown, 2)));
    } else if (s.xCode == code::kXPartner) {
        s.xCarry = s.xShown - s.reportCount;
        show(Control::xxian, to16(intDiv(s.xCarry, 2)));
    }

    // Traverse and cut both move the full cut length, so one target serves both X phases.
    if (halfCount() == s.cutLength) ++s.xPhase;

    switch (s.xPhase) {
        case 1:  // the first traverse arrived: descend
            s.xPhase = 2;
            s.motionKind = MotionKind::CycleZ;
            toggleX();
            sendStep(s.zCode, s.liftHeight, s.zMoveSpeed);
            break;
        case 3:
            endOfSlice();
            break;
        case 5:  // a traverse arrived: step Y to the next slice
            s.xPhase = 2;
            s.motionKind = MotionKind::CycleYStep;
            toggleX();
            sendStep(s.yCode, s.yStep, s.yCutSpeed);
            break;
        default:
            break;
    }
}

void Sequencer::endOfSlice() {
    ControllerState& s = controller_.state();
    // Each finished cut counts down the remaining slices shown in sycs and counts up the slices
    // done.
    s.slicesLeft = to16(s.slicesLeft - 1);
    controller_.view().setText(Control::sycs, textOf(s.slicesLeft));
    s.slicesDone = to16(s.slicesDone + 1);
    s.xShown = 0;
    // With 3 slices, the third cut makes slicesDone 3, and the retract goes out with zPhase 9; its
    // arrival makes 10 and starts the Y return.
    if (s.slicesDone >= s.sliceTotal) {
        // The last slice (a slice number changed under a run can leave fewer
        // slices than were cut; that run ends here too).
        s.xPhase = 0;
        s.zPhase = 9;
        s.motionKind = MotionKind::CycleZ;
        sendStep(s.zCode, s.liftPlusDepth, s.zMoveSpeed);
    } else {
        s.motionKind = MotionKind::CycleZ;
        s.xPhase = 4;
        // Only a non-final slice flips X, so the traverse at case 7 runs back along the cut.
        toggleX();
        sendStep(s.zCode, s.liftPlusDepth, s.zMoveSpeed);
    }
}

void Sequencer::yshuchu() {
    ControllerState& s = controller_.state();
    // yBase holds the raw count of earlier steps, so yTravel is the total stepped: after two steps
    // of 300, yBase 600 plus a count of 600 gives 1200 and yTravel 600, the distance the return
    // later sends.
    s.yTravelRaw = s.yBase + s.reportCount;
    s.yTravel = to16(intDiv(s.yTravelRaw, 2));

    if (s.yCode == code::kY) {
        s.yShown = s.yShownBase + s.reportCount;
        show(Control::yxian, roundToInt32(static_cast<double>(s.yShown) / 2));
    } else if (s.yCode == code::kYPartner) {
        s.yShown = s.yShownBase - s.reportCount;
        show(Control::yxian, intDiv(s.yShown, 2));
    }

    if (halfCount() == s.yStep) {
        // The bases take the totals on arrival so the next step adds from here; zPhase is still 2,
        // so the descent's arrival gives 3 and a plunge.
        s.yBase = s.yTravelRaw;
        s.yShownBase = s.yShown;
        s.motionKind = MotionKind::CycleZ;
        sendStep(s.zCode, s.liftHeight, s.zMoveSpeed);
    }
}

void Sequencer::yzhouhui() {
    ControllerState& s = controller_.state();
    if (s.yCode == code::kY) {
        show(Control::yxian, roundToInt32(static_cast<double>(s.yShown + s.reportCount) / 2));
    } else if (s.yCode == code::kYPartner) {
        show(Control::yxian, roundToInt32(static_cast<double>(s.yBase - s.reportCount) / 2));
    }
    // The return ends the run: polling stops before running is cleared and tingz is called.
    if (halfCount() == s.yTravel) {
        controller_.poll().stop();
        s.running = false;
        s.motionKind = MotionKind::CycleZ;
        s.yTravel = 0;
        controller_.tingz();
    }
}

}  // namespace korva
