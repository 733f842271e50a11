// Reading what the saws publish, and the lab's state built from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <variant>

#include "lab_state.h"
#include "message.h"
#include "options.h"
#include "views.h"

namespace korva::lab {
namespace {

// Each case pairs a status payload with the refusal it must get, or with nullopt when it must be
// accepted. The checks show that a state must be one of a fixed set of lowercase words. A missing
// state, a wrong JSON type, a negative or fractional slice, or a non-object is Malformed. A
// payload that is valid apart from being padded to kMaxPayload spaces is refused only for its
// size.
TEST(LabMessage, StatusPayloadsAreAcceptedOrRefusedWithTheirReason) {
    struct Case {
        std::string payload;
        std::optional<Ignored> refused;
    };
    const Case cases[] = {
        {R"({"state":"running","controller":"answering","slice":2,"slices":5,"seconds_left":754,"x":10.5,"y":1.6,"z":-0.4,"time":"2024-05-01T12:00:00.250Z"})",
         std::nullopt},
        {R"({"state":"offline"})", std::nullopt},
        {R"({"state":"idle","controller":"not connected","x":0,"y":0,"z":0})", std::nullopt},
        {R"({"state":"exploded"})", Ignored::UnknownState},
        {R"({"state":"idle","controller":"asleep"})", Ignored::UnknownState},
        {R"({"state":"RUNNING"})", Ignored::UnknownState},
        {R"({"controller":"answering"})", Ignored::Malformed},
        {R"({"state":5})", Ignored::Malformed},
        {R"({"state":"running","slice":-1})", Ignored::Malformed},
        {R"({"state":"running","slice":1.5})", Ignored::Malformed},
        {R"({"state":"running","x":"10"})", Ignored::Malformed},
        {R"(["state","idle"])", Ignored::Malformed},
        {R"({"state":"idle")", Ignored::Malformed},
        {"", Ignored::Malformed},
        {"{\"state\":\"idle\",\"time\":\"" + std::string(100, '9') + "\"}", Ignored::Malformed},
        {"{\"state\":\"idle\",\"pad\":\"" + std::string(kMaxPayload, ' ') + "\"}",
         Ignored::Oversize},
    };
    for (const auto& c : cases) {
        const auto parsed = parseStatus(c.payload);
        // The payload is cut to 120 characters so the padded oversize case does not flood a
        // failure message.
        SCOPED_TRACE(c.payload.substr(0, 120));
        if (c.refused) {
            ASSERT_TRUE(std::holds_alternative<Ignored>(parsed));
            EXPECT_EQ(std::get<Ignored>(parsed), *c.refused);
        } else {
            EXPECT_TRUE(std::holds_alternative<SawStatus>(parsed));
        }
    }
    // cases[0] is the payload that sets every field; std::get throws if it was refused, which
    // fails the test instead of reading a wrong alternative.
    const auto full = std::get<SawStatus>(parseStatus(cases[0].payload));
    EXPECT_EQ(full.state, "running");
    EXPECT_EQ(full.slice, 2);
    EXPECT_EQ(full.slices, 5);
    EXPECT_EQ(full.secondsLeft, 754);
    // Exact equality holds because the expected -0.4 and the parsed one come from the same decimal
    // text.
    EXPECT_EQ(full.z, -0.4);
    EXPECT_EQ(full.time, "2024-05-01T12:00:00.250Z");
}

// A journal record with every field set. z_cutting_speed is its only null, which the speeds check
// and the empty CSV column below both rely on.
constexpr const char* kRun =
    R"({"started":"2025-03-14T09:12:05+01:00","ended":"2025-03-14T09:40:00+01:00","outcome":"stopped","shape":"block","length":20,"width":50,"cut_width":0.8,"kerf":0.2,"lift_height":1,"cut_depth":0.5,"x_moving_speed":20,"x_cutting_speed":10,"y_moving_speed":10,"y_cutting_speed":10,"z_moving_speed":20,"z_cutting_speed":null,"slices_planned":5,"slices_done":3,"port":"/dev/ttyUSB0"})";

TEST(LabMessage, RunCarriesTheJournalFieldsAndItsStartInUtc) {
    const auto run = std::get<RunRecord>(parseRun(kRun));
    EXPECT_EQ(run.outcome, "stopped");
    EXPECT_EQ(run.cutWidth, 0.8);
    EXPECT_EQ(run.speeds[1], 10);
    // The one null speed in kRun must come through as an empty optional, not as zero.
    EXPECT_FALSE(run.speeds[5].has_value());
    EXPECT_EQ(run.slicesPlanned, 5);
    EXPECT_EQ(run.slicesDone, 3);
    EXPECT_EQ(run.startedUtc, 1741939925);  // 08:12:05 UTC
    // Both times carry the same +01:00 offset, so it cancels: 09:12:05 to 09:40:00 is 27 min 55 s,
    // that is 1675 s.
    EXPECT_EQ(run.endedUtc - run.startedUtc, 27 * 60 + 55);

    // Each case below changes one key in a fresh copy of this valid record, so that field alone is
    // what makes the run refused.
    nlohmann::json bad = nlohmann::json::parse(kRun);
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, nlohmann::json>>{{"outcome", "won"},
                                                             {"started", "yesterday"},
                                                             {"ended", nullptr},
                                                             {"slices_done", "3"},
                                                             {"kerf", "wide"}}) {
        auto copy = bad;
        copy[key] = value;
        SCOPED_TRACE(key);
        // An unknown outcome word, an unreadable start, a null end, a count sent as a string and a
        // non-numeric kerf all count as Malformed, not as a partial record.
        ASSERT_TRUE(std::holds_alternative<Ignored>(parseRun(copy.dump())));
        EXPECT_EQ(std::get<Ignored>(parseRun(copy.dump())), Ignored::Malformed);
    }
}

TEST(LabMessage, IsoTimesAndTopics) {
    EXPECT_EQ(isoSeconds("1970-01-01T00:00:00Z"), 0);
    // The .250 fraction is dropped: this gives the same whole second as the next two lines.
    EXPECT_EQ(isoSeconds("2024-05-01T12:00:00.250Z"), 1714564800);
    // 14:00 at +02:00 and 07:00 at -05:00 both fall at 12:00 UTC, so all three give one value.
    EXPECT_EQ(isoSeconds("2024-05-01T14:00:00+02:00"), 1714564800);
    EXPECT_EQ(isoSeconds("2024-05-01T07:00:00-05:00"), 1714564800);
    // Refused forms: a date alone, month 13, no zone at all, a one-digit offset, and a dot with no
    // fraction digits.
    for (const char* bad :
         {"2024-05-01", "2024-13-01T00:00:00Z", "2024-05-01T12:00:00", "2024-05-01T12:00:00+2",
          "2024-05-01T12:00:00.Z", "garbage here!!!!!!!"})
        EXPECT_FALSE(isoSeconds(bad).has_value()) << bad;

    // A topic is korva/<machine>/<kind>, with kind status or runs.
    EXPECT_EQ(parseTopic("korva/saw-west/status")->machine, "saw-west");
    EXPECT_EQ(parseTopic("korva/saw-west/runs")->kind, TopicKind::Runs);
    // A wrong kind, an empty name, another prefix, an extra level and a control byte in the name
    // are all refused.
    for (const char* bad : {"korva/saw/other", "korva//status", "other/saw/status",
                            "korva/a/b/status", "korva/saw\x01/status"})
        EXPECT_FALSE(parseTopic(bad).has_value()) << bad;
    // A name one character over kMaxMachineName is refused.
    EXPECT_FALSE(parseTopic("korva/" + std::string(kMaxMachineName + 1, 'a') + "/status"));
}

TEST(LabState, OfflineWillKeepsTheLastKnownPlaceAndDropsTheRunsProgress) {
    LabState lab;
    ASSERT_TRUE(lab.apply(
        "korva/b/status",
        R"({"state":"running","controller":"silent","slice":2,"slices":5,"seconds_left":60,"x":1.5,"y":2,"z":3})",
        1000));
    // The offline payload carries only its state. The saw keeps controller and position from the
    // status at 1000, but its slice, slice count and time left are cleared.
    const auto update = lab.apply("korva/b/status", R"({"state":"offline"})", 2000);
    ASSERT_TRUE(update && update->saw);
    const Saw& saw = *update->saw;
    EXPECT_EQ(saw.status.state, "offline");
    EXPECT_EQ(saw.status.controller, "silent");
    EXPECT_EQ(saw.status.x, 1.5);
    EXPECT_FALSE(saw.status.slice || saw.status.slices || saw.status.secondsLeft);
    // The heard time follows the newest message, the offline one at 2000.
    EXPECT_EQ(saw.heardMs, 2000);

    lab.apply("korva/a/status", R"({"state":"idle"})", 3000);
    // b was heard first, but saws() lists them by name.
    const auto saws = lab.saws();
    ASSERT_EQ(saws.size(), 2u);
    EXPECT_EQ(saws[0].machine, "a");  // sorted by name
    EXPECT_EQ(saws[1].machine, "b");
}

TEST(LabState, NamesThatOnlySentRunsGiveTheirPlaceBackAndRealSawsAlwaysFindOne) {
    const std::string run =
        R"({"started":"2025-03-14T09:00:00Z","ended":"2025-03-14T09:10:00Z","outcome":"finished"})";
    const std::string idle = R"({"state":"idle"})";
    LabState lab(3, 1000);  // three places; a silent run-only name is forgotten after 1 s
    EXPECT_TRUE(lab.apply("korva/junk-1/runs", run, 0));
    EXPECT_TRUE(lab.apply("korva/junk-2/runs", run, 0));
    EXPECT_TRUE(lab.apply("korva/saw-a/status", idle, 0));
    // At 10 ms the two run-only names were heard 10 ms ago, far under the 1000 ms limit. A new
    // run-only name therefore finds no place.
    EXPECT_FALSE(lab.apply("korva/junk-3/runs", run, 10));  // full, and nobody silent for long
    // A real saw takes the place of the longest silent run-only name.
    EXPECT_TRUE(lab.apply("korva/junk-2/runs", run, 20));
    EXPECT_TRUE(lab.apply("korva/saw-b/status", idle, 30));
    EXPECT_EQ(lab.machines(), 3u);
    // junk-1 is now a new name again, and the table is full of names heard within the last second.
    EXPECT_FALSE(lab.apply("korva/junk-1/runs", run, 40));  // it was the one let go
    // After the time without a word, a run-only name leaves for another.
    EXPECT_TRUE(lab.apply("korva/junk-3/runs", run, 2000));
    // Saws with a valid status are never let go: three of them fill it.
    LabState saws(2, 1000);
    EXPECT_TRUE(saws.apply("korva/a/status", idle, 0));
    EXPECT_TRUE(saws.apply("korva/b/status", idle, 0));
    // Even after a million ms of silence, a and b keep their places because they sent a valid
    // status.
    EXPECT_FALSE(saws.apply("korva/c/status", idle, 1'000'000));
    EXPECT_EQ(saws.counters().of(Ignored::TooManyMachines), 1u);
}

TEST(LabState, BadMessagesAndMachinesBeyondTheLimitAreCountedAndChangeNothing) {
    // Only the place count is given here; the forgetting time is left at its default.
    LabState lab(3);
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(lab.apply(std::string("korva/") + name + "/status", R"({"state":"idle"})", 1));
    const struct {
        std::string topic, payload;
        Ignored reason;
    } bad[] = {
        {"korva/d/status", R"({"state":"idle"})", Ignored::TooManyMachines},
        {"korva/d/runs", kRun, Ignored::TooManyMachines},
        {"korva/a/status", R"({"state":"dancing"})", Ignored::UnknownState},
        {"korva/a/status", "not json", Ignored::Malformed},
        {"korva/a/runs", R"({"started":"x"})", Ignored::Malformed},
        {"korva/a/status", std::string(kMaxPayload + 1, '{'), Ignored::Oversize},
        {"korva/a/whatever", "{}", Ignored::BadTopic},
    };
    // Every message in the table must be refused, at time 2.
    for (const auto& m : bad) EXPECT_FALSE(lab.apply(m.topic, m.payload, 2)) << m.topic;
    const Counters& counters = lab.counters();
    // The received count includes refused messages: 3 accepted plus 7 refused makes 10.
    EXPECT_EQ(counters.received, 3u + std::size(bad));
    EXPECT_EQ(counters.of(Ignored::TooManyMachines), 2u);
    EXPECT_EQ(counters.of(Ignored::UnknownState), 1u);
    // The two Malformed ones are the "not json" status and the run whose start is "x".
    EXPECT_EQ(counters.of(Ignored::Malformed), 2u);
    EXPECT_EQ(counters.of(Ignored::Oversize), 1u);
    EXPECT_EQ(counters.of(Ignored::BadTopic), 1u);
    EXPECT_EQ(lab.machines(), 3u);
    // The refused "dancing" status left a's state as it was.
    for (const auto& saw : lab.saws()) EXPECT_EQ(saw.status.state, "idle");
    // A known machine is still heard once the limit is reached.
    EXPECT_TRUE(lab.apply("korva/c/runs", kRun, 3));
}

TEST(LabViews, CsvRowHasTheMachineThenTheJournalColumns) {
    const auto run = std::get<RunRecord>(parseRun(kRun));
    // rfind with position 0 only matches at the start, so this checks the header's prefix.
    EXPECT_EQ(runsCsvHeader().rfind("Machine,Start,End,Outcome,Shape,Length (mm),", 0), 0u);
    // A field holding a quote or a comma is wrapped in quotes with inner quotes doubled. Start and
    // end keep their +01:00 text, the null speed becomes an empty field, and the row ends in CRLF.
    EXPECT_EQ(runsCsvLine("saw \"west\", bay 2", run),
              "\"saw \"\"west\"\", bay 2\",2025-03-14T09:12:05+01:00,2025-03-14T09:40:00+01:00,"
              "stopped,block,20,50,0.8,0.2,1,0.5,20,10,20,10,10,,5,3,/dev/ttyUSB0\r\n");
    // A name with markup is data, and stays exactly that in the JSON.
    Saw saw;
    saw.machine = "<img src=x onerror=alert(1)>";
    saw.heardMs = 5;
    saw.status.state = "idle";
    // The markup name comes back from sawJson unchanged, as a plain string value.
    EXPECT_EQ(sawJson(saw, 5)["machine"], "<img src=x onerror=alert(1)>");
    // nlohmann's default dump throws on invalid UTF-8; this dump must not.
    EXPECT_NO_THROW(dump(nlohmann::json("\xff\xfe bad utf-8")));
}

// sawText builds a saw's JSON text directly; each case checks that it equals dump(sawJson) byte
// for byte.
TEST(LabViews, ASawsTextIsItsJsonToTheByte) {
    Saw full;
    full.machine = "saw-07";
    full.status = {"running", "answering", 3, 10, 754, 10.5, 1.0, -0.4, "2024-05-01T12:00:00.250Z"};
    full.heardMs = 1'714'564'800'250;
    full.lastHeardMs = 1'714'564'800'000;
    full.clockOff = true;
    full.stateSinceMs = 1'714'564'000'000;
    full.lastRun = LastRun{"line lost", 1'714'000'000'000};
    const Attention running{AttentionLevel::AtRest, "running", "running slice 3 of 10", 17};

    Saw bare;  // nothing known but its name and state: nulls everywhere
    bare.machine = "saw-a";
    bare.status.state = "idle";

    struct Case {
        const char* what;
        std::function<void(Saw&, Attention&)> change;
    };
    // Each case changes a copy of full and its attention, so the cases stay independent.
    const Case cases[] = {
        {"every field", [](Saw&, Attention&) {}},
        {"text to escape",
         [](Saw& s, Attention& a) {
             // Quote, backslash, tab, line breaks, control bytes, DEL and slash each need the same
             // escaping, or the same lack of it, in both paths.
             s.machine = "a \"quoted\" \\ name\twith\nbreaks\r\b\f\x01\x1f\x7f/";
             a.reason = "<b>&</b>";
         }},
        {"text beyond ASCII, and broken",
         [](Saw& s, Attention& a) {
             s.machine = "Säge 7 – west";
             // These bytes are not valid UTF-8, and both paths must treat them the same way.
             s.status.time = "\xff\xfe bad \xc3";
             a.reason = "paused 12 min ⏸";
         }},
        {"numbers of every size",
         [](Saw& s, Attention& a) {
             s.status.x = 0.1;
             // Negative zero, a value printed in exponent form, and a negative seconds left test
             // how numbers are written.
             s.status.y = -0.0;
             s.status.z = 1e21;
             s.status.secondsLeft = -1;
             // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the text must
             // write the integer itself.
             s.status.slices = 9'007'199'254'740'993LL;
             s.heardMs = 0;
             a.sinceMs = -5;
         }},
        {"small and whole fractions",
         [](Saw& s, Attention&) {
             // A tiny fraction, a long fraction and a whole value stored as a double must all be
             // written as dump writes them.
             s.status.x = 1e-7;
             s.status.y = 123456789.125;
             s.status.z = 100.0;
         }},
        {"no controller, no run, times unknown",
         [](Saw& s, Attention&) {
             // An empty controller, no last run and zero times must take the same shape in both
             // paths.
             s.status.controller.clear();
             s.lastRun.reset();
             s.lastHeardMs = 0;
             s.stateSinceMs = 0;
             s.clockOff = false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Saw saw = full;
        Attention attention = running;
        c.change(saw, attention);
        EXPECT_EQ(sawText(saw, attention), dump(sawJson(saw, attention)));
    }
    const Attention none{};
    EXPECT_EQ(sawText(bare, none), dump(sawJson(bare, none)));
    // The text must also parse back to the same JSON value, not merely match as a string.
    EXPECT_EQ(nlohmann::json::parse(sawText(full, running)), sawJson(full, running));
}

// An environment in which every lookup comes back empty.
std::string noEnvironment(const char*) {
    return "";
}
// Only HOME is set, so the default data folder is built under it.
std::string homeOnly(const char* name) {
    return std::string(name) == "HOME" ? "/home/lab" : "";
}

TEST(LabOptions, LimitsHistoryAndHostsAndAMissingCaFileSaysSo) {
    const auto given = std::get<Options>(
        parseOptions({"--keep-days", "30", "--max-connections", "100", "--max-per-client", "10",
                      "--allow-host", "lab.example", "--allow-host", "saws", "--repair"},
                     homeOnly));
    EXPECT_EQ(given.keepDays, 30);
    EXPECT_EQ(given.maxConnections, 100u);
    EXPECT_EQ(given.maxPerClient, 10u);
    EXPECT_EQ(given.allowHosts, (std::vector<std::string>{"lab.example", "saws"}));
    EXPECT_TRUE(given.repair);
    // With no --keep-days the default is 1096 days.
    EXPECT_EQ(std::get<Options>(parseOptions({}, homeOnly)).keepDays, 1096);
    // A zero day count, a non-numeric count and a flag with no value are each refused.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--keep-days", "0"}, {"--max-connections", "x"}, {"--max-per-client"}})
        EXPECT_TRUE(std::holds_alternative<BadOptions>(parseOptions(args, homeOnly))) << args[0];
    const auto missing = parseOptions({"--tls", "--cafile", "/nonexistent/ca.pem"}, homeOnly);
    ASSERT_TRUE(std::holds_alternative<BadOptions>(missing));
    // A missing CA file is refused with a message naming the flag, the path and what the file
    // should be.
    EXPECT_EQ(std::get<BadOptions>(missing).message,
              "--cafile /nonexistent/ca.pem: no such file (the broker's CA certificate, PEM)");
}

TEST(LabOptions, HostsPortsAndDefaults) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        int port;
    };
    // A bracketed IPv6 address may carry a port. A bare ::1 is refused, and so are port 0, a port
    // over 65535, trailing letters and an empty host.
    for (const auto& c : std::vector<Case>{{"broker.lab", true, "broker.lab", 1883},
                                           {"broker.lab:8883", true, "broker.lab", 8883},
                                           {"[::1]:1884", true, "::1", 1884},
                                           {"[::1]", true, "::1", 1883},
                                           {"::1", false, "", 0},
                                           {"host:0", false, "", 0},
                                           {"host:70000", false, "", 0},
                                           {"host:12x", false, "", 0},
                                           {":1883", false, "", 0}}) {
        std::string host;
        // The port starts at 1883, which is what the cases without a port expect afterwards.
        int port = 1883;
        SCOPED_TRACE(c.text);
        ASSERT_EQ(splitHostPort(c.text, host, port, false), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    const auto parsed = parseOptions({}, homeOnly);
    const auto& options = std::get<Options>(parsed);
    EXPECT_EQ(options.broker.host, "localhost");
    EXPECT_EQ(options.broker.port, 1883);
    EXPECT_EQ(options.listenAddress, "127.0.0.1");
    EXPECT_EQ(options.listenPort, 8088);
    // The data folder is derived from homeOnly's HOME.
    EXPECT_EQ(options.data, "/home/lab/.local/state/korva-lab");

    // --data is given, so noEnvironment needs no HOME.
    const auto given =
        std::get<Options>(parseOptions({"--broker", "b:1999", "--listen", "0.0.0.0:9000", "--data",
                                        "/d", "--tls", "--username", "u", "--client-id", "lab-1"},
                                       noEnvironment));
    EXPECT_EQ(given.broker.port, 1999);
    EXPECT_EQ(given.listenAddress, "0.0.0.0");
    EXPECT_EQ(given.listenPort, 9000);
    EXPECT_TRUE(given.broker.tls);
    EXPECT_EQ(given.broker.clientId, "lab-1");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--broker"}, {"--listen", "8088"}, {"--frobnicate"}, {}})
        EXPECT_TRUE(std::holds_alternative<BadOptions>(parseOptions(args, noEnvironment)));
    // --version returns text to show instead of options.
    EXPECT_TRUE(std::holds_alternative<ShowText>(parseOptions({"--version"}, noEnvironment)));
}

TEST(LabOptions, SessionNameFollowsTheDataFolderAndThePasswordFileMustBePrivate) {
    // A trailing slash on the data folder does not change the session name.
    EXPECT_EQ(clientIdFor("/var/lib/korva-lab", "h"), clientIdFor("/var/lib/korva-lab/", "h"));
    EXPECT_NE(clientIdFor("/var/lib/korva-lab", "h"), clientIdFor("/srv/other", "h"));
    EXPECT_NE(clientIdFor("/var/lib/korva-lab", "h"), clientIdFor("/var/lib/korva-lab", "g"));
    EXPECT_LE(clientIdFor("/var/lib/korva-lab", "h").size(), 23u);  // MQTT 3.1.1's plain limit

    // The pid in the folder name keeps concurrent test processes apart.
    const auto dir =
        std::filesystem::temp_directory_path() / ("korva-lab-pw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "password";
    // The file holds CRLF and a second line; only the first line, without its CR, becomes the
    // password.
    std::ofstream(file) << "s3cret\r\nsecond line\n";
    ::chmod(file.c_str(), 0644);
    const auto open =
        parseOptions({"--data", "/d", "--password-file", file.string()}, noEnvironment);
    ASSERT_TRUE(std::holds_alternative<BadOptions>(open));
    // The refusal message names the chmod 600 that would allow the file.
    EXPECT_NE(std::get<BadOptions>(open).message.find("chmod 600"), std::string::npos);
    ::chmod(file.c_str(), 0600);
    const auto ok = parseOptions({"--data", "/d", "--password-file", file.string()}, noEnvironment);
    ASSERT_TRUE(std::holds_alternative<Options>(ok));
    EXPECT_EQ(std::get<Options>(ok).broker.password, "s3cret");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korva::lab
