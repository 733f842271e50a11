/*
 * Turns a run's JournalRow into journal text. journalFields fixes the columns and their order, and
 * csvHeader and csvLine both walk that same list, so the header and every row always line up.
 * Values are quoted only where CSV needs it, and each line ends in CRLF. isoLocalTime gives the
 * stamps for the start and end columns.
 */
#include "progress/journal_row.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korva {

// An outcome outside the four enumerators falls through the switch and gives an empty string.
std::string_view outcomeText(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Finished:
            return "finished";
        case RunOutcome::Stopped:
            return "stopped";
        case RunOutcome::LineLost:
            return "line lost";
        case RunOutcome::ProgramExit:
            return "program exit";
    }
    return "";
}

// Adding or reordering an entry here changes the header and every row built afterwards together.
std::vector<JournalField> journalFields(const JournalRow& r) {
    return {
        {"start", "Start", r.start, false},
        {"end", "End", r.end, false},
        {"outcome", "Outcome", std::string(outcomeText(r.outcome)), false},
        {"shape", "Shape", r.shape, false},
        {"length_mm", "Length (mm)", r.length, true},
        {"width_mm", "Width or diameter (mm)", r.width, true},
        {"cut_width_mm", "Cut width (mm)", r.cutWidth, true},
        {"kerf_mm", "Blade kerf (mm)", r.kerf, true},
        {"lift_height_mm", "Lift height (mm)", r.liftHeight, true},
        {"cut_depth_mm", "Cut depth (mm)", r.cutDepth, true},
        {"x_moving_speed_mm_min", "X moving speed (mm/min)", r.movingSpeeds[0], true},
        {"y_moving_speed_mm_min", "Y moving speed (mm/min)", r.movingSpeeds[1], true},
        {"z_moving_speed_mm_min", "Z moving speed (mm/min)", r.movingSpeeds[2], true},
        {"x_cutting_speed_mm_min", "X cutting speed (mm/min)", r.cuttingSpeeds[0], true},
        {"y_cutting_speed_mm_min", "Y cutting speed (mm/min)", r.cuttingSpeeds[1], true},
        {"z_cutting_speed_mm_min", "Z cutting speed (mm/min)", r.cuttingSpeeds[2], true},
        {"slices_planned", "Slices planned", std::to_string(r.slicesPlanned), true},
        {"slices_done", "Slices done", std::to_string(r.slicesDone), true},
        {"port", "Port", r.port, false},
    };
}

namespace {
// A value with no comma, quote, CR or LF is appended bare. Any other value is wrapped in quotes,
// with each inner quote doubled, so a"b becomes "a""b".
void appendCsvField(std::string& line, std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += value;
        return;
    }
    line += '"';
    for (char c : value) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

// Fields are separated by commas, and pick chooses each field's caption or value. An empty field
// list gives just CRLF.
template <typename Pick>
std::string csvJoin(const std::vector<JournalField>& fields, Pick pick) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        appendCsvField(line, pick(fields[i]));
    }
    line += "\r\n";
    return line;
}
}  // namespace

// The default row serves only for its captions; its values are built and dropped.
std::string csvHeader() {
    return csvJoin(journalFields(JournalRow{}),
                   [](const JournalField& f) -> std::string_view { return f.caption; });
}

std::string csvLine(const JournalRow& row) {
    return csvJoin(journalFields(row),
                   [](const JournalField& f) -> std::string_view { return f.value; });
}

// The date comes from strftime and the offset from tm_gmtoff, the seconds east of UTC. For
// example, -16200 gives 270 minutes and "-04:30", and 3600 gives "+01:00". The modulo keeps the
// minutes below one full day.
std::string isoLocalTime(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const int minutes = static_cast<int>(std::labs(offset) / 60 % (24 * 60));
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(date) + zone;
}

}  // namespace korva
