#pragma once
// form1, the operator's working window: its controls laid out as the operator
// has always had them, implementing MainView for the logic behind it.
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "app/form1_logic.h"
#include "control/main_view.h"

class QAbstractButton;
class QCheckBox;
class QMessageBox;
class QRadioButton;

namespace korva::ui {

class EntryField;
class StatusBar;

class MainWindow : public QWidget, public MainView {
  public:
    MainWindow(DeviceLink& link, EventLoop& loop, SettingsFile& settings,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    Form1Logic& logic() { return *logic_; }
    // Runs the load handler: the settings, then the start-up timer.
    void load();
    // The control named `name` ("Frame2(0)", "Xsedu" ...), or nullptr.
    QWidget* control(const QString& name) const;
    // The system ends the program: the saw is told to stop, the settings are
    // saved and the window closes without the exit question. `closeWindow`
    // false: the display may be gone, the window is left alone.
    void endBySystem(bool closeWindow = true);
    // The close has been confirmed (or the system ended the program).
    bool unloaded() const { return unloaded_; }
    // The status line below the panel, and bringing it up to date with the
    // saw now (it also follows by itself).
    StatusBar& statusBar() const { return *statusBar_; }
    void refreshStatusLine();

    // Answers message boxes instead of showing them (for tests and scripts).
    std::function<int(const QString&, MessageButtons)> messageHandler;
    // Replaces the non-blocking notice box (tests).
    std::function<void(const QString&)> noticeHandler;

    // MainView
    void setEnabled(Control control, bool enabled) override;
    bool isEnabled(Control control) const override;
    void setVisible(Control control, bool visible) override;
    bool isVisible(Control control) const override;
    Text text(Control field) const override;
    void setText(Control field, TextView text) override;
    bool isSelected(Control option) const override;
    void setSelected(Control option, bool selected) override;
    int checkValue(Control box) const override;
    void setCheckValue(Control box, int value) override;
    int messageBox(TextView text, MessageButtons buttons) override;
    void showNotice(TextView text) override;
    void setTitle(TextView title) override;

    using QWidget::isEnabled;
    using QWidget::isVisible;
    using QWidget::setEnabled;
    using QWidget::setVisible;

  protected:
    // Escape on any control of the window, and in the window's boxes while
    // the saw moves, presses the lit stop.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void build();
    // Escape in a box the window put up (`box` is its window).
    bool escapeInBox(QWidget& box);
    void reportExitProblems();
    QWidget* widget(Control control) const;
    EntryField* field(Control control) const;

    std::map<QString, QWidget*> byName_;
    std::array<QWidget*, kControlCount> controls_{};
    std::unique_ptr<Form1Logic> logic_;
    StatusBar* statusBar_ = nullptr;
    bool pinned_ = false;
    QPoint pinnedAt_;
    bool unloaded_ = false;
    QPointer<QMessageBox> question_;  // the exit question while it is open
    std::map<QString, QPointer<QMessageBox>> notices_;
};

}  // namespace korva::ui
