#pragma once
// The browser's side for the tests: one HTTP request on loopback, read whole.
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace korva::lab::testing {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // de-chunked
    std::string header(const std::string& lowerName) const {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// nullopt when there was no whole answer within `limit`.
std::optional<HttpReply> httpGet(int port, const std::string& target,
                                 const std::string& host = "127.0.0.1",
                                 std::chrono::milliseconds limit = std::chrono::seconds(15));

// A plain socket to 127.0.0.1:port (-1 when the connection failed), with a
// receive limit; the caller closes it.
int connectLoopback(int port, std::chrono::milliseconds receiveLimit = std::chrono::seconds(15));

}  // namespace korva::lab::testing
