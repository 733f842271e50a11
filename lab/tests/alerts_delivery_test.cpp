// Alerts delivered to a real HTTP receiver and a real SMTP server on loopback,
// with the delivery thread's work driven by the test in virtual time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "alerts/alert_service.h"
#include "alerts_receivers.h"

namespace korva::lab::alerts {
namespace {

using nlohmann::json;
using testing::hmacHex;
using testing::HookReceiver;
using testing::SmtpServer;

// Virtual time is in milliseconds.
constexpr std::int64_t kSecond = 1000;

// Each test has a fresh directory, a running HTTP receiver and a clock it controls. TearDown drops
// the service first, so that nothing is still delivering when the receivers go down.
class AlertDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korva-alerts-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        write("hook.secret", "the hook's secret\n");
        write("mail.password", "mail pw\n");
        // The clock starts at real wall time, and after that it moves only through advance().
        now_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
        ASSERT_TRUE(receiver_.up());
    }
    void TearDown() override {
        service_.reset();
        receiver_.down();
        smtp_.reset();
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        ::chmod((dir_ / name).c_str(), 0600);
    }
    // The settings file as a lab writes it, with this test's receivers.
    void start(const std::string& rules, bool mail = false) {
        std::string text =
            "[lab]\nurl = http://lab.test:8088/\n\n"
            "[hook signed]\nurl = http://127.0.0.1:" +
            std::to_string(receiver_.port()) +
            "/korva\nsecret_file = hook.secret\n\n"
            "[hook push]\nurl = http://127.0.0.1:" +
            std::to_string(receiver_.port()) + "/push\nform = text\n\n";
        if (mail) {
            smtp_ = std::make_unique<SmtpServer>(dir_, "korva", "mail pw");
            text += "[mail]\nserver = smtp://127.0.0.1:" + std::to_string(smtp_->port()) +
                    "\nusername = korva\npassword_file = mail.password\n"
                    "from = korva-lab@lab.test\ncafile = " +
                    smtp_->cafile().string() + "\n\n";
        }
        text += "[timing]\nretry_first = 5s\nretry_max = 20s\ngive_up = 10min\n\n" + rules;
        write("alerts.conf", text);
        auto read = readAlertConfig(dir_ / "alerts.conf");
        ASSERT_TRUE(std::holds_alternative<AlertConfig>(read)) << std::get<std::string>(read);
        reopen(std::get<AlertConfig>(std::move(read)));
    }
    void reopen(AlertConfig config) {
        // The old service is destroyed before a new one opens the same database.
        service_.reset();
        service_ = std::make_unique<AlertService>(std::move(config), dir_ / "alerts.sqlite", "",
                                                  [this] { return now_.load(); });
    }
    void needsPerson(const std::string& saw, const std::string& key) {
        // Its reason reads key + " 2 min", and its progress is slice 3 of 9.
        service_->onSaw(SawView{saw, Attention{AttentionLevel::NeedsPerson, key, key + " 2 min", 0},
                                "running", 3, 9});
    }
    void advance(std::int64_t ms) {
        // One step() per virtual second, so advance(60 * kSecond) makes 60 steps.
        for (std::int64_t t = 0; t < ms; t += kSecond) {
            now_ += kSecond;
            service_->step();
        }
    }

    std::filesystem::path dir_;
    std::atomic<std::int64_t> now_{0};
    HookReceiver receiver_;
    std::unique_ptr<SmtpServer> smtp_;
    std::unique_ptr<AlertService> service_;
};

