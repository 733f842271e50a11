/*
 * HookReceiver serves HTTP on loopback. up() binds a socket and starts a thread whose serve() loop
 * accepts one connection at a time. answer() reads one request, stores its path, body, three
 * headers and arrival time under mutex_, and replies 204. The port the kernel picks the first time
 * is kept, so up() and down() can alternate on the same port. SmtpServer makes a self-signed
 * certificate with the openssl command, runs a Python script as a child and reads that child's
 * port from its first output. hmacHex returns a lowercase hex HMAC-SHA256.
 */
#include "alerts_receivers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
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
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));  // 0 the first time
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, SOMAXCONN) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port the kernel chose for port 0, say 40123, is read back here; port() reports it and
    // each later up() binds it again.
    port_ = ntohs(address.sin_port);
    // down() left stop_ true, and clearing it before the thread starts keeps serve() from leaving
    // its loop at once.
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void HookReceiver::down() {
    if (listenFd_ < 0) return;
    // serve() sees the flag within one 20 ms poll, or once the answer in progress ends, which may
    // take up to its 5 s receive limit.
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
}

void HookReceiver::serve() {
    while (!stop_) {
        pollfd wait{listenFd_, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        ::close(fd);
    }
}

// One request per connection, its head and a Content-Length body.
void HookReceiver::answer(int fd) {
    // A client that stalls for 5 s makes recv() fail, and its request is dropped with no record
    // and no reply.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    std::map<std::string, std::string> headers;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd == std::string::npos) continue;
            std::istringstream head(data.substr(0, headEnd));
            std::string line;
            std::getline(head, line);
            // The path lies between the first and last spaces of the request line: "POST /hook
            // HTTP/1.1\r" gives "/hook".
            headers[":path"] =
                line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
            while (std::getline(head, line)) {
                const auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string name = line.substr(0, colon);
                for (auto& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                // getline splits on \n only, so the \r at the end of each header line is removed
                // here, along with the leading spaces.
                value.erase(0, value.find_first_not_of(' '));
                if (!value.empty() && value.back() == '\r') value.pop_back();
                headers[name] = value;
            }
            wanted = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
        }
        // The request is whole once the data cover the head, its 4-byte blank line and the body: a
        // 120-byte head with Content-Length 50 needs 174 bytes.
        if (data.size() >= headEnd + 4 + wanted) break;
    }
    {
        std::lock_guard lock(mutex_);
        // Headers that did not arrive are stored as empty strings. Both vectors grow under one
        // lock, so the nth arrival time belongs to the nth record.
        received_.push_back(Received{headers[":path"], data.substr(headEnd + 4, wanted),
                                     headers["content-type"], headers["x-korva-signature"],
                                     headers["x-korva-delivery"]});
        arrivals_.push_back(std::chrono::steady_clock::now());
    }
    // sizeof reply - 1 leaves out the NUL. MSG_NOSIGNAL makes a send to a client that has hung up
    // fail instead of raising SIGPIPE.
    static constexpr char reply[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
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
    // The first integer the child prints is its port. If the child ends first, as when exec fails,
    // fscanf meets end of file and port_ becomes 0.
    if (!ready || std::fscanf(ready, "%d", &port_) != 1) port_ = 0;
    if (ready) std::fclose(ready);
    if (port_ <= 0) throw std::runtime_error("aiosmtpd did not start (python3-aiosmtpd missing?)");
}

SmtpServer::~SmtpServer() {
    if (stdinFd_ >= 0) ::close(stdinFd_);  // the server's end
    if (pid_ > 0) {
        // Waits up to 100 times 20 ms, about 2 s, for the child to exit after its stdin is closed,
        // then kills it.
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
        // Parsing without exceptions marks a malformed or partly written line as discarded, and
        // such lines are skipped.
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
        // Each byte gives two lowercase hex digits, so 0x0a becomes "0a".
        std::snprintf(two, sizeof two, "%02x", out[i]);
        hex += two;
    }
    return hex;
}

}  // namespace korva::lab::testing
