// korva-sim: a simulated saw controller on a pseudo-terminal.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "pty_server.h"
#include "saw_model.h"

#ifndef KORVA_VERSION
#define KORVA_VERSION "unknown"
#endif

namespace {

// Set by the signal handler and read by PtyServer::serve between polls; volatile makes each read
// go back to memory.
volatile bool stopRequested = false;

void onSignal(int) {
    stopRequested = true;
}

void usage(std::ostream& out) {
    out << "Usage: korva-sim [options]\n"
           "Serves a simulated saw motion controller on a pseudo-terminal.\n\n"
           "  --link PATH          make PATH a symlink to the terminal (removed on exit)\n"
           "  --time-scale X       run the axes X times faster than life (default 1)\n"
           "  --line-timing        bytes take 10 bit times at 9600 baud\n"
           "  --trace              print every frame received, one line each, with times\n"
           "  --silent             answer nothing at all\n"
           "  --wrong-handshake    echo the greeting with its last byte changed\n"
           "  --stray-bytes        put a 0 byte in front of every position report\n"
           "  --drop-every N       leave out every N-th position report\n"
           "  --split-reports      send each report's lead byte and count apart\n"
           "  --skip-values        count in steps of 16 while moving\n"
           "  --stall-after N      stop answering after N position reports\n"
           "  --hang-up-after S    close the line after S seconds\n"
           "  --greeting-delay MS  wait this long before echoing a greeting\n"
           "  --mute S D           from S seconds on, send no answer for D seconds\n"
           "                       (the saw still obeys every frame)\n"
           "  -h, --help           show this text\n"
           "  -v, --version        show the version\n\n"
           "Point the operator program at the terminal with a \"ports\" section in its\n"
           "Configuration.ini, for example:  [ports]  com1=/tmp/korva-saw\n";
}

// Accepts only text that strtod reads whole: "3" and "2.5" pass, while "3x" and an empty string
// fail.
bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    korva::sim::SawModel model;
    korva::sim::PtyOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Reads the number after the current option and steps past it. A missing or bad value ends
        // the program at once with status 2.
        auto value = [&](double& out) {
            if (i + 1 >= argc || !number(argv[i + 1], out)) {
                std::cerr << "korva-sim: " << arg << " needs a number\n";
                std::exit(2);
            }
            ++i;
        };
        double v = 0;
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else if (arg == "--version" || arg == "-v") {
            std::cout << "korva-sim " KORVA_VERSION "\n";
            return 0;
        } else if (arg == "--link") {
            if (i + 1 >= argc) {
                std::cerr << "korva-sim: --link needs a path\n";
                return 2;
            }
            // The path is only recorded here; PtyServer::open makes the link.
            options.link = argv[++i];
        } else if (arg == "--time-scale") {
            value(v);
            // Zero and negative scales are refused.
            if (v <= 0) {
                std::cerr << "korva-sim: --time-scale must be above 0\n";
                return 2;
            }
            model.setTimeScale(v);
        } else if (arg == "--line-timing") {
            options.lineTiming = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--silent") {
            model.faults.silent = true;
        } else if (arg == "--wrong-handshake") {
            model.faults.wrongHandshake = true;
        } else if (arg == "--stray-bytes") {
            model.faults.strayBytes = true;
        } else if (arg == "--drop-every") {
            value(v);
            // Fractions are cut off, so --drop-every 2.7 leaves out every second report.
            model.faults.dropEveryNthReport = static_cast<int>(v);
        } else if (arg == "--split-reports") {
            model.faults.splitReports = true;
        } else if (arg == "--skip-values") {
            model.faults.skipValues = true;
        } else if (arg == "--stall-after") {
            value(v);
            // Cut off to a whole count as well: 3.9 stalls after 3 reports.
            model.faults.stallAfterReports = static_cast<int>(v);
        } else if (arg == "--greeting-delay") {
            value(v);
            options.greetingDelayMs = v;
        } else if (arg == "--mute") {
            // Two numbers in a row: the start of the mute window, then its length, both in
            // seconds.
            value(options.muteFromSeconds);
            value(options.muteForSeconds);
        } else if (arg == "--hang-up-after") {
            value(v);
            options.hangUpAfterSeconds = v;
        } else {
            // Any other argument, including a stray value, is refused with the usage text on
            // stderr.
            std::cerr << "korva-sim: unknown option " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }

    // sa_flags is left zero, so there is no SA_RESTART. A signal breaks off the server's poll
    // early, and its loop sees the stop at once.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    korva::sim::PtyServer server(model, options);
    std::string error;
    // Nothing is served if the terminal or its link cannot be made. Status 1 keeps this apart from
    // a usage error's 2.
    if (!server.open(error)) {
        std::cerr << "korva-sim: " << error << "\n";
        return 1;
    }
    std::cout << "korva-sim listening on " << server.devicePath();
    if (!options.link.empty()) std::cout << " (" << options.link.string() << ")";
    // std::endl flushes, so whatever reads this output learns the device path before serving
    // begins.
    std::cout << std::endl;
    // Runs until a signal sets stopRequested or the --hang-up-after time passes.
    server.serve(stopRequested);
    std::cout << "korva-sim stopped" << std::endl;
    return 0;
}
