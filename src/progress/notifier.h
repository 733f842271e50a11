#pragma once
// Tells the operator's desktop something worth knowing away from the saw: a
// run has ended, the line has failed. Shown by the desktop's own notification
// service; no sound, no window of our own. Where the desktop has no such
// service nothing happens.
#include <string_view>

namespace korva {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Returns at once.
    virtual void notify(std::string_view text) = 0;
};

}  // namespace korva
