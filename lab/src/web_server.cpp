#include "web_server.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "lab.h"
#include "views.h"
#include "web_files.h"

namespace korva::lab {

namespace {

// Nothing but the page's own files: no inline script or style, no other site.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr std::size_t kMaxRunsJson = 20000;
constexpr std::size_t kPage = 250;  // rows read and written at a time

int daysParam(const HttpRequest& request) {
    const auto text = request.param("days");
    if (!text) return 30;
    int days = 30;
    try {
        days = std::stoi(*text);
    } catch (...) {
        return 30;
    }
    return std::clamp(days, 1, 3660);
}

HttpResponse json(const nlohmann::json& value) {
    HttpResponse response;
    response.type = "application/json";
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = dump(value);
    return response;
}

HttpResponse file(std::string_view path) {
    const WebFile* found = webFile(path);
    if (!found) return HttpResponse::text(404, "Not found.\n");
    HttpResponse response;
    response.type = std::string(found->type);
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.body = std::string(found->body);
    return response;
}

bool staticName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    });
}

// A page's live stream: the hub's frames for one client.
class LiveStream : public HttpStream {
  public:
    LiveStream(Lab& lab, std::shared_ptr<EventHub::Client> client)
        : lab_(lab), client_(std::move(client)) {}
    ~LiveStream() override { lab_.hub().leave(client_); }
    std::optional<std::string> take() override {
        std::vector<EventHub::Frame> frames;
        auto got = lab_.hub().take(*client_, frames);
        if (got == EventHub::Take::Resync) {
            lab_.resync(*client_);
            got = lab_.hub().take(*client_, frames);
        }
        if (got == EventHub::Take::Closed) return std::nullopt;
        std::string text;
        for (const auto& frame : frames) text += *frame;
        return text;
    }

  private:
    Lab& lab_;
    std::shared_ptr<EventHub::Client> client_;
};

}  // namespace

std::vector<std::string> hostNamesFor(const std::string& address, const std::string& hostName) {
    std::vector<std::string> names{"localhost"};
    if ((address == "0.0.0.0" || address == "::") && !hostName.empty()) names.push_back(hostName);
    return names;
}

WebServer::WebServer(Lab& lab, WebOptions options)
    : lab_(lab),
      allowHosts_(std::move(options.allowHosts)),
      http_(
          [&] {
              auto limits = options.limits;
              limits.headers = {{"Content-Security-Policy", kPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}};
              return limits;
          }(),
          options.workers) {
    // A page that closed its connection must cost a failed write, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    routes();
}

WebServer::~WebServer() {
    stop();
}

int WebServer::bind(const std::string& address, int port) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    auto names = hostNamesFor(address, host);
    names.insert(names.end(), allowHosts_.begin(), allowHosts_.end());
    http_.setHosts(std::move(names));
    return http_.bind(address, port, bindError_);
}

void WebServer::serve() {
    http_.serve();
}

void WebServer::stop() {
    lab_.hub().close();
    http_.stop();
}

void WebServer::routes() {
    http_.get("/", [](const HttpRequest&) { return file("/index.html"); });
    http_.get("/history", [](const HttpRequest&) { return file("/history.html"); });
    http_.getUnder("/static/", [](const HttpRequest& request) {
        const std::string name = request.path.substr(std::string_view("/static/").size());
        if (!staticName(name)) return HttpResponse::text(404, "Not found.\n");
        return file("/" + name);
    });

    http_.get("/api/saws", [this](const HttpRequest&) { return json(lab_.saws()); });
    http_.get(
        "/api/health",
        [this](const HttpRequest&) {
            auto health = lab_.health();
            health["runs_stored"] = lab_.store().count();
            return json(health);
        },
        true);
    http_.get(
        "/api/runs",
        [this](const HttpRequest& request) {
            const auto from = nowMs() / 1000 - std::int64_t{daysParam(request)} * 86400;
            HttpResponse response;
            response.type = "application/json";
            response.headers.emplace_back("Cache-Control", "no-store");
            const auto rows = lab_.store().since(from, kMaxRunsJson);
            std::string text = "[";
            for (const auto& row : rows) {
                if (text.size() > 1) text += ',';
                text += dump(runJson(row.machine, row.run));
            }
            response.body = text + "]";
            return response;
        },
        true);
    http_.get("/runs.csv", [this](const HttpRequest&) {
        HttpResponse response;
        response.type = "text/csv; charset=utf-8";
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"runs.csv\"");
        response.headers.emplace_back("Cache-Control", "no-store");
        // Paged, so the whole history is never in memory at once.
        response.next = [this, after = std::int64_t{-1}, done = false]() mutable {
            std::string text;
            if (done) return text;
            if (after < 0) {
                text = runsCsvHeader();
                after = 0;
            }
            const auto rows = lab_.store().page(after, kPage);
            for (const auto& row : rows) text += runsCsvLine(row.machine, row.run);
            if (!rows.empty()) after = rows.back().id;
            done = rows.size() < kPage;
            return text;
        };
        return response;
    });

    http_.stream("/api/events", [this](std::function<void()> wake) -> std::unique_ptr<HttpStream> {
        auto client = lab_.subscribe(std::move(wake));
        if (!client) return nullptr;
        return std::make_unique<LiveStream>(lab_, std::move(client));
    });
}

}  // namespace korva::lab
