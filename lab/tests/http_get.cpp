/*
 * httpGet makes one GET on loopback. connectLoopback opens a socket with send and receive
 * timeouts, and Boost.Asio takes over the descriptor. Beast then writes the request with
 * Connection: close and reads the whole response, with header names lowercased. Any failure along
 * the way gives nullopt.
 */
#include "http_get.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>

namespace korva::lab::testing {

namespace http = boost::beast::http;

int connectLoopback(int port, std::chrono::milliseconds receiveLimit) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{};
    // The limit is split into seconds and microseconds: 1500 ms gives 1 s and 500000 µs.
    limit.tv_sec = static_cast<time_t>(receiveLimit.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((receiveLimit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<HttpReply> httpGet(int port, const std::string& target, const std::string& host,
                                 std::chrono::milliseconds limit) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    const int fd = connectLoopback(port, limit);
    if (fd < 0) return std::nullopt;
    boost::system::error_code ec;
    // On success the Asio socket owns the descriptor and will close it; on failure it is closed
    // here.
    socket.assign(boost::asio::ip::tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return std::nullopt;
    }
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, host);
    request.set(http::field::connection, "close");
    http::write(socket, request, ec);
    if (ec) return std::nullopt;
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A 1 GiB body limit, above Beast's default, so large bodies are read whole instead of
    // failing.
    parser.body_limit(1024 * 1024 * 1024);
    // Blocking reads fail once the socket's receive timeout passes, so a silent server gives
    // nullopt instead of a hang.
    http::read(socket, buffer, parser, ec);
    if (ec) return std::nullopt;
    const auto& message = parser.get();
    HttpReply reply;
    reply.status = static_cast<int>(message.result_int());
    for (const auto& field : message) {
        std::string name(field.name_string().data(), field.name_string().size());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A repeated header name keeps its last value.
        reply.headers[name] = std::string(field.value().data(), field.value().size());
    }
    reply.body = message.body();
    return reply;
}

}  // namespace korva::lab::testing
