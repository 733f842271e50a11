/*
 * Serves the lab over HTTP: the page's built-in files, JSON views of the saws, health, runs and
 * summary, a CSV export of runs, and one live event stream. The constructor copies the caller's
 * limits, sets four fixed security headers in them, ignores SIGPIPE and registers every route, so
 * extra get() routes land after these. bind() must come before serve(), because it fixes the Host
 * names the server answers under before it opens the socket. The live stream joins the lab's event
 * hub to the HTTP server: the server's wake handle is given to the hub, and stop() closes the hub
 * before it stops HTTP so that each page learns its stream has ended.
 */
#include "web_server.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "lab.h"
#include "run_views.h"
#include "views.h"
#include "web_files.h"

namespace korva::lab {

namespace {

// Nothing but the page's own files: no inline script or style, no other site.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Every JSON answer is no-store, so the page always refetches live state. The body goes through
// dump(), which replaces invalid UTF-8 instead of throwing.
HttpResponse json(const nlohmann::json& value) {
    HttpResponse response;
    response.type = "application/json";
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = dump(value);
    return response;
}

// Looks the path up among the built-in files, and an unknown path gets a plain 404. no-cache lets
// a browser keep a copy but makes it revalidate that copy on each use.
HttpResponse file(std::string_view path) {
    const WebFile* found = webFile(path);
    if (!found) return HttpResponse::text(404, "Not found.\n");
    HttpResponse response;
    response.type = std::string(found->type);
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.body = std::string(found->body);
    return response;
}

// Accepts only lowercase letters, digits, '_', '.' and '-', and refuses the empty name. "lab.js"
// passes, while "Lab.js" and "a/b.js" fail, so a name can never carry a slash into the built-in
// table.
bool staticName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    });
}

