/*
 * Builds the alerts' two GET routes: the log page from the embedded web files, and a JSON answer
 * combining health with a slice of the delivery log. Each handler reads its query through the
 * QueryParam callback. The captured service pointer may be null, and then the answer still comes
 * with enabled false and no events.
 */
#include "alert_routes.h"

#include <algorithm>
#include <charconv>

#include "alerts/alert_service.h"
#include "web_files.h"

namespace korva::lab::alerts {

namespace {

constexpr std::size_t kDefaultLimit = 100;
constexpr std::size_t kMaxLimit = 500;

// The whole text must parse: missing, partly numeric ("12x") or out-of-range values give the
// fallback.
long long numberParam(const QueryParam& param, const char* name, long long fallback) {
    const auto text = param(name);
    if (!text) return fallback;
    long long value = 0;
    const auto end = text->data() + text->size();
    const auto result = std::from_chars(text->data(), end, value);
    return result.ec == std::errc{} && result.ptr == end ? value : fallback;
}

}  // namespace

std::vector<GetRoute> alertRoutes(const AlertService* service) {
    std::vector<GetRoute> routes;
    routes.push_back({"/alerts", [](const QueryParam&) {
                          const WebFile* file = webFile("/alerts.html");
                          return GetAnswer{200, std::string(file->type), std::string(file->body)};
                      }});
    routes.push_back(
        {"/api/alerts", [service](const QueryParam& param) {
             // A negative after becomes 0. limit=0 becomes 1, limit=9999 becomes 500, and a
             // missing limit gives 100.
             const long long after = std::max(0LL, numberParam(param, "after", 0));
             const auto limit = static_cast<std::size_t>(
                 std::clamp<long long>(numberParam(param, "limit", kDefaultLimit), 1, kMaxLimit));
             nlohmann::json out{
                 {"enabled", service != nullptr},
                 {"health", alertsHealth(service)},
                 {"events", service ? service->log(after, limit) : nlohmann::json::array()}};
             return GetAnswer{200, "application/json",
                              out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
         }});
    return routes;
}

nlohmann::json alertsHealth(const AlertService* service) {
    if (!service) return {{"enabled", false}};
    nlohmann::json out = service->health();
    out["enabled"] = true;
    return out;
}

}  // namespace korva::lab::alerts
