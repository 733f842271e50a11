#pragma once
// A small HTTP/1.1 server on one I/O thread (Boost.Asio, requests read by
// Boost.Beast). Every connection has deadlines, and caps per client address
// and in all answer the excess with 503 and Retry-After, so no client can
// hold the others out. Work that may block (the database) runs on a few
// worker threads, and a long answer is written piece by piece, each piece
// made only when the one before has gone out.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korva::lab {

struct HttpRequest {
    std::string method;
    std::string path;   // "/api/runs", without its query
    std::string query;  // "days=3&machine=saw-a", as sent
    // A query parameter, decoded; nullopt when it is absent.
    std::optional<std::string> param(std::string_view name) const;
};

struct HttpResponse {
    unsigned status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A body too long to hold at once: called again and again on a worker
    // thread, each time for the next piece, until it returns an empty one.
    std::function<std::string()> next;

    static HttpResponse text(unsigned status, std::string body);
};

// Text that many responses send as it is: written from where it lies, never copied.
using SharedText = std::shared_ptr<const std::string>;

// A response that stays open and sends what it is given (server-sent events).
class HttpStream {
  public:
    virtual ~HttpStream() = default;
    // Appends what is waiting to go out to `out` (nothing when nothing is);
    // false to end. Called on the I/O thread.
    virtual bool take(std::vector<SharedText>& out) = 0;
};
// The streams of one path, fed together. News is gathered for a part of the
// coalescing time, then `seal` makes it ready once, and the streams take it
// in turns, each within the coalescing time; one still writing takes it when
// its write is done.
struct StreamSource {
    std::function<std::unique_ptr<HttpStream>()> open;  // nullptr answers 503
    // On the I/O thread; true when there was news to make ready.
    std::function<bool()> seal;
};
using Handler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpLimits {
    std::chrono::milliseconds head{10'000};  // from the first byte to the end of the head
    std::chrono::milliseconds body{10'000};
    std::chrono::milliseconds idle{5'000};    // a kept-alive connection waiting for a request
    std::chrono::milliseconds write{30'000};  // one write that the client does not take
    std::chrono::milliseconds keepStreamAlive{10'000};  // a comment on a quiet stream
    // Changes this close together go to a stream in one write: far fewer
    // writes under a busy lab, for a delay well under what an eye sees.
    // A page's write costs the same however little it carries, so this sets
    // the cost of every open page (25 ms: 40 writes a second each).
    std::chrono::milliseconds coalesce{25};
    std::size_t maxConnections = 4096;
    std::size_t maxPerClient = 512;
    std::size_t maxBody = 64 * 1024;
    unsigned retryAfterSeconds = 5;
    // The names this server answers under besides IP literals; empty: any.
    std::vector<std::string> hosts;
    std::vector<std::pair<std::string, std::string>> headers;  // on every answer
};

struct HttpCounters {
    std::size_t open = 0;
    std::size_t refused = 0;  // answered 503 at a cap
    std::size_t timedOut = 0;
};

class HttpServer {
  public:
    explicit HttpServer(HttpLimits limits, std::size_t workers = 2);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Plain routes, by exact path. A `blocking` handler runs on a worker.
    void get(const std::string& path, Handler handler, bool blocking = false);
    // Paths under `prefix` ("/static/") with no route of their own.
    void getUnder(const std::string& prefix, Handler handler);
    // Returns what the source calls (from any thread, cheaply and often)
    // when news is waiting; the streams are fed within `coalesce`.
    std::function<void()> stream(const std::string& path, StreamSource source);
    // The names answered besides IP literals (before serve()).
    void setHosts(std::vector<std::string> names);

    // Binds with a backlog of SOMAXCONN; port 0 takes a free one. Returns the
    // port, or -1 with the system's reason in `why`.
    int bind(const std::string& address, int port, std::string& why);
    void serve();                   // runs the I/O thread until stop()
    void stop();                    // from any thread
    HttpCounters counters() const;  // an estimate from any thread

    struct Impl;  // the I/O thread's state, shared with its connections

  private:
    std::unique_ptr<Impl> impl_;
};

// The check against DNS rebinding: true when `host` (a Host header, with or
// without its port) is an IP literal or one of `names` (case ignored).
bool hostAllowed(std::string_view host, const std::vector<std::string>& names);

}  // namespace korva::lab
