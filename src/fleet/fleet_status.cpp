/*
 * Turns the saw's machine state and line health into fixed lowercase names, writes a time point as
 * UTC ISO 8601 with milliseconds, and builds the status and run-journal JSON messages through
 * JsonObject. statusJson leaves the run fields out when they are empty, while runJson writes empty
 * number fields as null through the optional<double> overload of add.
 */
#include "fleet/fleet_status.h"

#include <cstdio>
#include <ctime>

#include "fleet/json_writer.h"

namespace korva::fleet {

// Each line health maps to the controller health of the same name; NotConnected, and any value not
// listed, falls through to NotConnected after the switch.
ControllerHealth controllerHealth(LineHealth line) {
    switch (line) {
        case LineHealth::Answering:
            return ControllerHealth::Answering;
        case LineHealth::Silent:
            return ControllerHealth::Silent;
        case LineHealth::Lost:
            return ControllerHealth::Lost;
        case LineHealth::NotConnected:
            break;
    }
    return ControllerHealth::NotConnected;
}

// Offline and any value not listed fall through to "offline", the same text kOfflinePayload
// carries.
const char* stateName(MachineState state) {
    switch (state) {
        case MachineState::Idle:
            return "idle";
        case MachineState::Jogging:
            return "jogging";
        case MachineState::Running:
            return "running";
        case MachineState::Paused:
            return "paused";
        case MachineState::Offline:
            break;
    }
    return "offline";
}

const char* controllerName(ControllerHealth health) {
    switch (health) {
        case ControllerHealth::Answering:
            return "answering";
        case ControllerHealth::Silent:
            return "silent";
        case ControllerHealth::Lost:
            return "lost";
        case ControllerHealth::NotConnected:
            break;
    }
    return "not connected";
}

std::string isoUtc(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // floor rather than a truncating cast keeps millis in 0..999 for times before the epoch: at
    // -0.25 s, ms is -250, seconds is -1 and millis is -250 - (-1000) = 750.
    const auto ms = floor<milliseconds>(at.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(ms).count());
    const long millis =
        static_cast<long>(ms.count() - floor<std::chrono::seconds>(ms).count() * 1000);
    std::tm utc{};
    // gmtime_r fills utc in UTC whatever the local time zone is.
    gmtime_r(&seconds, &utc);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; 1.25 s after the epoch gives
    // "1970-01-01T00:00:01.250Z".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

// Keys come in a fixed order: state, controller, the run fields when present, x, y, z, and time
// last.
std::string statusJson(const FleetStatus& status, std::chrono::system_clock::time_point at) {
    JsonObject json;
    json.add("state", stateName(status.state));
    json.add("controller", controllerName(status.controller));
    // Unlike the journal numbers, empty run fields are left out rather than written as null.
    if (status.slice) json.add("slice", *status.slice);
    if (status.slices) json.add("slices", *status.slices);
    if (status.secondsLeft) json.add("seconds_left", *status.secondsLeft);
    json.add("x", status.x).add("y", status.y).add("z", status.z);
    json.add("time", isoUtc(at));
    return json.str();
}

std::string runJson(const FleetRun& run) {
    static constexpr const char* kSpeedKeys[6] = {"x_moving_speed", "x_cutting_speed",
                                                  "y_moving_speed", "y_cutting_speed",
                                                  "z_moving_speed", "z_cutting_speed"};
    JsonObject json;
    json.add("started", run.started).add("ended", run.ended).add("outcome", run.outcome);
    json.add("shape", run.shape).add("length", run.length).add("width", run.width);
    json.add("cut_width", run.cutWidth).add("kerf", run.kerf);
    json.add("lift_height", run.liftHeight).add("cut_depth", run.cutDepth);
    // speeds is a std::array of 6, so i stays within kSpeedKeys, and index 0 is X moving to match
    // the key order.
    for (std::size_t i = 0; i < run.speeds.size(); ++i) json.add(kSpeedKeys[i], run.speeds[i]);
    json.add("slices_planned", run.slicesPlanned).add("slices_done", run.slicesDone);
    json.add("port", run.port);
    // seq is left out when empty, unlike the number fields above, which become null.
    if (run.seq) json.add("seq", *run.seq);
    return json.str();
}

}  // namespace korva::fleet
