#pragma once
// A flat JSON object written key by key: enough for the status and journal
// messages, independent of the user's locale.
#include <optional>
#include <string>
#include <string_view>

namespace korva::fleet {

class JsonObject {
  public:
    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) {
        return add(key, std::string_view(text));
    }
    JsonObject& add(std::string_view key, long long number);
    JsonObject& add(std::string_view key, int number) {
        return add(key, static_cast<long long>(number));
    }
    // Shortest text that reads back as the same double; null when not finite.
    JsonObject& add(std::string_view key, double number);
    JsonObject& add(std::string_view key, const std::optional<double>& number);
    std::string str() const { return body_ + "}"; }

  private:
    void key(std::string_view name);
    std::string body_ = "{";
};

// The text as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace korva::fleet