// A page's live stream: the hub's frames for one client.
class LiveStream : public HttpStream {
  public:
    // Holds the client's shared_ptr for as long as the connection lives.
    LiveStream(Lab& lab, std::shared_ptr<EventHub::Client> client)
        : lab_(lab), client_(std::move(client)) {}
    // Tells the hub this client is gone when the HTTP side drops the stream.
    ~LiveStream() override { lab_.hub().leave(client_); }
    // Moves the hub's frames for this client into `out`. Only a Closed result ends the stream: a
    // lingering Resync still returns true.
    bool take(std::vector<SharedText>& out) override {
        auto got = lab_.hub().take(*client_, out);
        // A snapshot is fresh and its batches kept, so a second try finds
        // them; should a flood outrun even that, the next tick tries again.
        for (int tries = 0; got == EventHub::Take::Resync && tries < 2; ++tries) {
            // Puts a fresh snapshot into this client's queue so the following take can succeed.
            lab_.resync(*client_);
            got = lab_.hub().take(*client_, out);
        }
        return got != EventHub::Take::Closed;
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

// The lambda captures `options` by reference. That works because allowHosts_ moves out only
// allowHosts, while http_ still reads limits and workers.
WebServer::WebServer(Lab& lab, WebOptions options)
    : lab_(lab),
      allowHosts_(std::move(options.allowHosts)),
      http_(
          [&] {
              auto limits = options.limits;
              // Replaces any headers the caller put in the limits with these four.
              limits.headers = {{"Content-Security-Policy", kPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}};
              return limits;
          }(),
          options.workers) {
    // A page that closed its connection must cost a failed write, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    // Runs before any caller can add routes with get().
    routes();
}

WebServer::~WebServer() {
    // Stops first, so no stream or request is still using the hub when the wake handle is cleared.
    stop();
    lab_.hub().setWake(nullptr);  // the hub may outlive the server
}

int WebServer::bind(const std::string& address, int port) {
    // The zeroed buffer and the size of sizeof-1 keep a terminating NUL even if gethostname
    // truncates the name.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    auto names = hostNamesFor(address, host);
    // Names from allowHosts are added after the derived ones, and all of them are set before the
    // socket is bound.
    names.insert(names.end(), allowHosts_.begin(), allowHosts_.end());
    http_.setHosts(std::move(names));
    // Returns the bound port, or -1 with the reason left in bindError_.
    return http_.bind(address, port, bindError_);
}

void WebServer::serve() {
    http_.serve();
}

void WebServer::stop() {
    // The hub closes first, so seal() sees the change to closed and the pages are told the stream
    // ends before HTTP shuts down.
    lab_.hub().close();
    http_.stop();
}

void WebServer::routes() {
    http_.get("/", [](const HttpRequest&) { return file("/index.html"); });
    http_.get("/history", [](const HttpRequest&) { return file("/history.html"); });
    http_.getUnder("/static/", [](const HttpRequest& request) {
        // "/static/lab.js" becomes "lab.js" and then is served as file("/lab.js").
        const std::string name = request.path.substr(std::string_view("/static/").size());
        if (!staticName(name)) return HttpResponse::text(404, "Not found.\n");
        return file("/" + name);
    });

    http_.get("/api/saws", [this](const HttpRequest&) { return json(lab_.saws()); });
    http_.get(
        "/api/health",
        [this](const HttpRequest&) {
            // Extends the lab's health with the stored run count and the store's gaps for a
            // default RunRange. It is registered as blocking because it reads the store.
            auto health = lab_.health();
            health["runs_stored"] = lab_.store().count();
            health["gaps"] = gapsJson(lab_.store().gaps(RunRange{}, 100));
            return json(health);
        },
        true);
    http_.get(
        "/api/runs",
        [this](const HttpRequest& request) {
            // runsQuery gets the current time in seconds and returns either an error text, which
            // becomes a 400, or a RunsQuery.
            auto query = runsQuery(request, nowMs() / 1000);
            if (auto* bad = std::get_if<std::string>(&query))
                return HttpResponse::text(400, *bad + "\n");
            HttpResponse response;
            response.type = "application/json";
            response.headers.emplace_back("Cache-Control", "no-store");
            // The body comes in pieces through `next`, so a long result is never built in one
            // string.
            response.next = runsPieces(lab_.store(), std::get<RunsQuery>(std::move(query)));
            return response;
        },
        true);
    http_.get(
        "/api/summary",
        [this](const HttpRequest& request) {
            auto query = runsQuery(request, nowMs() / 1000);
            if (auto* bad = std::get_if<std::string>(&query))
                return HttpResponse::text(400, *bad + "\n");
            // Unlike /api/runs, the summary is built whole and sent as one body.
            return json(summaryJson(lab_.store(), std::get<RunsQuery>(query)));
        },
        true);
    http_.get("/runs.csv", [this](const HttpRequest& request) {
        // Each of from, to and machine that is absent leaves the RunRange default in place.
        RunRange range;
        for (const auto& [name, target] :
             {std::pair{"from", &range.from}, std::pair{"to", &range.to}})
            if (const auto text = request.param(name)) {
                try {
                    *target = std::stoll(*text);
                } catch (...) {
                    // Any exception from stoll, whether for a non-number or an out-of-range value,
                    // becomes a 400 naming the parameter, so "from=yesterday" gives "from wants
                    // seconds since 1970".
                    return HttpResponse::text(400,
                                              std::string(name) + " wants seconds since 1970\n");
                }
            }
        if (const auto machine = request.param("machine")) range.machine = *machine;
        HttpResponse response;
        response.type = "text/csv; charset=utf-8";
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"runs.csv\"");
        response.headers.emplace_back("Cache-Control", "no-store");
        response.next = csvPieces(lab_.store(), range);
        return response;
    });

    StreamSource live;
    live.open = [this]() -> std::unique_ptr<HttpStream> {
        // A null client means no stream for this request.
        auto client = lab_.subscribe();
        if (!client) return nullptr;
        return std::make_unique<LiveStream>(lab_, std::move(client));
    };
    // `sent` and `closed` remember what the last call reported. The call returns true when the
    // hub's sealed position moved or its closed flag changed. After a close with no new frames,
    // `at` equals `sent` but `closed` flips, so it reports news exactly once.
    live.seal = [this, sent = EventHub::Position(), closed = false]() mutable {
        const auto at = lab_.hub().seal();  // a snapshot may have sealed some already
        // The close is news too: every page is to be told its stream ends.
        const bool news = at != sent || closed != lab_.hub().closed();
        sent = at;
        closed = lab_.hub().closed();
        return news;
    };
    // The wake handle that stream() returns goes to the hub, and the destructor clears it.
    lab_.hub().setWake(http_.stream("/api/events", std::move(live)));
}

}  // namespace korva::lab
