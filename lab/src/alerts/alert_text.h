#pragma once
// What an alert says: the webhook's JSON body (documented in the README, kept
// stable for receivers) and the plain text for push services and e-mail in the
// lab's language.
#include <cstdint>
#include <string>
#include <vector>

#include "alerts/alert_engine.h"

namespace korva::lab::alerts {

// The JSON body of a webhook, with the event's id for receivers that want
// to drop a repeat.
std::string eventBody(const AlertEvent& event, std::int64_t id, const std::string& labUrl);
// The saw's place on the lab page.
std::string sawUrl(const std::string& labUrl, const std::string& machine);
// One line: "saw-07 needs a person: controller silent for 2 min (running, slice 4 of 12)".
// `body` is the JSON of eventBody; `language` en, de or zh.
std::string eventLine(const std::string& body, const std::string& language);

struct MailText {
    std::string subject;
    std::string text;
};
// One mail for one recipient, with every event that waited for it.
MailText mailText(const std::vector<std::string>& bodies, const std::string& language);

// "2026-03-14T09:12:05Z"
std::string isoUtc(std::int64_t ms);

}  // namespace korva::lab::alerts
