#pragma once
// Form2, the splash: one picture, centred, for three seconds.
#include <QTimer>
#include <QWidget>

namespace korva::ui {

class Splash : public QWidget {
  public:
    explicit Splash(QWidget* parent = nullptr);
    QTimer& t1() { return t1_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
    QTimer t1_;
};

}  // namespace korva::ui
