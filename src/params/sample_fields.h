#pragma once
// The sample, wafer and cutting entries: keystroke filters, change validators
// with their set-backs, the shape options and the slice count that follows
// every change of the width, the cut width or the kerf.
#include "control/controller_state.h"
#include "control/main_view.h"

namespace korva {

class SampleFields {
  public:
    SampleFields(MainView& view, ControllerState& state) : view_(view), state_(state) {}

    static bool handles(Control field);
    int onKeyPress(Control field, int keyCode);
    // What the operator pastes or drops: the slice number is a whole count,
    // so a paste holding a character its key filter drops (a full stop above
    // all) is refused whole, as the typed character would have been. Other
    // fields take any paste and answer it in their validators.
    bool acceptsPaste(Control field, TextView inserted);
    void onChange(Control field);

    // Click handler of Option1 ("Round", round = true) and Option3 ("Block").
    void onShapeSelected(bool round);

    // qigejisuan: how many slices of cut width plus kerf fit across the
    // width, written into the slice number. Raises ConversionError on an
    // unreadable operand or a zero pitch.
    void qigejisuan();

    struct Row;

  private:
    void accept(Control field);

    MainView& view_;
    ControllerState& state_;
};

}  // namespace korva
