// The [mqtt] section: what turns the status feed on, and what refuses it.
#include "fleet/fleet_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <variant>

namespace korva::fleet {
namespace {

class FleetConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array.
        // It returns null on failure, which fails the test before it starts.
        char pattern[] = "/tmp/korva-fleet-config-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // remove_all also takes the Configuration.ini and any password files written into the
    // directory.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes the text as Configuration.ini and parses it with "saw-pc" as the machine name used
    // when [mqtt] sets none.
    FleetSetup read(const std::string& ini) {
        // The temporary ofstream is closed at the end of the statement, so the file is complete
        // before IniFile opens it.
        std::ofstream(dir / "Configuration.ini") << ini;
        return readFleetSetup(IniFile(dir / "Configuration.ini"), "saw-pc");
    }
    // chmod sets the exact mode after writing, so the permission checks do not depend on the
    // process umask.
    void writePassword(const std::string& name, const std::string& content, mode_t mode) {
        std::ofstream(dir / name) << content;
        ::chmod((dir / name).c_str(), mode);
    }
    std::filesystem::path dir;
};

// A missing [mqtt] section and one with no keys both give FleetOff, not FleetRefused. Compare
// "port=1883" alone, which is refused for naming no host.
TEST_F(FleetConfigTest, NoSectionNoFeed) {
    EXPECT_TRUE(std::holds_alternative<FleetOff>(read("")));
    EXPECT_TRUE(std::holds_alternative<FleetOff>(
        read("[ports]\ncom1=/tmp/saw\n[mbcz]\nQuantity=2\n[mqtt]\n")));
}

TEST_F(FleetConfigTest, DefaultsAndWholeValues) {
    auto setup = read("[mbcz]\nQuantity=2\n[mqtt]\nhost=broker.lab.example.org\n");
    const auto* broker = std::get_if<BrokerSettings>(&setup);
    ASSERT_NE(broker, nullptr);
    EXPECT_EQ(broker->host, "broker.lab.example.org");  // longer than 9 characters, whole
    EXPECT_EQ(broker->port, 1883);
    EXPECT_EQ(broker->machine, "saw-pc");
    EXPECT_EQ(broker->statusTopic(), "korva/saw-pc/status");
    EXPECT_EQ(broker->runsTopic(), "korva/saw-pc/runs");
    EXPECT_FALSE(broker->tls);
    EXPECT_TRUE(broker->username.empty());
    EXPECT_TRUE(broker->password.empty());

    // The machine value "saw/3 #west+" becomes "saw_3 _west_": the '/', '#' and '+' are each
    // replaced by '_', and the space stays.
    setup = read(
        "[mqtt]\nhost=10.1.2.3\nport=8883\nmachine=saw/3 #west+\ntls=1\n"
        "cafile=certs/lab-ca.pem\nusername=saw3\n");
    broker = std::get_if<BrokerSettings>(&setup);
    ASSERT_NE(broker, nullptr);
    EXPECT_EQ(broker->port, 8883);
    EXPECT_EQ(broker->machine, "saw_3 _west_");  // one topic level, no wildcards
    EXPECT_TRUE(broker->tls);
    EXPECT_EQ(broker->cafile, dir / "certs/lab-ca.pem");
    EXPECT_EQ(broker->username, "saw3");
}

// Every case must be FleetRefused with the phrase in its notice. "80a" is refused although it
// starts with digits, 70000 is beyond a port number, and tls takes only 0 or 1.
TEST_F(FleetConfigTest, UnusableValuesAreRefusedWithANotice) {
    const std::pair<std::string, std::string> cases[] = {
        {"[mqtt]\nport=1883\n", "names no host"},
        {"[mqtt]\nhost=lab\nport=80a\n", "\"80a\" is not a port number"},
        {"[mqtt]\nhost=lab\nport=70000\n", "\"70000\" is not a port number"},
        {"[mqtt]\nhost=lab\ntls=yes\n", "\"yes\" is neither 0 nor 1"},
        {"[mqtt]\nhost=lab\npassword_file=missing.txt\n", "does not exist"},
    };
    for (const auto& [ini, notice] : cases) {
        const auto setup = read(ini);
        const auto* refused = std::get_if<FleetRefused>(&setup);
        ASSERT_NE(refused, nullptr) << ini;
        EXPECT_NE(refused->notice.find(notice), std::string::npos) << refused->notice;
    }
}

TEST_F(FleetConfigTest, PasswordFileReadableByOthersIsRefused) {
    // 0640 opens the file to its group, 0604 to others and 0644 to both. Each is refused under the
    // same notice.
    for (const mode_t mode : {0644, 0640, 0604}) {
        writePassword("mqtt.pw", "s3cret-word\n", mode);
        const auto setup = read("[mqtt]\nhost=lab\nusername=saw3\npassword_file=mqtt.pw\n");
        const auto* refused = std::get_if<FleetRefused>(&setup);
        ASSERT_NE(refused, nullptr) << std::oct << mode;
        EXPECT_NE(refused->notice.find("other users can read the password file"),
                  std::string::npos);
        EXPECT_NE(refused->notice.find((dir / "mqtt.pw").string()), std::string::npos);
        EXPECT_EQ(refused->notice.find("s3cret"), std::string::npos) << "never show the password";
    }
}

TEST_F(FleetConfigTest, PasswordFileOfItsOwnerGivesItsFirstLine) {
    // Only the first line counts: its trailing \r\n is dropped, its inner space is kept, and the
    // second line is ignored.
    writePassword("mqtt.pw", "s3cret word\r\nsecond line\n", 0600);
    const auto setup = read("[mqtt]\nhost=lab\nusername=saw3\npassword_file=mqtt.pw\n");
    const auto* broker = std::get_if<BrokerSettings>(&setup);
    ASSERT_NE(broker, nullptr);
    EXPECT_EQ(broker->password, "s3cret word");
}

}  // namespace
}  // namespace korva::fleet
