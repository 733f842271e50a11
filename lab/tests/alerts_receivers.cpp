#include "alerts_receivers.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#ifndef KORVA_ALERTS_TEST_DIR
#define KORVA_ALERTS_TEST_DIR "."
#endif

namespace korva::lab::testing {

HookReceiver::HookReceiver() = default;

HookReceiver::~HookReceiver() {
    down();
}

bool HookReceiver::up() {
    server_ = std::make_unique<httplib::Server>();
    server_->Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        received_.push_back(Received{request.path, request.body,
                                     request.get_header_value("Content-Type"),
                                     request.get_header_value("X-Korva-Signature"),
                                     request.get_header_value("X-Korva-Delivery")});
        arrivals_.push_back(std::chrono::steady_clock::now());
        response.status = 204;
    });
    if (port_ == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
    } else if (!server_->bind_to_port("127.0.0.1", port_)) {
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void HookReceiver::down() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

std::vector<Received> HookReceiver::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::chrono::steady_clock::time_point> HookReceiver::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

SmtpServer::SmtpServer(const std::filesystem::path& dir, const std::string& user,
                       const std::string& password)
    : dir_(dir) {
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (dir / "smtp-key.pem").string() + "' -out '" + cafile().string() + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0)
        throw std::runtime_error("openssl could not make a certificate");
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        const std::string script = KORVA_ALERTS_TEST_DIR "/alerts_smtp_server.py";
        const std::string key = (dir / "smtp-key.pem").string();
        const std::string cert = cafile().string();
        const std::string file = (dir / "mail.jsonl").string();
        ::execl("/usr/bin/python3", "python3", script.c_str(), cert.c_str(), key.c_str(),
                file.c_str(), user.c_str(), password.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdinFd_ = in[1];
    FILE* ready = ::fdopen(out[0], "r");
    if (!ready || std::fscanf(ready, "%d", &port_) != 1) port_ = 0;
    if (ready) std::fclose(ready);
    if (port_ <= 0) throw std::runtime_error("aiosmtpd did not start (python3-aiosmtpd missing?)");
}

SmtpServer::~SmtpServer() {
    if (stdinFd_ >= 0) ::close(stdinFd_);  // the server's end
    if (pid_ > 0) {
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            ::usleep(20000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::vector<nlohmann::json> SmtpServer::messages() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "mail.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        auto message = nlohmann::json::parse(line, nullptr, false);
        if (!message.is_discarded()) out.push_back(std::move(message));
    }
    return out;
}

std::string hmacHex(const std::string& key, const std::string& body) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    unsigned char out[64];
    std::size_t length = 0;
    EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
    EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    EVP_MAC_final(context, out, &length, sizeof out);
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    std::string hex;
    char two[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", out[i]);
        hex += two;
    }
    return hex;
}

}  // namespace korva::lab::testing