TEST_F(AlertDelivery, AnEventReachesTheHooksAndTheMailboxSignedAndInWords) {
    start("[rule all]\nhooks = signed, push\nmail = lab@lab.test\n", true);
    needsPerson("saw-07", "controller-silent");
    service_->step();

    const auto got = receiver_.received();
    ASSERT_EQ(got.size(), 2u);
    // The two deliveries may arrive in either order, so they are told apart by their path.
    const auto& signedOne = got[0].path == "/korva" ? got[0] : got[1];
    const auto& pushOne = got[0].path == "/korva" ? got[1] : got[0];
    // The receiver checks the body against the shared secret.
    EXPECT_EQ(signedOne.signature, "sha256=" + hmacHex("the hook's secret", signedOne.body));
    EXPECT_NE(signedOne.signature, "sha256=" + hmacHex("another secret", signedOne.body));
    const json body = json::parse(signedOne.body);
    EXPECT_EQ(body["event"], "needs-person");
    EXPECT_EQ(body["saw"], "saw-07");
    EXPECT_EQ(body["level"], "needs-person");
    EXPECT_EQ(body["reason"], "controller-silent 2 min");
    EXPECT_EQ(body["state"], "running");
    EXPECT_EQ(body["slice"], 3);
    EXPECT_EQ(body["slices"], 9);
    EXPECT_EQ(body["url"], "http://lab.test:8088/?saw=saw-07");
    EXPECT_TRUE(body["time"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(signedOne.contentType, "application/json");
    // A hook with no secret_file is sent unsigned. form = text sends one sentence under "text".
    EXPECT_TRUE(pushOne.signature.empty());
    EXPECT_EQ(json::parse(pushOne.body)["text"],
              "saw-07 needs a person: controller-silent 2 min (running, slice 3/9)");

    const auto mails = smtp_->messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0]["login"].get<bool>());
    EXPECT_EQ(mails[0]["to"], json::array({"lab@lab.test"}));
    const std::string data = mails[0]["data"];
    EXPECT_NE(data.find("Subject: korva-lab: saw-07 needs a person"), std::string::npos) << data;
    EXPECT_NE(data.find("http://lab.test:8088/?saw=saw-07"), std::string::npos) << data;

    // The log names each target and its result, and never a URL or a secret.
    const std::string log = service_->log(0, 10).dump();
    EXPECT_NE(log.find("hook signed"), std::string::npos);
    EXPECT_NE(log.find("HTTP 204"), std::string::npos);
    EXPECT_EQ(log.find("127.0.0.1"), std::string::npos);
    // Checks that neither the secret file's raw text nor the secret itself appears in the log.
    EXPECT_EQ(log.find("secret\\n"), std::string::npos);
    EXPECT_EQ(log.find("the hook's secret"), std::string::npos);
    EXPECT_EQ(service_->health()["failing"], 0);
}

TEST_F(AlertDelivery, AReceiverDownForAMinuteGetsEveryAlertAfterItComesBackEachOnce) {
    start("[rule all]\nhooks = signed\n");
    receiver_.down();
    for (const char* saw : {"saw-1", "saw-2", "saw-3"}) needsPerson(saw, "controller-lost");
    // With the first retry at 5 s, each of the three is tried at least twice within the minute.
    advance(60 * kSecond);
    EXPECT_EQ(service_->health()["failing"], 3);
    const json log = service_->log(0, 10);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["deliveries"][0]["status"], "pending");
    EXPECT_GE(log[0]["deliveries"][0]["log"].size(), 2u) << "retried while it was down";

    ASSERT_TRUE(receiver_.up());
    advance(25 * kSecond);  // the longest backoff here is 20 s
    std::vector<std::string> saws;
    for (const auto& r : receiver_.received()) saws.push_back(json::parse(r.body)["saw"]);
    // Once the receiver is back, all three arrive in the order they happened.
    EXPECT_EQ(saws, (std::vector<std::string>{"saw-1", "saw-2", "saw-3"}));
    advance(60 * kSecond);
    // A further minute brings no second copy of any of them.
    EXPECT_EQ(receiver_.received().size(), 3u);
    EXPECT_EQ(service_->health()["failing"], 0);
    EXPECT_EQ(service_->health()["pending"], 0);
}

TEST_F(AlertDelivery, AReceiverThatNeverComesBackIsGivenUpOnAndCounted) {
    start("[rule all]\nhooks = signed\n");
    receiver_.down();
    needsPerson("saw-1", "controller-lost");
    // give_up is 10 min, so at 9 min the delivery is still pending, and by 11 min it counts as
    // failed.
    advance(9 * 60 * kSecond);
    EXPECT_EQ(service_->health()["failed"], 0);
    advance(2 * 60 * kSecond);
    EXPECT_EQ(service_->health()["failed"], 1);
    EXPECT_EQ(service_->health()["pending"], 0);
    EXPECT_EQ(service_->log(0, 1)[0]["deliveries"][0]["status"], "failed");
}

