#pragma once
// The lab's data as the page and the exports read it: JSON and the
// journal's CSV columns with the machine in front.
#include <nlohmann/json.hpp>
#include <string>

#include "attention.h"
#include "lab_state.h"
#include "run_store.h"

namespace korva::lab {

// A saw as the page shows it, with its attention as of `nowMs`.
nlohmann::json sawJson(const Saw& saw, std::int64_t nowMs);
// The same with its attention already decided.
nlohmann::json sawJson(const Saw& saw, const Attention& attention);
// Exactly dump(sawJson(saw, attention)), written straight into text: a busy
// lab formats a thousand of these a second, and a snapshot one per saw.
std::string sawText(const Saw& saw, const Attention& attention);
nlohmann::json attentionJson(const Attention& attention);
nlohmann::json runJson(const std::string& machine, const RunRecord& run);
nlohmann::json countersJson(const Counters& counters);
// Text for the network: invalid UTF-8 (never from the parser, but cheap to be
// sure of) is replaced, never thrown on.
std::string dump(const nlohmann::json& value);

std::string runsCsvHeader();
std::string runsCsvLine(const std::string& machine, const RunRecord& run);

}  // namespace korva::lab
