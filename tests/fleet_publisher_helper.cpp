// A stand-in for a running Korva in the tests: publishes one running status
// to the broker on 127.0.0.1:<port>, says "up" once the broker has it, then
// waits to be killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fleet/fleet_status.h"
#include "fleet/mqtt_publisher.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    korva::fleet::BrokerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = std::atoi(argv[1]);
    settings.machine = argv[2];
    settings.firstRetry = std::chrono::milliseconds(100);
    korva::fleet::MqttPublisher publisher(settings);
    korva::fleet::FleetStatus running{korva::fleet::MachineState::Running,
                                      korva::fleet::ControllerHealth::Answering,
                                      3,
                                      5,
                                      120,
                                      10,
                                      2.4,
                                      0.5};
    publisher.publishStatus(korva::fleet::statusJson(running, std::chrono::system_clock::now()));
    for (int i = 0; i < 500 && !publisher.connected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::puts(publisher.connected() ? "up" : "down");
    std::fflush(stdout);
    for (int i = 0; i < 600; ++i) ::pause();  // until the test kills it
    return 0;
}
