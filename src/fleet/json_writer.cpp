/*
 * Builds a flat JSON object as text, one member at a time. body_ starts as "{"; each add writes a
 * separator, the escaped key, a colon and the value; str() appends "}" to a copy, so it may be
 * called repeatedly and later adds still work. Doubles go through std::to_chars, which ignores the
 * locale.
 */
#include "fleet/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace korva::fleet {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;  // UTF-8 passes through as it is
                }
        }
    }
    return out + "\"";
}

void JsonObject::key(std::string_view name) {
    // A size above 1 means a member is already written, since body_ is just "{" before the first
    // add.
    if (body_.size() > 1) body_ += ',';
    body_ += jsonString(name);
    body_ += ':';
}

JsonObject& JsonObject::add(std::string_view name, std::string_view text) {
    key(name);
    body_ += jsonString(text);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, long long number) {
    key(name);
    body_ += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, double number) {
    key(name);
    if (!std::isfinite(number)) {
        body_ += "null";
        return *this;
    }
    // Negative zero compares equal to 0, so assigning 0 swaps it for positive zero.
    if (number == 0) number = 0;  // no "-0"
    char buffer[32];
    // to_chars with no format writes the shortest round-trip text, so 0.1 gives "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    body_.append(buffer, result.ptr);
    return *this;
}

// A present value goes through the double overload, so a non-finite value is also written as null.
JsonObject& JsonObject::add(std::string_view name, const std::optional<double>& number) {
    if (number) return add(name, *number);
    key(name);
    body_ += "null";
    return *this;
}

}  // namespace korva::fleet
