#pragma once
// The page, its files, the JSON and CSV views and the live stream, over HTTP.
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace korva::lab {

class Lab;

class WebServer {
  public:
    explicit WebServer(Lab& lab);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds; port 0 takes a free one. Returns the port, or -1.
    int bind(const std::string& address, int port);
    void serve();  // blocks until stop()
    void stop();   // from any thread; ends the live streams first

  private:
    void routes();
    Lab& lab_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace korva::lab
