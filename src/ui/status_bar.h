#pragma once
// The status line below the operator panel: what the saw does, a run's
// progress, and how the controller answers, in the operator's language. It
// takes no focus and sits under the panel, which keeps every control where
// it is.
#include <QStatusBar>

#include "progress/status_line.h"

class QLabel;
class QProgressBar;

namespace korva::ui {

class StatusBar : public QStatusBar {
  public:
    // Its height; the window grows by it.
    static constexpr int kHeight = 26;

    explicit StatusBar(QWidget* parent);
    // Shows `line`, translated; a line already shown changes nothing.
    void show(const StatusLine& line);

    QLabel& stateLabel() const { return *state_; }
    QLabel& healthLabel() const { return *health_; }
    QProgressBar& progressBar() const { return *progress_; }

  private:
    QLabel* state_;
    QProgressBar* progress_;
    QLabel* health_;
    std::optional<StatusLine> shown_;
};

}  // namespace korva::ui
