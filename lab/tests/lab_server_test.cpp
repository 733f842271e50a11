// korva-lab's web server on loopback as a lab's IT person tries it: the
// history's answers, the names it answers to, and every kind of client that
// could lock the others out (too many, too slow, all at once, thousands of
// open pages, many long reads). No broker: the lab is fed directly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "event_hub.h"
#include "http_get.h"
#include "lab.h"
#include "run_store.h"
#include "web_server.h"

namespace korva::lab {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testing::connectLoopback;
using testing::httpGet;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // several times slower and larger: fewer clients
#else
constexpr bool kSanitized = false;
#endif
// The bounds a lab sees from its release build. An instrumented build runs
// every request several times slower, so it checks the same behaviour
// against bounds five times as wide.
constexpr int kSlowdown = kSanitized ? 5 : 1;
constexpr auto kPageBound = 200ms * kSlowdown;
constexpr auto kStormBound = 1000ms * kSlowdown;

long peakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string iso(long long utc) {
    const std::time_t at = utc;
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string runMessage(long long startUtc, long long seq, const std::string& shape = "block",
                       long long length = 60) {
    return json{{"started", iso(startUtc)},
                {"ended", iso(startUtc + length)},
                {"outcome", "finished"},
                {"shape", shape},
                {"slices_planned", 4},
                {"slices_done", 4},
                {"seq", seq}}
        .dump();
}

bool sendAll(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads until `text` has come or the connection ends; what was read is kept.
bool readUntil(int fd, std::string& seen, const std::string& text) {
    char chunk[65536];
    std::size_t from = 0;  // what was searched holds no match
    while (seen.find(text, from) == std::string::npos) {
        from = seen.size() < text.size() ? 0 : seen.size() - text.size() + 1;
        const auto got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        seen.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

class LabHttp : public ::testing::Test {
  protected:
    void start(WebOptions options = {}) {
        char pattern[] = "/tmp/korva-lab-http-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        store_ = std::make_unique<RunStore>(dir_ / "runs.sqlite");
        lab_ = std::make_unique<Lab>(*store_, hub_);
        web_ = std::make_unique<WebServer>(*lab_, std::move(options));
        port_ = web_->bind("127.0.0.1", 0);
        ASSERT_GT(port_, 0);
        serving_ = std::thread([this] { web_->serve(); });
    }
    void TearDown() override {
        if (web_) web_->stop();
        if (serving_.joinable()) serving_.join();
        web_.reset();
        lab_.reset();
        store_.reset();
        std::filesystem::remove_all(dir_);
    }
    // A page's live stream, with its snapshot read.
    int openPage() {
        const int fd = connectLoopback(port_, 10s);
        if (fd < 0) return -1;
        std::string seen;
        if (!sendAll(fd, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") ||
            !readUntil(fd, seen, "event: snapshot")) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // The time to load the page and read the health, each from a new connection.
    Clock::duration pageAndHealth() {
        const auto begin = Clock::now();
        const auto page = httpGet(port_, "/");
        const auto health = httpGet(port_, "/api/health");
        EXPECT_TRUE(page && page->status == 200);
        EXPECT_TRUE(health && health->status == 200);
        return Clock::now() - begin;
    }

    std::filesystem::path dir_;
    EventHub hub_{5000, 256};
    std::unique_ptr<RunStore> store_;
    std::unique_ptr<Lab> lab_;
    std::unique_ptr<WebServer> web_;
    std::thread serving_;
    int port_ = 0;
};

TEST_F(LabHttp, RunsComeInPagesWithACursorTheGapsAndTheDatabasesSums) {
    start();
    const long long t0 = nowMs() / 1000 - 5 * 86400;
    for (long long seq = 1; seq <= 15; ++seq)
        if (seq < 12 || seq > 14)  // 12, 13 and 14 never arrive
            lab_->onMessage("korva/saw-07/runs", runMessage(t0 + seq * 600, seq), 1);
    lab_->onMessage("korva/saw-08/runs", runMessage(t0, 1, "=HYPERLINK(\"http://x\")"), 1);
    lab_->onMessage("korva/@SUM(1)/runs", runMessage(t0, 1, "+1"), 1);
    lab_->onMessage("korva/saw-09/runs", runMessage(t0, 1, "block", -5),
                    1);  // ends before it starts
    ASSERT_EQ(store_->count(), 14);

    // A walk in pages of 5 meets every run once, newest first, then stops.
    std::vector<long long> seqs;
    std::string cursor;
    int pages = 0;
    for (;; ++pages) {
        const auto reply = httpGet(port_, "/api/runs?machine=saw-07&limit=5" +
                                              (cursor.empty() ? "" : "&cursor=" + cursor));
        ASSERT_TRUE(reply && reply->status == 200);
        const auto page = json::parse(reply->body);
        for (const auto& run : page["runs"]) seqs.push_back(run["seq"]);
        EXPECT_EQ(page["gaps"],
                  json::parse(R"([{"machine":"saw-07","missing":3,"first":12,"last":14}])"));
        if (page["next"].is_null()) break;
        cursor = page["next"];
    }
    EXPECT_EQ(pages, 2);  // 5 + 5 + 2: no empty page at the end
    EXPECT_EQ(seqs, (std::vector<long long>{15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

    const auto all = json::parse(httpGet(port_, "/api/runs?from=0")->body);
    EXPECT_EQ(all["runs"].size(), 14u);
    EXPECT_EQ(all["runs"][0]["machine"], "saw-07");
    EXPECT_TRUE(all["next"].is_null());
    for (const char* bad : {"/api/runs?limit=0", "/api/runs?cursor=abc", "/api/runs?from=yesterday",
                            "/api/summary?tz=2000"})
        EXPECT_EQ(httpGet(port_, bad)->status, 400) << bad;

    const auto summary =
        json::parse(httpGet(port_, "/api/summary?from=" + std::to_string(t0) +
                                       "&to=" + std::to_string(t0 + 86400) + "&tz=60")
                        ->body);
    EXPECT_EQ(summary["totals"]["runs"], 14);
    EXPECT_EQ(summary["totals"]["slices"], 56);
    EXPECT_EQ(summary["totals"]["cutting_s"], 14 * 60);
    ASSERT_EQ(summary["saws"].size(), 3u);
    EXPECT_EQ(summary["saws"][2]["machine"], "saw-08");
    EXPECT_EQ(summary["saws"][1]["finished"], 12);
    EXPECT_EQ(summary["gaps"][0]["missing"], 3);
    std::size_t perDay = 0;
    for (const auto& day : summary["days"]) perDay += day["runs"].get<std::size_t>();
    EXPECT_EQ(perDay, 14u);

    const auto health = json::parse(httpGet(port_, "/api/health")->body);
    EXPECT_EQ(health["gaps"][0]["machine"], "saw-07");
    EXPECT_EQ(health["ignored"]["malformed"], 1);

    // Text from the broker never becomes a formula in a spreadsheet.
    const auto csv = httpGet(port_, "/runs.csv")->body;
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n'@SUM(1),"), std::string::npos);
    EXPECT_NE(csv.find(",finished,'+1,"), std::string::npos);
}

TEST_F(LabHttp, OnlyTheNamesItListensUnderAreAnswered) {
    WebOptions options;
    options.allowHosts = {"lab.example"};
    start(options);
    const std::string port = ":" + std::to_string(port_);
    for (const std::string& host :
         std::vector<std::string>{"127.0.0.1" + port, "localhost" + port, "LAB.example" + port,
                                  "[::1]" + port, "localhost"})
        EXPECT_EQ(httpGet(port_, "/api/saws", host)->status, 200) << host;
    // A hostile site's name pointed at this host (DNS rebinding).
    for (const std::string& host :
         std::vector<std::string>{"evil.example" + port, "lab.example.evil" + port})
        EXPECT_EQ(httpGet(port_, "/api/saws", host)->status, 421) << host;
}

TEST_F(LabHttp, AHeadOfTheLiveStreamIsItsHeadAloneAndTheConnectionGoesOn) {
    start();
    const int fd = connectLoopback(port_, 5s);
    ASSERT_GE(fd, 0);
    std::string seen;
    ASSERT_TRUE(sendAll(fd, "HEAD /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(readUntil(fd, seen, "\r\n\r\n"));
    EXPECT_NE(seen.find("Content-Type: text/event-stream\r\n"), std::string::npos);
    // What follows on the kept-alive connection is the answer to the next request.
    seen.erase(0, seen.find("\r\n\r\n") + 4);
    ASSERT_TRUE(sendAll(fd, "GET /api/saws HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_TRUE(readUntil(fd, seen, "\r\n\r\n"));
    EXPECT_TRUE(seen.starts_with("HTTP/1.1 200 OK\r\n")) << seen.substr(0, 80);
    EXPECT_EQ(hub_.clients(), 0u);  // no page was opened
    ::close(fd);
}

TEST_F(LabHttp, BeyondACapA503WithRetryAfterAndOtherClientsStillGetIn) {
    WebOptions options;
    options.limits.maxPerClient = 3;
    options.limits.maxConnections = 6;
    start(options);
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(connectLoopback(port_));
    ASSERT_TRUE(std::none_of(idle.begin(), idle.end(), [](int fd) { return fd < 0; }));
    const auto refused = httpGet(port_, "/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->header("retry-after"), "5");
    EXPECT_EQ(testing::httpGetFrom("127.0.0.2", port_, "/")->status, 200);
    for (int i = 0; i < 3; ++i) idle.push_back(connectLoopback(port_, 15s, "127.0.0.3"));
    // Six held: the whole server is full, for every address.
    EXPECT_EQ(testing::httpGetFrom("127.0.0.4", port_, "/")->status, 503);
    EXPECT_EQ(web_->counters().refused, 2u);
    for (const int fd : idle) ::close(fd);
    EXPECT_TRUE([&] {
        for (int i = 0; i < 100; ++i) {
            if (httpGet(port_, "/")->status == 200) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }());
}

double cpuSeconds() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

TEST_F(LabHttp, OutOfDescriptorsTheServerWaitsForOneAndThenAnswers) {
    start();
    // Sockets for the clients first; then no descriptor is left for the
    // server to accept them with (the holes below the limit filled too).
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    int highest = 0;
    for (int fd = 0; fd < 65536; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    rlimit normal{};
    ::getrlimit(RLIMIT_NOFILE, &normal);
    rlimit full = normal;
    full.rlim_cur = static_cast<rlim_t>(highest) + 1;
    ::setrlimit(RLIMIT_NOFILE, &full);
    std::vector<int> holes;
    for (int fd; (fd = ::dup(0)) >= 0;) holes.push_back(fd);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port_));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const int fd : clients)
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    // The connections wait in the queue; the I/O thread must not spin on them.
    const double cpuBefore = cpuSeconds();
    const auto begin = Clock::now();
    std::this_thread::sleep_for(500ms);
    const double spent = cpuSeconds() - cpuBefore;
    const double span = std::chrono::duration<double>(Clock::now() - begin).count();
    ::setrlimit(RLIMIT_NOFILE, &normal);
    for (const int fd : holes) ::close(fd);
    EXPECT_LT(spent, span / 4) << "CPU seconds while out of descriptors";
    // With descriptors again, each waiting client is answered.
    const timeval limit{10, 0};
    int answered = 0;
    for (const int fd : clients) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string seen;
        answered += sendAll(fd, "GET /api/saws HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") &&
                            readUntil(fd, seen, "\r\n\r\n")
                        ? 1
                        : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, 4);
}

TEST_F(LabHttp, SlowHeadersAreCutAtTheirDeadlineAndThePageStillLoads) {
    WebOptions options;
    options.limits.head = 600ms;
    start(options);
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectLoopback(port_, 5s);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a"));
        slow.push_back(fd);
    }
    for (const int fd : slow) sendAll(fd, "b");  // a drip, as a slow client would
    EXPECT_LT(pageAndHealth(), kPageBound);
    // Each is cut at its deadline: its read ends.
    int cut = 0;
    for (const int fd : slow) {
        char byte;
        cut += ::recv(fd, &byte, 1, 0) <= 0 ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(cut, 200);
    EXPECT_GE(web_->counters().timedOut, 200u);
}

TEST_F(LabHttp, ThreeHundredConnectionsAtOnceAreAllAnsweredWithinASecond) {
    start();
    const auto begin = Clock::now();
    std::vector<int> all;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectLoopback(port_, 5s);
        ASSERT_GE(fd, 0);
        all.push_back(fd);
    }
    for (const int fd : all)
        ASSERT_TRUE(sendAll(fd, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    int answered = 0;
    for (const int fd : all) {
        std::string seen;
        answered += readUntil(fd, seen, "\"runs_stored\"") ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, 300);
    EXPECT_LT(Clock::now() - begin, kStormBound);
}

TEST_F(LabHttp, ThousandsOfLivePagesEachGetAChangeAndANewPageStillAnswers) {
    const int pages = kSanitized ? 300 : 2000;
    WebOptions options;
    options.limits.maxPerClient = 5000;
    start(options);
    std::vector<int> open;
    for (int i = 0; i < pages; ++i) {
        const int fd = openPage();
        ASSERT_GE(fd, 0) << "page " << i;
        open.push_back(fd);
    }
    EXPECT_EQ(hub_.clients(), static_cast<std::size_t>(pages));
    EXPECT_LT(pageAndHealth(), kPageBound);
    lab_->onMessage("korva/saw-a/status", R"({"state":"running","slice":1,"slices":3})", 1);
    int changed = 0;
    for (const int fd : open) {
        std::string seen;
        changed += readUntil(fd, seen, "\"state\":\"running\"") ? 1 : 0;
    }
    EXPECT_EQ(changed, pages);
    EXPECT_LT(pageAndHealth(), kPageBound);
    for (const int fd : open) ::close(fd);
}

// The events of a live stream as read off the wire: each one's name and
// saw-a's x in it ("snapshot" with none when the lab was still empty).
std::vector<std::pair<std::string, double>> eventsOf(const std::string& stream) {
    std::vector<std::pair<std::string, double>> out;
    for (auto at = stream.find("event: "); at != std::string::npos;
         at = stream.find("event: ", at + 1)) {
        const auto name = stream.substr(at + 7, stream.find('\n', at) - at - 7);
        const auto end = stream.find("\n\n", at);
        const auto x = stream.find("\"x\":", at);
        out.emplace_back(name, x < end ? std::strtod(stream.c_str() + x + 4, nullptr) : -1);
    }
    return out;
}

TEST_F(LabHttp, APageThatStopsReadingGoesOnFromASnapshotAndOneThatReadsMissesNothing) {
    WebOptions options;
    options.limits.keepStreamAlive = 1h;  // a stream that stops sends nothing: a read gives up
    start(options);
    const int reading = openPage();
    const int stalled = openPage();
    ASSERT_GE(reading, 0);
    ASSERT_GE(stalled, 0);
    // Far more changes than the sockets between the server and the stalled
    // page hold (a few MB on loopback), so that its writes stop while they
    // go on; and far more than the hub keeps (256) for a page that falls
    // behind.
    std::string readingSaw;
    const int waves = 100, perWave = 250;
    for (int x = 0; x < waves * perWave; ++x) {
        lab_->onMessage("korva/saw-a/status",
                        R"({"state":"running","x":)" + std::to_string(x) + "}", 1000 + x);
        // Each wave is read before the next: the reading page keeps up, and
        // the waves go out in batches of their own.
        if (x % perWave == perWave - 1) {
            ASSERT_TRUE(readUntil(reading, readingSaw, "\"x\":" + std::to_string(x) + ".0"));
        }
    }
    const std::string last = "\"x\":" + std::to_string(waves * perWave - 1) + ".0";
    std::string stalledSaw;
    ASSERT_TRUE(readUntil(stalled, stalledSaw, last));

    // The reading page: every change once, in order, and no second snapshot.
    const auto read = eventsOf(readingSaw);
    ASSERT_EQ(read.size(), static_cast<std::size_t>(waves * perWave));
    for (int x = 0; x < waves * perWave; ++x) {
        EXPECT_EQ(read[x].first, "saw");
        EXPECT_EQ(read[x].second, x);
    }
    // The stalled page: changes in order until a snapshot takes their place,
    // and after it only what followed it; a change is never skipped except
    // for a snapshot, never sent twice.
    const auto stalledEvents = eventsOf(stalledSaw);
    int snapshots = 0;
    double seen = -1;
    for (const auto& [name, x] : stalledEvents) {
        if (name == "snapshot") {
            ++snapshots;
            EXPECT_GE(x, seen);
        } else {
            EXPECT_EQ(name, "saw");
            EXPECT_EQ(x, seen + 1);
        }
        seen = x;
    }
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(seen, waves * perWave - 1);
    ::close(reading);
    ::close(stalled);
}

TEST_F(LabHttp, APageThatTakesTheListPlaceOfOneThatLeftStillGetsTheChange) {
    // 300 pages are fed in three groups, one a tick; a long coalescing time
    // spreads the ticks two seconds apart, so that a page can leave between
    // two of them. The ticks feed groups 0, 1, 2 and 0 again after a change.
    const int pages = 300;
    WebOptions options;
    options.limits.maxPerClient = 5000;
    options.limits.coalesce = 6s;
    options.limits.keepStreamAlive = 1h;  // no comment that would pump a page on its own
    start(options);
    std::vector<int> open;
    for (int i = 0; i < pages; ++i) {
        const int fd = openPage();
        ASSERT_GE(fd, 0) << "page " << i;
        open.push_back(fd);
    }
    lab_->onMessage("korva/saw-a/status", R"({"state":"running","slice":1,"slices":3})", 1);
    const std::string change = "\"state\":\"running\"";
    std::vector<std::string> seen(pages);
    // Page 4 is in group 1: it has the change once group 1 has been fed,
    // and page 299, in group 2, is still waiting for its tick.
    ASSERT_TRUE(readUntil(open[4], seen[4], change));
    // Page 1 (group 1) leaves: the last page takes its place in the list,
    // a place in a group that has been fed and whose turn does not come
    // again before the ticks rest.
    ::close(open[1]);
    open[1] = -1;
    for (int i = 0; i < 500 && hub_.clients() != static_cast<std::size_t>(pages - 1); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(hub_.clients(), static_cast<std::size_t>(pages - 1));
    // Every page left gets the change (each waits at most 10 s for it).
    int changed = 0;
    for (int i = 0; i < pages; ++i)
        if (open[i] >= 0) changed += readUntil(open[i], seen[i], change) ? 1 : 0;
    EXPECT_EQ(changed, pages - 1);
    EXPECT_NE(seen[pages - 1].find(change), std::string::npos) << "the page that moved";
    for (const int fd : open)
        if (fd >= 0) ::close(fd);
}

TEST_F(LabHttp, FortyFullHistoryReadsAtOnceStayFarBelowTheServicesMemoryLimit) {
    const int runs = kSanitized ? 5000 : 25000;
    start();
    const long long now = nowMs() / 1000;
    std::vector<NewRun> batch;
    std::vector<bool> isNew;
    for (int i = 0; i < runs; ++i) {
        NewRun run;
        run.machine = "saw-" + std::to_string(i % 40);
        run.run.started = iso(now - 3600 - i * 60LL) + "#" + std::to_string(i);
        run.run.ended = run.run.started;
        run.run.outcome = "finished";
        run.run.shape = "block";
        run.run.port = "/dev/ttyUSB0";
        run.run.length = 20;
        run.run.startedUtc = now - 3600 - i * 60LL;
        run.run.endedUtc = run.run.startedUtc + 60;
        run.run.seq = i / 40 + 1;
        batch.push_back(std::move(run));
        if (batch.size() == 1000) {
            store_->addAll(batch, isNew);
            batch.clear();
        }
    }
    ASSERT_EQ(store_->count(), runs);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
    std::atomic<int> whole{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 40; ++r)
        readers.emplace_back([&] {
            // Read as a browser would, page after page, keeping only the count.
            std::string cursor;
            long seen = 0;
            for (int page = 0; page < 20; ++page) {
                const int fd = connectLoopback(port_, 30s);
                if (fd < 0) return;
                sendAll(fd, "GET /api/runs?days=3660&limit=5000" +
                                (cursor.empty() ? "" : "&cursor=" + cursor) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
                std::string tail;
                char chunk[16384];
                for (;;) {
                    const auto got = ::recv(fd, chunk, sizeof chunk, 0);
                    if (got <= 0) break;
                    tail.append(chunk, static_cast<std::size_t>(got));
                    for (auto at = tail.find("\"machine\""); at != std::string::npos;
                         at = tail.find("\"machine\"", at + 1))
                        ++seen;
                    // Counted once: what stays is past the last name found.
                    if (const auto last = tail.rfind("\"machine\""); last != std::string::npos)
                        tail.erase(0, last + 1);
                    if (tail.size() > 400) tail.erase(0, tail.size() - 400);
                }
                ::close(fd);
                const auto next = tail.find("\"next\":\"");
                if (next == std::string::npos) break;
                cursor = tail.substr(next + 8, tail.find('"', next + 8) - next - 8);
            }
            if (seen == runs) ++whole;
        });
    for (auto& t : readers) t.join();
    EXPECT_EQ(whole, 40);
    const long peak = peakKb();
    std::printf("peak resident %.1f MB (the service's limit is 256 MB)\n", peak / 1024.0);
    if (!kSanitized) {
        EXPECT_LT(peak, 100 * 1024);
    }
}

}  // namespace
}  // namespace korva::lab
