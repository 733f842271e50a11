#pragma once
// The page, its files, the JSON and CSV views and the live stream, over HTTP.
#include <memory>
#include <string>
#include <vector>

#include "http_server.h"

namespace korva::lab {

class Lab;

struct WebOptions {
    HttpLimits limits;
    std::vector<std::string> allowHosts;  // names besides those it listens under
    std::size_t workers = 2;              // threads for the database's answers
};

class WebServer {
  public:
    explicit WebServer(Lab& lab, WebOptions options = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds; port 0 takes a free one. Returns the port, or -1 with the
    // system's reason in bindError().
    int bind(const std::string& address, int port);
    const std::string& bindError() const { return bindError_; }
    void serve();  // blocks until stop()
    void stop();   // from any thread; ends the live streams first

    // Another plain page or JSON view (before serve()); `blocking` when it
    // reads the database or anything slow.
    void get(const std::string& path, Handler handler, bool blocking = false) {
        http_.get(path, std::move(handler), blocking);
    }
    HttpCounters counters() const { return http_.counters(); }

  private:
    void routes();
    Lab& lab_;
    std::vector<std::string> allowHosts_;
    HttpServer http_;
    std::string bindError_;
};

// The names a server bound to `address` answers under: localhost, and the
// host's own name when it listens on every address.
std::vector<std::string> hostNamesFor(const std::string& address, const std::string& hostName);

}  // namespace korva::lab
