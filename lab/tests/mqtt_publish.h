#pragma once
// A saw's side of the broker for the tests: publish one message and wait for
// the broker to take it.
#include <string>

namespace korva::lab::testing {

bool publish(int port, const std::string& topic, const std::string& payload, bool retain = false,
             int qos = 1, const std::string& username = "", const std::string& password = "");

}  // namespace korva::lab::testing
