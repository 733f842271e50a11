#pragma once
// Real receivers on loopback for the alerts' tests: an HTTP/1.1 server on a
// plain socket that keeps
// every request and can go down and come back on its port, and Debian's
// aiosmtpd with STARTTLS and a login, started as a child process.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace korva::lab::testing {

struct Received {
    std::string path;
    std::string body;
    std::string contentType;
    std::string signature;
    std::string delivery;
};

class HookReceiver {
  public:
    HookReceiver();
    ~HookReceiver();
    bool up();  // the same port each time after the first
    void down();
    int port() const { return port_; }
    std::vector<Received> received() const;
    // The arrival time of each request, steady clock.
    std::vector<std::chrono::steady_clock::time_point> arrivals() const;

  private:
    void serve();
    void answer(int fd);
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

class SmtpServer {
  public:
    // Makes a certificate for 127.0.0.1 in `dir` and starts the server.
    SmtpServer(const std::filesystem::path& dir, const std::string& user,
               const std::string& password);
    ~SmtpServer();
    int port() const { return port_; }
    std::filesystem::path cafile() const { return dir_ / "smtp-cert.pem"; }
    std::vector<nlohmann::json> messages() const;

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
};

// HMAC-SHA256 as a receiver computes it, through OpenSSL's EVP_MAC.
std::string hmacHex(const std::string& key, const std::string& body);

}  // namespace korva::lab::testing
