/*
 * Reads the lab's alert settings, an INI-like text of [lab], [hook NAME], [mail], [rule NAME] and
 * [timing] sections, into an AlertConfig, or into a ConfigError naming the first bad line.
 * parseAlertConfig walks the text line by line, keeps the current section and fills the hook, rule
 * or mail object that section opened, with small helpers turning values into lists, numbers,
 * durations, clock minutes and secrets. Checks that need the whole file (hook references, required
 * keys, rules that send nowhere) run after the loop. Every problem is thrown as a Fail and caught
 * once, so parsing stops at the first. Rule::matches and namePatternMatches decide which rules an
 * event reaches.
 */
#include "alert_config.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fleet/fleet_config.h"

namespace korva::lab::alerts {

namespace {

// Strips blanks, tabs and carriage returns from both ends, so CRLF files parse like LF ones; an
// empty or all-blank text gives an empty string.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Splits on commas, trims each item and drops empty ones: "a, ,b," gives {"a", "b"}, and an empty
// text gives an empty list.
std::vector<std::string> list(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Accepts only a whole decimal integer: from_chars must consume every character, so "12x" and ""
// fail; a leading minus is read, a plus sign or blank is not.
std::optional<long long> number(std::string_view text) {
    long long value = 0;
    const auto end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc{} || result.ptr != end || text.empty()) return std::nullopt;
    return value;
}

// "250ms", "5s", "10min", "1h"; a bare number is seconds.
std::optional<std::int64_t> duration(const std::string& text) {
    // The result is in milliseconds. "ms" is tried before "s" because "250ms" also ends with "s"
    // and would leave "250m", which number() rejects. The first fitting suffix decides: "10min"
    // gives 10 × 60000 = 600000, "5s" gives 5000.
    static const std::pair<const char*, std::int64_t> units[] = {
        {"ms", 1}, {"min", 60000}, {"s", 1000}, {"h", 3600000}};
    for (const auto& [suffix, scale] : units) {
        // The length test needs at least one character before the suffix, so text that is only a
        // suffix falls through to the bare-number path and fails there.
        if (text.size() > std::char_traits<char>::length(suffix) && text.ends_with(suffix)) {
            const auto value =
                number(std::string_view(text).substr(0, text.size() - std::strlen(suffix)));
            // Negative values are refused, and a matching suffix with a bad number ends the search
            // instead of trying the other units.
            if (value && *value >= 0) return *value * scale;
            return std::nullopt;
        }
    }
    // No suffix means seconds: "7" gives 7000.
    const auto value = number(text);
    if (value && *value >= 0) return *value * 1000;
    return std::nullopt;
}

// Turns "HH:MM" into minutes after midnight with hours 0–23 and minutes 0–59: "22:00" gives 1320,
// "06:00" gives 360; single digits such as "6:5" (365) also pass.
std::optional<int> clockMinute(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto hours = number(text.substr(0, colon));
    const auto minutes = number(text.substr(colon + 1));
    if (!hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59)
        return std::nullopt;
    return static_cast<int>(*hours * 60 + *minutes);
}

// A shape check only: the first '@' must have text on both sides, and no blank, angle bracket,
// line break, comma or semicolon may appear anywhere.
bool looksLikeAddress(const std::string& address) {
    const auto at = address.find('@');
    return at != std::string::npos && at > 0 && at + 1 < address.size() &&
           address.find_first_of(" <>\r\n,;") == std::string::npos;
}

// Carries the line number and message of a problem; parseAlertConfig throws it from any depth and
// turns it into a ConfigError.
struct Fail {
    int line;
    std::string reason;
};

// A relative name is taken from the config file's folder, an absolute one as is. A problem
// reported by readPasswordFile, or an empty file, fails at the line that named the file, so a
// secret returned here is never empty.
std::string readSecret(const std::filesystem::path& folder, const std::string& name, int line) {
    const std::filesystem::path path =
        std::filesystem::path(name).is_absolute() ? std::filesystem::path(name) : folder / name;
    auto read = fleet::readPasswordFile(path);
    if (!read.problem.empty()) throw Fail{line, read.problem};
    if (read.password.empty()) throw Fail{line, "the file " + path.string() + " is empty."};
    return read.password;
}

}  // namespace

// Half-open range [from, to) in minutes after midnight. When from is later than to it wraps
// midnight: for 22:00-06:00 (1320, 360) minutes 1400 and 300 are inside, 600 is not. Equal ends
// contain nothing; the parser refuses them.
bool QuietHours::contains(int minute) const {
    if (fromMinute <= toMinute) return minute >= fromMinute && minute < toMinute;
    return minute >= fromMinute || minute < toMinute;
}

// Case-sensitive glob over the whole name: '?' takes one character, '*' any run including none.
// After a mismatch it lets the last star swallow one more character and retries. For "a*c" against
// "abc": 'a' matches, '*' records mark 1, 'c' fails on 'b', the star takes 'b', then 'c' matches.
bool namePatternMatches(std::string_view pattern, std::string_view name) {
    // Iterative glob: remember the last star and retry from one further.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match nothing, so "saw*" matches "saw"; any other pattern left over means the
    // name ran out first.
    return p == pattern.size();
}

// The event's kind must be listed and its machine name must match at least one saw pattern; a rule
// with no patterns matches nothing.
bool Rule::matches(const AlertEvent& event) const {
    bool eventWanted = false;
    for (const auto kind : events) eventWanted = eventWanted || kind == event.kind;
    if (!eventWanted) return false;
    for (const auto& pattern : saws)
        if (namePatternMatches(pattern, event.machine)) return true;
    return false;
}

// Returns the first hook with that name, or null; the pointer points into the hooks vector and
// goes stale if that vector changes.
const Hook* AlertConfig::hook(const std::string& name) const {
    for (const auto& h : hooks)
        if (h.name == name) return &h;
    return nullptr;
}

// Fills config as it goes and returns it only if no Fail was thrown; folder resolves relative
// secret and CA file names.
std::variant<AlertConfig, ConfigError> parseAlertConfig(std::string_view text,
                                                        const std::filesystem::path& folder) {
    AlertConfig config;
    try {
        // section tells which object later key lines fill, and changes only at a header.
        enum class Section { None, Lab, Hook, Mail, Rule, Timing } section = Section::None;
        // Holds whole headers, so two rule sections differ by name while a second [lab] is
        // refused.
        std::set<std::string> seenSections;
        // Cleared at each header: a key may repeat across sections but not within one.
        std::set<std::string> seenKeys;
        // Rule and hook names are joined with a newline; emplace keeps the first line of a
        // repeated pair, and the end check reports the first missing hook in key order, not file
        // order.
        std::map<std::string, int> ruleHookLines;  // "rule\nhook" -> line, checked at the end
        // ruleLines and hookLines run index for index with config.rules and config.hooks, so the
        // end checks can point at the header line.
        std::vector<int> ruleLines;
        std::vector<int> hookLines;
        // Header line of [mail] for the end checks; read only when a [mail] section was seen.
        int mailLine = 0;
        std::vector<int> mailRuleLines;
        std::istringstream in{std::string(text)};
        std::string raw;
        int line = 0;
        // line counts every physical line, blank and comment ones too, so messages match the line
        // an editor shows.
        while (std::getline(in, raw)) {
            ++line;
            const std::string body = trim(raw);
            // Only whole-line comments are skipped: a '#' after a value stays part of the value.
            if (body.empty() || body[0] == '#' || body[0] == ';') continue;
            if (body.front() == '[') {
                if (body.back() != ']') throw Fail{line, "a section is written [name]."};
                // The header is split at its first blank into kind and name, the name trimmed, so
                // a name may itself contain blanks.
                const std::string head = trim(std::string_view(body).substr(1, body.size() - 2));
                const auto space = head.find(' ');
                const std::string kind = head.substr(0, space);
                const std::string name = space == std::string::npos ? "" : trim(head.substr(space));
                if (!seenSections.insert(head).second)
                    throw Fail{line, "the section [" + head + "] is given twice."};
                seenKeys.clear();
                if ((kind == "hook" || kind == "rule") && name.empty())
                    throw Fail{line, "[" + kind + " NAME] needs a name."};
                if ((kind == "lab" || kind == "mail" || kind == "timing") && !name.empty())
                    throw Fail{line, "[" + kind + "] takes no name."};
                if (kind == "lab") {
                    section = Section::Lab;
                } else if (kind == "hook") {
                    section = Section::Hook;
                    // A new hook starts as Json with its other fields empty; the end checks then
                    // demand a url and, for Json, a secret.
                    config.hooks.push_back(Hook{name, {}, {}, HookForm::Json});
                    hookLines.push_back(line);
                } else if (kind == "mail") {
                    section = Section::Mail;
                    // emplace makes config.mail present, which the Mail case relies on when it
                    // dereferences it.
                    config.mail.emplace();
                    mailLine = line;
                } else if (kind == "rule") {
                    section = Section::Rule;
                    Rule rule;
                    rule.name = name;
                    // Defaults until an events or saws key replaces them: needs-person and
                    // all-clear from every saw.
                    rule.events = {EventKind::NeedsPerson, EventKind::AllClear};
                    rule.saws = {"*"};
                    config.rules.push_back(std::move(rule));
                    ruleLines.push_back(line);
                } else if (kind == "timing") {
                    section = Section::Timing;
                } else {
                    throw Fail{line, "unknown section [" + kind +
                                         "] (known: lab, hook NAME, mail, rule NAME, timing)."};
                }
                continue;
            }
            const auto equals = body.find('=');
            // Only the first '=' splits, so a value may itself contain '='.
            if (equals == std::string::npos) throw Fail{line, "a setting is written key = value."};
            const std::string key = trim(std::string_view(body).substr(0, equals));
            const std::string value = trim(std::string_view(body).substr(equals + 1));
            // Keys ahead of the first header are refused here, which is why the None case below
            // only breaks.
            if (section == Section::None)
                throw Fail{line, "\"" + key + "\" is before any section."};
            if (!seenKeys.insert(key).second) throw Fail{line, "\"" + key + "\" is given twice."};
            // Builds the error without throwing it; each branch throws it with its own list of
            // known keys.
            auto unknown = [&](const char* known) {
                return Fail{line, "unknown key \"" + key + "\" (known: " + known + ")."};
            };
            switch (section) {
                case Section::None:
                    break;
                case Section::Lab:
                    if (key == "url") {
                        if (!value.starts_with("http://") && !value.starts_with("https://"))
                            throw Fail{line, "the lab's url begins with http:// or https://."};
                        config.labUrl = value;
                        // Whatever was written, the stored lab url ends in a slash.
                        if (!config.labUrl.ends_with('/')) config.labUrl += '/';
                    } else if (key == "language") {
                        if (value != "en" && value != "de" && value != "zh")
                            throw Fail{line, "the language is en, de or zh."};
                        config.language = value;
                    } else {
                        throw unknown("url, language");
                    }
                    break;
                case Section::Hook: {
                    // back() is the hook opened by the current header, since Section::Hook is set
                    // only right after a push_back; the same holds for rules below.
                    Hook& hook = config.hooks.back();
                    if (key == "url") {
                        if (!value.starts_with("http://") && !value.starts_with("https://"))
                            throw Fail{line, "a hook's url begins with http:// or https://."};
                        hook.url = value;
                    } else if (key == "secret_file") {
                        hook.secret = readSecret(folder, value, line);
                    } else if (key == "form") {
                        if (value == "json")
                            hook.form = HookForm::Json;
                        else if (value == "text")
                            hook.form = HookForm::Text;
                        else if (value == "plain")
                            hook.form = HookForm::Plain;
                        else
                            throw Fail{line, "a hook's form is json, text or plain."};
                    } else {
                        throw unknown("url, secret_file, form");
                    }
                    break;
                }
                case Section::Mail: {
                    MailServer& mail = *config.mail;
                    if (key == "server") {
                        if (!value.starts_with("smtp://") && !value.starts_with("smtps://"))
                            throw Fail{line,
                                       "the mail server is smtp://HOST[:PORT] (with STARTTLS) or "
                                       "smtps://HOST[:PORT]."};
                        mail.url = value;
                    } else if (key == "username") {
                        mail.username = value;
                    } else if (key == "password_file") {
                        mail.password = readSecret(folder, value, line);
                    } else if (key == "from") {
                        if (!looksLikeAddress(value))
                            throw Fail{line, "\"" + value + "\" is not a mail address."};
                        mail.from = value;
                    } else if (key == "cafile") {
                        // A relative CA file is resolved against the config folder and must
                        // already exist when the configuration is parsed.
                        mail.cafile = std::filesystem::path(value).is_absolute()
                                          ? value
                                          : (folder / value).string();
                        if (!std::filesystem::exists(mail.cafile))
                            throw Fail{line, "the CA file " + mail.cafile + " does not exist."};
                    } else {
                        throw unknown("server, username, password_file, from, cafile");
                    }
                    break;
                }
                case Section::Rule: {
                    Rule& rule = config.rules.back();
                    if (key == "events") {
                        // An events key replaces the defaults rather than adding to them; one
                        // unknown word fails the whole line.
                        rule.events.clear();
                        for (const auto& word : list(value)) {
                            const auto kind = eventKindFromKey(word);
                            if (!kind)
                                throw Fail{line, "unknown event \"" + word +
                                                     "\" (known: needs-person, all-clear, "
                                                     "run-finished, went-away)."};
                            rule.events.push_back(*kind);
                        }
                        if (rule.events.empty()) throw Fail{line, "the rule names no event."};
                    } else if (key == "saws") {
                        rule.saws = list(value);
                        // A list that names nothing, such as "saws = ,", is refused.
                        if (rule.saws.empty()) throw Fail{line, "the rule names no saw pattern."};
                    } else if (key == "hooks") {
                        rule.hooks = list(value);
                        // Hook names are checked after the loop, so a rule may name a hook defined
                        // further down.
                        for (const auto& name : rule.hooks)
                            ruleHookLines.emplace(rule.name + "\n" + name, line);
                    } else if (key == "mail") {
                        rule.mail = list(value);
                        for (const auto& address : rule.mail)
                            if (!looksLikeAddress(address))
                                throw Fail{line, "\"" + address + "\" is not a mail address."};
                        // Only the line is kept here, because whether a [mail] section exists is
                        // known only after the loop.
                        mailRuleLines.push_back(line);
                    } else if (key == "quiet") {
                        const auto dash = value.find('-');
                        // Without a dash the whole value goes to from and to stays empty, which
                        // fails just below.
                        const auto from = clockMinute(trim(value.substr(0, dash)));
                        const auto to = dash == std::string::npos
                                            ? std::nullopt
                                            : clockMinute(trim(value.substr(dash + 1)));
                        // Equal ends are refused, since contains() would then hold for no minute.
                        if (!from || !to || *from == *to)
                            throw Fail{line,
                                       "quiet hours are written HH:MM-HH:MM, e.g. 22:00-06:00."};
                        rule.quiet = QuietHours{*from, *to};
                    } else {
                        throw unknown("events, saws, hooks, mail, quiet");
                    }
                    break;
                }
                case Section::Timing: {
                    // Every timing key takes the same duration form and it is parsed before the
                    // key is looked at, so a bad value is reported ahead of an unknown key.
                    const auto ms = duration(value);
                    if (!ms)
                        throw Fail{line,
                                   "\"" + value + "\" is not a duration (250ms, 5s, 10min, 1h)."};
                    if (key == "timeout")
                        config.delivery.timeoutMs = *ms;
                    else if (key == "retry_first")
                        config.delivery.retryFirstMs = *ms;
                    else if (key == "retry_max")
                        config.delivery.retryMaxMs = *ms;
                    else if (key == "give_up")
                        config.delivery.giveUpMs = *ms;
                    else if (key == "mail_gap")
                        config.delivery.mailGapMs = *ms;
                    else if (key == "flap_window")
                        config.engine.windowMs = *ms;
                    else if (key == "all_clear_after")
                        config.engine.settleMs = *ms;
                    else
                        throw unknown(
                            "timeout, retry_first, retry_max, give_up, mail_gap, "
                            "flap_window, all_clear_after");
                    // Only mail_gap and all_clear_after may be zero; a zero elsewhere fails the
                    // parse.
                    if (*ms == 0 && key != "mail_gap" && key != "all_clear_after")
                        throw Fail{line, "\"" + key + "\" must be more than 0."};
                    break;
                }
            }
        }
        // What can only be checked once the whole file is read.
        for (std::size_t i = 0; i < config.hooks.size(); ++i) {
            const Hook& hook = config.hooks[i];
            if (hook.url.empty()) throw Fail{hookLines[i], "[hook " + hook.name + "] has no url."};
            if (hook.form == HookForm::Json && hook.secret.empty())
                throw Fail{hookLines[i],
                           "[hook " + hook.name + "] sends signed JSON and needs a secret_file."};
        }
        // The hook name is what follows the newline joined in the rules case.
        for (const auto& [ruleAndHook, hookLine] : ruleHookLines) {
            const std::string name = ruleAndHook.substr(ruleAndHook.find('\n') + 1);
            if (!config.hook(name)) throw Fail{hookLine, "no [hook " + name + "] is defined."};
        }
        // Points at the first rule line that gave mail addresses.
        if (!mailRuleLines.empty() && !config.mail)
            throw Fail{mailRuleLines.front(), "mail addresses need a [mail] section."};
        if (config.mail) {
            if (config.mail->url.empty()) throw Fail{mailLine, "[mail] has no server."};
            if (config.mail->from.empty()) throw Fail{mailLine, "[mail] has no from address."};
            // A username without a password_file is refused; neither at all is accepted.
            if (!config.mail->username.empty() && config.mail->password.empty())
                throw Fail{mailLine, "[mail] has a username but no password_file."};
        }
        // Each rule must send to at least one hook or address.
        for (std::size_t i = 0; i < config.rules.size(); ++i)
            if (config.rules[i].hooks.empty() && config.rules[i].mail.empty())
                throw Fail{ruleLines[i], "[rule " + config.rules[i].name +
                                             "] sends nowhere: give it hooks or mail."};
    } catch (const Fail& fail) {
        // The Fail's line and reason become the returned ConfigError, and the partly filled config
        // is dropped.
        return ConfigError{fail.line, fail.reason};
    }
    return config;
}

std::variant<AlertConfig, std::string> readAlertConfig(const std::filesystem::path& file) {
    // Binary mode keeps carriage returns, which trim removes from each line.
    std::ifstream in(file, std::ios::binary);
    // errno from the failed open supplies the system's reason.
    if (!in) return file.string() + ": cannot be read (" + std::strerror(errno) + ").";
    std::stringstream text;
    text << in.rdbuf();
    // The file's folder anchors relative secret_file, password_file and cafile names.
    auto parsed = parseAlertConfig(text.str(), file.parent_path());
    if (auto* error = std::get_if<ConfigError>(&parsed))
        return file.string() + ":" + std::to_string(error->line) + ": " + error->reason;
    return std::get<AlertConfig>(std::move(parsed));
}

}  // namespace korva::lab::alerts
