#pragma once
// The alerts' GET routes, independent of the HTTP server that carries them:
// the server registers each path and hands its query parameters over.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korva::lab::alerts {

class AlertService;

struct GetAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};
// A query parameter's value, if given.
using QueryParam = std::function<std::optional<std::string>(const std::string& name)>;
struct GetRoute {
    std::string path;
    std::function<GetAnswer(const QueryParam&)> answer;
};

// "/alerts" (the delivery log's page) and "/api/alerts" (`after=ID` for only
// newer events, `limit=N` up to 500). `service` is null when alerts are off.
std::vector<GetRoute> alertRoutes(const AlertService* service);
// The "alerts" member of /api/health.
nlohmann::json alertsHealth(const AlertService* service);

}  // namespace korva::lab::alerts
