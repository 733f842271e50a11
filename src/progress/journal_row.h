#pragma once
// One run as the journal keeps it: when it ran, how it ended, and the entries
// it was cut with. Rows go to runs.csv and to whoever else wants them (the
// lab's status feed sends them on as they are).
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "progress/run_status.h"

namespace korva {

struct JournalRow {
    std::string start;  // ISO 8601, local time with its offset
    std::string end;
    RunOutcome outcome = RunOutcome::Finished;
    std::string shape;  // "block" or "round"
    // Entries as the operator typed them, in mm and mm/min.
    std::string length;  // empty for a round sample
    std::string width;   // width of a block, diameter of a round sample
    std::string cutWidth;
    std::string kerf;
    std::string liftHeight;
    std::string cutDepth;
    std::array<std::string, 3> movingSpeeds;   // X, Y, Z
    std::array<std::string, 3> cuttingSpeeds;  // X, Y, Z
    int slicesPlanned = 0;
    int slicesDone = 0;
    std::string port;
};

// "finished", "stopped", "line lost", "program exit".
std::string_view outcomeText(RunOutcome outcome);

struct JournalField {
    std::string_view key;      // snake_case, for machine readers
    std::string_view caption;  // the header of the journal's column
    std::string value;
    bool numeric;  // the value is a number (or empty)
};
// The row's fields in column order.
std::vector<JournalField> journalFields(const JournalRow& row);

// The header line and one row of the journal, RFC 4180, each ending in CRLF.
std::string csvHeader();
std::string csvLine(const JournalRow& row);

// 2025-03-14T09:12:05+01:00 in the machine's local time zone.
std::string isoLocalTime(std::chrono::system_clock::time_point at);

}  // namespace korva
