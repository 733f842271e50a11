// Numbers never depend on the user's language. The process runs under a
// language with a decimal comma (ctest starts it with LC_ALL=de_DE.UTF-8 and
// the tests adopt it as a Qt program does); entries, displays and frames must
// come out exactly as under the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "control/convert.h"
#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::utf8;

class UnderDecimalComma : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr)
            << "the environment's language is not generated (scripts/setup.sh makes de_DE.UTF-8)";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",")
            << "run under a decimal-comma language, e.g. LC_ALL=de_DE.UTF-8";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(UnderDecimalComma, ConversionsReadAndWriteAPoint) {
    const struct {
        const char16_t* text;
        double value;
    } reads[] = {
        {u"1.5", 1.5}, {u"0.8", 0.8}, {u" -57.25 ", -57.25}, {u".5", 0.5}, {u"2.5E-1", 0.25}};
    for (const auto& r : reads) {
        EXPECT_DOUBLE_EQ(toNumber(r.text), r.value) << utf8(r.text);
        EXPECT_DOUBLE_EQ(valOf(r.text), r.value) << utf8(r.text);
    }
    EXPECT_THROW(toNumber(u"1,5"), ConversionError);
    EXPECT_DOUBLE_EQ(valOf(u"1,5"), 1.0);
    EXPECT_FLOAT_EQ(toSingle(u"0.8"), 0.8f);
    EXPECT_EQ(toInt16(u"2.5"), 2);
    EXPECT_TRUE(toBool(u"0.5"));

    EXPECT_EQ(utf8(format00(57.5)), "57.50");
    EXPECT_EQ(utf8(format00(-0.125)), "-0.13");
    EXPECT_EQ(utf8(textOf(57.5)), "57.5");
    EXPECT_EQ(utf8(textOf(1.5f)), "1.5");
    EXPECT_EQ(utf8(textOf(1.25e-7)), "1.25E-07");
}

// The bytes on the wire and the displays along a two-slice run with
// fractional entries (cut width 0.8, kerf 0.2, speeds 1.5 and 2.5 mm/min).
struct RunRecord {
    std::vector<Bytes> writes;
    std::vector<std::string> displays;
};

RunRecord recordRun() {
    testing::Rig rig(50.0);
    std::string ini = testing::Rig::runSettings("2", "0.8", "0.2");
    const std::string speeds = "speed1=10\nspeed2=10";
    ini.replace(ini.find(speeds), speeds.size(), "speed1=1.5\nspeed2=2.5");
    rig.load(ini);
    rig.connectLink();
    RunRecord record;
    rig.saw.onFrame = [&](const sim::FrameRecord&) {
        std::string shown;
        for (Control c : {Control::xxian, Control::yxian, Control::zxian, Control::sycs})
            shown += utf8(rig.view.text(c)) + "|";
        record.displays.push_back(shown);
    };
    rig.view.click(Control::yunxing);
    EXPECT_TRUE(rig.loop.runUntil(
        [&] { return rig.view.isEnabled(Control::yunxing) && !rig.logic.t2().isActive(); }, 2h));
    EXPECT_TRUE(rig.view.messages.empty());
    for (const auto& w : rig.port.writes) record.writes.push_back(w.bytes);
    return record;
}

TEST_F(UnderDecimalComma, AWholeRunSendsTheBytesItSendsUnderC) {
    const RunRecord comma = recordRun();
    std::setlocale(LC_ALL, "C");
    const RunRecord plain = recordRun();

    ASSERT_FALSE(plain.writes.empty());
    EXPECT_EQ(comma.writes, plain.writes);
    EXPECT_EQ(comma.displays, plain.displays);
}

}  // namespace
}  // namespace korva