TEST_F(AlertDelivery, OneMailPerRecipientPerMinuteWithLaterEventsGrouped) {
    start("[rule all]\nmail = lab@lab.test, boss@lab.test\n", true);
    needsPerson("saw-1", "controller-lost");
    service_->step();
    // One message for each recipient, sent at once.
    ASSERT_EQ(smtp_->messages().size(), 2u);
    advance(10 * kSecond);
    needsPerson("saw-2", "controller-lost");
    // saw-2 comes in at 10 s and saw-3 at 20 s, both inside the minute after the first mail.
    advance(10 * kSecond);
    needsPerson("saw-3", "run-line-lost");
    advance(30 * kSecond);
    EXPECT_EQ(smtp_->messages().size(), 2u) << "within the minute nothing more";
    // The clock reaches 65 s, past the minute, so each recipient gets one mail that groups both
    // alerts.
    advance(15 * kSecond);
    const auto mails = smtp_->messages();
    ASSERT_EQ(mails.size(), 4u);
    for (const auto& mail : {mails[2], mails[3]}) {
        const std::string data = mail["data"];
        EXPECT_NE(data.find("Subject: korva-lab: 2 alerts"), std::string::npos) << data;
        EXPECT_NE(data.find("saw-2 needs a person"), std::string::npos);
        EXPECT_NE(data.find("saw-3 needs a person"), std::string::npos);
    }
}

TEST_F(AlertDelivery, RulesChooseEventsAndSawsAndQuietHoursHoldTheirDeliveries) {
    // Quiet all day but the minute before midnight, local time.
    start(
        "[rule night]\nsaws = cutter-*\nhooks = signed\nquiet = 00:00-23:59\n"
        "[rule runs]\nevents = run-finished\nhooks = push\n");
    needsPerson("cutter-1", "controller-lost");
    needsPerson("saw-1", "controller-lost");  // no rule takes it: logged only
    service_->onRunFinished("saw-1", "finished", 9, 9);
    service_->step();
    const auto got = receiver_.received();
    const bool lastMinute = [] {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return local.tm_hour == 23 && local.tm_min == 59;
    }();
    // At 23:59 the night rule would deliver, and the count of one would not hold.
    if (lastMinute) GTEST_SKIP() << "run in the one loud minute of the day";
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/push");
    EXPECT_EQ(json::parse(got[0].body)["text"],
              "saw-1: run ended: run finished after 9 of 9 slices");
    const json log = service_->log(0, 10);
    // The log is newest first: the run at index 0, saw-1 at 1 and cutter-1 at 2.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2]["saw"], "cutter-1");
    // A delivery held by quiet hours is logged with status "quiet" and is not sent.
    EXPECT_EQ(log[2]["deliveries"][0]["status"], "quiet");
    EXPECT_EQ(log[1]["saw"], "saw-1");
    // An event that no rule takes is logged with no deliveries.
    EXPECT_TRUE(log[1]["deliveries"].empty());
    // Only newer events for a page that has seen the rest.
    EXPECT_EQ(service_->log(log[1]["id"], 10).size(), 1u);
}

TEST_F(AlertDelivery, FlappingReachesTheReceiverAsOneAlertAndOneAllClear) {
    start("[rule all]\nevents = needs-person, all-clear\nhooks = signed\n");
    // Five drops 12 s apart, each lasting 6 s.
    for (int i = 0; i < 5; ++i) {
        needsPerson("saw-9", "controller-silent");
        advance(6 * kSecond);
        service_->onSaw(SawView{
            "saw-9", Attention{AttentionLevel::Working, "running", "running", 0}, "running", 4, 9});
        advance(6 * kSecond);
    }
    advance(15 * 60 * kSecond);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& r : receiver_.received()) {
        const json body = json::parse(r.body);
        got.emplace_back(body["event"], body["repeats"]);
    }
    // The first drop alerts. The other four come back as the all-clear's repeats.
    EXPECT_EQ(got,
              (std::vector<std::pair<std::string, int>>{{"needs-person", 0}, {"all-clear", 4}}));
}

}  // namespace
}  // namespace korva::lab::alerts
