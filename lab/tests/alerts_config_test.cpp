// The alerts' settings file: what it says, and a faulty one refused with its line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "alerts/alert_config.h"

namespace korva::lab::alerts {
namespace {

// Each test gets its own temporary directory holding three secret files. open.secret is group- and
// world-readable, so it can be refused.
class AlertConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korva-alerts-conf-XXXXXX";
        // mkdtemp fills in the XXXXXX of `pattern` itself and returns that same buffer.
        dir_ = ::mkdtemp(pattern);
        write("hook.secret", "s3cret\n", 0600);
        write("open.secret", "s3cret\n", 0644);
        write("mail.password", "pw\n", 0600);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void write(const std::string& name, const std::string& text, mode_t mode) {
        // The temporary ofstream is closed at the end of this statement, so the text is on disk
        // before chmod runs.
        std::ofstream(dir_ / name) << text;
        ::chmod((dir_ / name).c_str(), mode);
    }
    std::filesystem::path dir_;
};

// Uses every section kind, and its secrets name the files written in SetUp.
constexpr const char* kGood = R"(# the lab's alerts
[lab]
url = http://lab.example:8088
language = de

[hook chat]
url = https://chat.example/hooks/T0K3N
secret_file = hook.secret

[hook phone]
url = http://127.0.0.1:9/push
form = plain

[mail]
server = smtp://mail.example:587
username = korva
password_file = mail.password
from = korva-lab@lab.example

[rule night]
events = needs-person, all-clear
saws = saw-*, cutter-?
hooks = chat, phone
mail = lab@example.org
quiet = 22:00-06:00

[timing]
retry_first = 250ms
give_up = 2min
)";

TEST_F(AlertConfigFile, AGoodFileIsReadWithItsSecretsAndRules) {
    auto parsed = parseAlertConfig(kGood, dir_);
    ASSERT_TRUE(std::holds_alternative<AlertConfig>(parsed))
        << std::get<ConfigError>(parsed).line << ": " << std::get<ConfigError>(parsed).reason;
    const auto& config = std::get<AlertConfig>(parsed);
    // The lab URL is read with a trailing slash added.
    EXPECT_EQ(config.labUrl, "http://lab.example:8088/");
    EXPECT_EQ(config.language, "de");
    ASSERT_EQ(config.hooks.size(), 2u);
    // The secret is the file's text without its final newline.
    EXPECT_EQ(config.hooks[0].secret, "s3cret");
    EXPECT_EQ(config.hooks[1].form, HookForm::Plain);
    ASSERT_TRUE(config.mail);
    EXPECT_EQ(config.mail->password, "pw");
    ASSERT_EQ(config.rules.size(), 1u);
    const Rule& rule = config.rules[0];
    EXPECT_EQ(config.delivery.retryFirstMs, 250);
    EXPECT_EQ(config.delivery.giveUpMs, 120000);

    AlertEvent event;
    event.kind = EventKind::NeedsPerson;
    // "cutter-?" takes exactly one character, so "cutter-1" matches and "cutter-12" does not.
    // Matching is case-sensitive, so "Saw-07" fails "saw-*".
    for (const auto& [name, wanted] : std::vector<std::pair<std::string, bool>>{
             {"saw-07", true}, {"cutter-1", true}, {"cutter-12", false}, {"Saw-07", false}}) {
        event.machine = name;
        EXPECT_EQ(rule.matches(event), wanted) << name;
    }
    event.machine = "saw-1";
    event.kind = EventKind::RunFinished;
    // The rule's events are needs-person and all-clear, so a finished run is not taken even for a
    // matching saw.
    EXPECT_FALSE(rule.matches(event));
    ASSERT_TRUE(rule.quiet);
    // Quiet hours wrap past midnight and are given in minutes of the day. 23:00 (1380) and 05:59
    // (359) are inside, while 06:00 (360) is outside, so the end minute is excluded.
    EXPECT_TRUE(rule.quiet->contains(23 * 60));
    EXPECT_TRUE(rule.quiet->contains(5 * 60 + 59));
    EXPECT_FALSE(rule.quiet->contains(6 * 60));
    EXPECT_FALSE(rule.quiet->contains(12 * 60));
}

