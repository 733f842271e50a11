/*
 * Turns an alert event into the text receivers see. eventBody serializes the event's fields, its
 * stored id and a link to the saw into the webhook JSON. eventLine and mailText work only from
 * that stored JSON, parsing it back to compose a one-line summary in English, German or Chinese.
 * The cause is shown in German and Chinese from a table keyed by the event's reason key, falling
 * back to the English reason the event carries.
 */
#include "alert_text.h"

#include <ctime>
#include <map>
#include <nlohmann/json.hpp>

namespace korva::lab::alerts {

namespace {

using nlohmann::json;

struct Words {
    const char* needsPerson;  // "%s needs a person"
    const char* allClear;
    const char* runFinished;
    const char* wentAway;
    const char* slice;  // "slice %d of %d"
    const char* repeats;
    const char* more;  // subject for several
};

// Any language other than "de" or "zh", including an empty one, gets the English words.
const Words& words(const std::string& language) {
    static const Words en{"needs a person", "all clear", "run ended",
                          "went offline",   "slice",     "times again within 10 min",
                          "alerts"};
    static const Words de{"braucht eine Person",
                          "alles wieder in Ordnung",
                          "Lauf beendet",
                          "ist offline gegangen",
                          "Scheibe",
                          "weitere Male innerhalb von 10 min",
                          "Meldungen"};
    static const Words zh{"需要人员处理",           "已恢复正常", "运行结束", "已离线", "切片",
                          "次在 10 分钟内再次发生", "条提醒"};
    if (language == "de") return de;
    if (language == "zh") return zh;
    return en;
}

// The cause by its stable key, for languages other than English (whose
// words come with the event, durations included).
std::string reasonIn(const std::string& language, const std::string& key,
                     const std::string& english) {
    // Each entry holds German first and Chinese second. A key missing from the table falls back to
    // the English reason, which may carry details such as durations.
    static const std::map<std::string, std::pair<const char*, const char*>> table = {
        {"controller-silent", {"Steuerung antwortet nicht", "控制器无响应"}},
        {"controller-lost", {"Steuerung getrennt", "控制器连接丢失"}},
        {"offline-in-motion", {"während der Bewegung offline", "运动中离线"}},
        {"run-line-lost", {"Lauf durch Leitungsverlust beendet", "运行因连线丢失而结束"}},
        {"run-stopped-unasked", {"Lauf unerwartet gestoppt", "运行被意外停止"}},
        {"finished", {"fertig", "完成"}},
        {"stopped", {"gestoppt", "已停止"}},
        {"line lost", {"Leitung verloren", "连线丢失"}},
        {"program exit", {"Programm beendet", "程序退出"}},
        {"offline", {"offline", "离线"}},
    };
    if (language == "en") return english;
    const auto it = table.find(key);
    if (it == table.end()) return english;
    return language == "de" ? it->second.first : it->second.second;
}

}  // namespace

// Integer division drops the milliseconds: 1500 ms and 1999 ms both print as second 1.
std::string isoUtc(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string sawUrl(const std::string& labUrl, const std::string& machine) {
    // labUrl is used exactly as given, so it should not already carry a query string.
    std::string out = labUrl + "?saw=";
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const unsigned char c : machine) {
        // Only unreserved characters pass through; every other byte becomes %XX in uppercase hex.
        // For example, "saw 7/b" becomes "saw%207%2Fb", and each byte of a UTF-8 character is
        // encoded separately.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string eventBody(const AlertEvent& event, std::int64_t id, const std::string& labUrl) {
    // slice, slices and url become JSON null rather than being left out, so receivers always find
    // every key.
    json body{{"id", id},
              {"event", eventKindKey(event.kind)},
              {"saw", event.machine},
              {"level", event.level},
              {"reason", event.reason},
              {"reason_key", event.reasonKey},
              {"state", event.state},
              {"slice", event.slice ? json(*event.slice) : json(nullptr)},
              {"slices", event.slices ? json(*event.slices) : json(nullptr)},
              {"repeats", event.repeats},
              {"time", isoUtc(event.timeMs)},
              {"time_ms", event.timeMs},
              {"url", labUrl.empty() ? json(nullptr) : json(sawUrl(labUrl, event.machine))}};
    // Names from the network may hold any bytes: replaced, never refused.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An unparsable body gives an empty line. Any event kind other than the three named ones is worded
// as the saw going offline.
std::string eventLine(const std::string& bodyText, const std::string& language) {
    const json body = json::parse(bodyText, nullptr, false);
    if (body.is_discarded()) return {};
    const Words& w = words(language);
    const std::string saw = body.value("saw", "");
    const std::string event = body.value("event", "");
    const std::string reason =
        reasonIn(language, body.value("reason_key", ""), body.value("reason", ""));
    std::string line;
    if (event == "needs-person") {
        line = saw + " " + w.needsPerson + ": " + reason;
    } else if (event == "all-clear") {
        line = saw + ": " + w.allClear + " (" + reason + ")";
    } else if (event == "run-finished") {
        line = saw + ": " + w.runFinished + ": " + reason;
    } else {
        line = saw + " " + w.wentAway;
    }
    const std::string state = body.value("state", "");
    // The state and slice part is added only to needs-person lines. Slices appear only when both
    // numbers are present, e.g. "saw-07 needs a person: controller silent (running, slice 4/12) [3
    // times again within 10 min]".
    if (event == "needs-person" && !state.empty()) {
        line += " (" + state;
        if (body["slice"].is_number() && body["slices"].is_number())
            line += ", " + std::string(w.slice) + " " + body["slice"].dump() + "/" +
                    body["slices"].dump();
        line += ")";
    }
    if (const int repeats = body.value("repeats", 0); repeats > 0)
        line += " [" + std::to_string(repeats) + " " + w.repeats + "]";
    return line;
}

// Each parsable body adds a line of "time, two spaces, summary", followed by its URL indented four
// spaces when there is one. Lines end in CRLF as mail expects.
MailText mailText(const std::vector<std::string>& bodies, const std::string& language) {
    MailText mail;
    for (const auto& bodyText : bodies) {
        const json body = json::parse(bodyText, nullptr, false);
        if (body.is_discarded()) continue;
        mail.text += body.value("time", "") + "  " + eventLine(bodyText, language) + "\r\n";
        if (body["url"].is_string()) mail.text += "    " + body["url"].get<std::string>() + "\r\n";
    }
    // A single body's subject is its own line, empty if it fails to parse. Several bodies give a
    // count of all of them, parsed or not, e.g. "korva-lab: 4 alerts".
    if (bodies.size() == 1)
        mail.subject = "korva-lab: " + eventLine(bodies.front(), language);
    else
        mail.subject = "korva-lab: " + std::to_string(bodies.size()) + " " + words(language).more;
    return mail;
}

}  // namespace korva::lab::alerts
