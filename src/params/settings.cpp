#include "params/settings.h"

#include <array>
#include <optional>
#include <vector>

#include "control/convert.h"

namespace korva {

namespace {
constexpr std::string_view kSample = "mbcz";
constexpr std::string_view kMotion = "ydtjsu";

std::optional<bool> readBool(const Text& text) {
    try {
        return toBool(text);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

struct FieldKey {
    std::string_view key;
    Control field;
};
// The order the keys are written in.
constexpr std::array<FieldKey, 7> kSampleKeys = {{{"Diameter", Control::chang},
                                                  {"Diameter1", Control::zhi},
                                                  {"Wide", Control::pk},
                                                  {"Quantity", Control::ps},
                                                  {"Highly", Control::daog},
                                                  {"Deep", Control::daos},
                                                  {"Thickness", Control::hd}}};
constexpr std::array<FieldKey, 6> kSpeedKeys = {{{"speed1", Control::Xsedu},
                                                 {"speed2", Control::Ysudu},
                                                 {"speed3", Control::Zsudu},
                                                 {"speed4", Control::Xqsedu},
                                                 {"speed5", Control::Yqsudu},
                                                 {"speed6", Control::Zqsudu}}};
constexpr std::array<FieldKey, 3> kPolarityKeys = {
    {{"Opposite1", Control::Ck1}, {"Opposite2", Control::Ck2}, {"Opposite3", Control::Ck3}}};
}  // namespace

void Settings::loadSettings() {
    state_.fieldsReady = 0;

    // "Wide" is read before "Diameter1" so that the width finds its cut width.
    for (std::string_view key :
         {"Diameter", "Wide", "Diameter1", "Quantity", "Highly", "Deep", "Thickness"}) {
        for (const auto& entry : kSampleKeys) {
            if (entry.key == key) view_.setText(entry.field, read(kSample, key));
        }
    }

    // A missing or unreadable shape counts as "not this shape"; with neither
    // key readable the sample is a block.
    const std::optional<bool> round = readBool(read(kSample, "Round"));
    view_.setSelected(Control::Option1, round.value_or(false));
    state_.cutLengthText = view_.text(Control::zhi);
    if (!view_.isSelected(Control::Option1)) {
        state_.cutLengthText = view_.text(Control::chang);
        const std::optional<bool> block = readBool(read(kSample, "Rectangular"));
        view_.setSelected(Control::Option3, block.value_or(true));
    }

    for (const auto& entry : kSpeedKeys) view_.setText(entry.field, read(kMotion, entry.key));

    for (const auto& entry : kPolarityKeys) loadPolarity(entry.field, entry.key);

    link_.portText = read(kMotion, "com");

    const Text zero = format00(TextView(u"0"));
    state_.yShown = state_.zShown = state_.xShown = toInt32(zero);
    view_.setText(Control::xxian, zero);
    view_.setText(Control::yxian, zero);
    view_.setText(Control::zxian, zero);

    view_.setEnabled(Control::Command2, false);
    view_.setEnabled(Control::Command4, false);
    state_.fieldsReady = 1;
    view_.setEnabled(Control::Command5, false);
    view_.setEnabled(Control::zzx, false);
    startupTimer_.start();
}

void Settings::loadPolarity(Control box, std::string_view key) {
    // A box is clear (0) or ticked (1). A missing or other value, the grey
    // state 2 included, leaves it as the window was created (X ticked, Y and
    // Z clear): a grey box would pick neither direction code. Its handler
    // runs either way.
    try {
        const std::int16_t value = toInt16(read(kMotion, key));
        if (value == 0 || value == 1) view_.setCheckValue(box, value);
    } catch (const ConversionError&) {
    }
    switch (box) {
        case Control::Ck1:
            controller_.onCk1Click();
            break;
        case Control::Ck2:
            controller_.onCk2Click();
            break;
        default:
            controller_.onCk3Click();
            break;
    }
}

std::optional<WriteFailure> Settings::saveSettings() {
    port_.setRThreshold(0);
    // Every key in the table's order, written to the file in one go.
    std::vector<Setting> settings;
    for (const auto& entry : kSampleKeys)
        settings.push_back({kSample, entry.key, view_.text(entry.field)});
    settings.push_back({kSample, "Round", boolText(view_.isSelected(Control::Option1))});
    settings.push_back({kSample, "Rectangular", boolText(view_.isSelected(Control::Option3))});
    for (const auto& entry : kSpeedKeys)
        settings.push_back({kMotion, entry.key, view_.text(entry.field)});
    for (const auto& entry : kPolarityKeys) {
        settings.push_back(
            {kMotion, entry.key, textOf(static_cast<std::int64_t>(view_.checkValue(entry.field)))});
    }
    settings.push_back({kMotion, "com", link_.portText});
    return file_.writeSettings(settings);
}

Text saveFailureNotice(const WriteFailure& failure) {
    return u"The settings could not be saved to " + fromUtf8(failure.file.string()) + u": " +
           fromUtf8(failure.reason.message());
}

}  // namespace korva