TEST_F(AlertConfigFile, AFaultyFileIsRefusedWithItsLineAndReason) {
    struct Case {
        std::string text;
        int line;
        // Only a substring is expected, so the wording around it can change.
        std::string reason;  // a part of it
    };
    const std::vector<Case> cases = {
        {"[lab]\nurl = ftp://x\n", 2, "http:// or https://"},
        {"[lab]\nlanguage = fr\n", 2, "en, de or zh"},
        {"[lab]\n\nurll = http://x\n", 3, "unknown key \"urll\""},
        {"url = http://x\n", 1, "before any section"},
        {"[alarm]\n", 1, "unknown section [alarm]"},
        {"[hook a]\nurl = http://x\nsecret_file = open.secret\n", 3, "chmod 600"},
        {"[hook a]\nurl = http://x\nsecret_file = missing.secret\n", 3, "does not exist"},
        {"[hook a]\nurl = http://x\n", 1, "needs a secret_file"},
        {"[hook a]\nurl = http://x\nform = xml\n", 3, "json, text or plain"},
        {"[rule r]\n# all saws\nhooks = nowhere\n", 3, "no [hook nowhere]"},
        {"[rule r]\nevents = needs-person, fire\nhooks = a\n", 2, "unknown event \"fire\""},
        {"[rule r]\nquiet = 22-06\n", 2, "HH:MM-HH:MM"},
        {"[rule r]\nmail = someone\n", 2, "not a mail address"},
        {"[rule r]\nmail = a@b.c\n", 2, "need a [mail] section"},
        {"[rule r]\nsaws = *\n", 1, "sends nowhere"},
        {"[mail]\nserver = http://mail\n", 2, "smtp://"},
        {"[mail]\nserver = smtp://mail\nusername = u\nfrom = a@b.c\n", 1, "no password_file"},
        {"[timing]\nretry_first = soon\n", 2, "not a duration"},
        {"[lab]\nurl = http://a\nurl = http://b\n", 3, "given twice"},
        {"[lab]\n[lab]\n", 2, "given twice"},
        {"[lab\n", 1, "[name]"},
        {"[lab]\njust words\n", 2, "key = value"},
    };
    // Blank and comment lines still count. A lack that shows only at the end of a section, such as
    // a missing secret_file, a missing password_file or a rule with no target, is reported at the
    // section's header line.
    for (const auto& c : cases) {
        const auto parsed = parseAlertConfig(c.text, dir_);
        ASSERT_TRUE(std::holds_alternative<ConfigError>(parsed)) << c.text;
        const auto& error = std::get<ConfigError>(parsed);
        EXPECT_EQ(error.line, c.line) << c.text << error.reason;
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.text << error.reason;
    }
    // readAlertConfig adds the file's path and the line in front of the reason, and it ends the
    // sentence with a period.
    write("alerts.conf", "[lab]\nlanguage = fr\n", 0644);
    const auto read = readAlertConfig(dir_ / "alerts.conf");
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read),
              (dir_ / "alerts.conf").string() + ":2: the language is en, de or zh.");
}

TEST(AlertConfigExample, TheShippedFileIsReadAsAlertsOnThePagesOnly) {
    // The example file's path comes from the build as KORVA_ALERTS_EXAMPLE.
    const auto read = readAlertConfig(KORVA_ALERTS_EXAMPLE);
    ASSERT_TRUE(std::holds_alternative<AlertConfig>(read)) << std::get<std::string>(read);
    EXPECT_TRUE(std::get<AlertConfig>(read).rules.empty());
    EXPECT_TRUE(std::get<AlertConfig>(read).hooks.empty());
}

// The whole name must match. '*' may match nothing, and '?' matches exactly one character. In
// "a*b*c" against "aXbYbZc", the first star has to reach past the first 'b' for the match to
// succeed.
TEST(NamePattern, StarsAndQuestionMarks) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"*", "", true},
        {"*", "saw", true},
        {"saw-*", "saw-", true},
        {"saw-*", "sa", false},
        {"*-07", "saw-07", true},
        {"*-07", "saw-070", false},
        {"s*w*7", "saw-07", true},
        {"s?w", "saw", true},
        {"s?w", "sw", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"exact", "exact", true}};
    for (const auto& [pattern, name, wanted] : cases)
        EXPECT_EQ(namePatternMatches(pattern, name), wanted) << pattern << " " << name;
}

}  // namespace
}  // namespace korva::lab::alerts
