#pragma once
// A saw's side of the broker for the tests: publish one message and wait for
// the broker to take it.
#include <string>
#include <utility>
#include <vector>

namespace korva::lab::testing {

bool publish(int port, const std::string& topic, const std::string& payload, bool retain = false,
             int qos = 1, const std::string& username = "", const std::string& password = "");

// Many messages at QoS 1 on one connection, as a busy saw would send them;
// true once the broker has taken every one.
bool publishMany(int port, const std::vector<std::pair<std::string, std::string>>& messages);

}  // namespace korva::lab::testing
