#include "web_server.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "lab.h"
#include "views.h"
#include "web_files.h"

namespace korva::lab {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Nothing but the page's own files: no inline script or style, no other site.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr auto kKeepAlive = 10s;  // a comment on an idle stream finds a closed page
// Changes closer than this go out to a page in one write: under a busy lab a
// page's thread wakes at most 13 times a second, at the cost of that much delay.
constexpr auto kCoalesce = 75ms;
constexpr std::size_t kMaxRunsJson = 20000;
constexpr std::size_t kCsvPage = 500;
// One thread per open connection: a page's live stream holds its thread, so
// the pool has room for every stream the hub admits plus ordinary requests.
constexpr std::size_t kThreads = 112;

int daysParam(const httplib::Request& request) {
    if (!request.has_param("days")) return 30;
    const auto text = request.get_param_value("days");
    int days = 30;
    try {
        days = std::stoi(text);
    } catch (...) {
        return 30;
    }
    return std::clamp(days, 1, 3660);
}

void json(httplib::Response& response, const nlohmann::json& value) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(dump(value), "application/json");
}

}  // namespace

WebServer::WebServer(Lab& lab) : lab_(lab), server_(std::make_unique<httplib::Server>()) {
    // A page that closed its connection must cost a failed write, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    // httplib takes ownership of the queue it is given.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server_->set_default_headers({{"Content-Security-Policy", kPolicy},
                                  {"X-Content-Type-Options", "nosniff"},
                                  {"Referrer-Policy", "no-referrer"},
                                  {"X-Frame-Options", "DENY"}});
    server_->set_keep_alive_timeout(5);
    server_->set_payload_max_length(64 * 1024);
    routes();
}

WebServer::~WebServer() {
    stop();
}

int WebServer::bind(const std::string& address, int port) {
    if (port == 0) return server_->bind_to_any_port(address);
    return server_->bind_to_port(address, port) ? port : -1;
}

void WebServer::serve() {
    server_->listen_after_bind();
}

void WebServer::stop() {
    lab_.hub().close();
    server_->stop();
}

void WebServer::routes() {
    auto& s = *server_;
    auto page = [](std::string_view path) {
        return [path](const httplib::Request&, httplib::Response& response) {
            const WebFile* file = webFile(path);
            response.set_header("Cache-Control", "no-cache");
            response.set_content(std::string(file->body), std::string(file->type));
        };
    };
    s.Get("/", page("/index.html"));
    s.Get("/history", page("/history.html"));
    s.Get(R"(/static/([a-z0-9_.-]+))",
          [](const httplib::Request& request, httplib::Response& response) {
              const WebFile* file = webFile("/" + request.matches[1].str());
              if (!file) {
                  response.status = 404;
                  return;
              }
              response.set_header("Cache-Control", "no-cache");
              response.set_content(std::string(file->body), std::string(file->type));
          });

    s.Get("/api/saws", [this](const httplib::Request&, httplib::Response& response) {
        json(response, lab_.saws());
    });
    s.Get("/api/health", [this](const httplib::Request&, httplib::Response& response) {
        auto health = lab_.health();
        health["runs_stored"] = lab_.store().count();
        json(response, health);
    });
    s.Get("/api/runs", [this](const httplib::Request& request, httplib::Response& response) {
        const auto from = nowMs() / 1000 - std::int64_t{daysParam(request)} * 86400;
        // Written run by run: a long history never becomes one big JSON tree.
        std::string text = "[";
        for (const auto& row : lab_.store().since(from, kMaxRunsJson)) {
            if (text.size() > 1) text += ',';
            text += dump(runJson(row.machine, row.run));
        }
        text += ']';
        response.set_header("Cache-Control", "no-store");
        response.set_content(std::move(text), "application/json");
    });
    s.Get("/runs.csv", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"runs.csv\"");
        response.set_header("Cache-Control", "no-store");
        // Paged, so the whole history is never in memory at once.
        response.set_chunked_content_provider(
            "text/csv; charset=utf-8",
            [this, after = std::int64_t{-1}](std::size_t, httplib::DataSink& sink) mutable {
                std::string text;
                if (after < 0) {
                    text = runsCsvHeader();
                    after = 0;
                }
                const auto rows = lab_.store().page(after, kCsvPage);
                for (const auto& row : rows) text += runsCsvLine(row.machine, row.run);
                if (!rows.empty()) after = rows.back().id;
                if (!text.empty() && !sink.write(text.data(), text.size())) return false;
                if (rows.size() < kCsvPage) sink.done();
                return true;
            });
    });

    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        auto client = lab_.subscribe();
        if (!client) {
            response.status = 503;
            response.set_content("Too many open pages.\n", "text/plain");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, client, last = Clock::time_point{}](std::size_t,
                                                       httplib::DataSink& sink) mutable {
                EventHub& hub = lab_.hub();
                if (!hub.pause(last + kCoalesce)) return false;
                std::vector<EventHub::Frame> frames;
                switch (hub.take(*client, frames, Clock::now() + kKeepAlive)) {
                    case EventHub::Wake::Closed:
                        return false;
                    case EventHub::Wake::Resync:
                        lab_.resync(*client);
                        return true;
                    case EventHub::Wake::Timeout: {
                        static constexpr std::string_view comment = ": still here\n\n";
                        return sink.write(comment.data(), comment.size());
                    }
                    case EventHub::Wake::Frames:
                        break;
                }
                std::string text;
                for (const auto& frame : frames) text += *frame;
                last = Clock::now();
                return sink.write(text.data(), text.size());
            },
            [this, client](bool) { lab_.hub().leave(client); });
    });
}

}  // namespace korva::lab
