#pragma once
// Form3, the connection dialog: a borderless panel that says it is connecting
// while the procedure greets the ports, and offers "Connect" and "Cancel"
// when no port answered.
#include <QDialog>
#include <memory>

#include "link/connection.h"

class QLabel;
class QPushButton;

namespace korva::ui {

class ConnectionDialog : public QDialog, public ConnectionDialogView {
  public:
    ConnectionDialog(DeviceLink& link, EventLoop& loop, QWidget* parent = nullptr);
    ~ConnectionDialog() override;

    // Shows the dialog modally; discovery starts 5 ms after it opens.
    void run();
    ConnectionProcedure& procedure() { return *procedure_; }

    void setEnabled(DialogControl control, bool enabled) override;
    void setVisible(DialogControl control, bool visible) override;
    void close() override;

    using QDialog::setEnabled;
    using QDialog::setVisible;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* widget(DialogControl control) const;

    QLabel* connecting_;  // Ll2
    QLabel* failed_;      // Ll1
    QPushButton* connect_;
    QPushButton* cancel_;
    std::unique_ptr<ConnectionProcedure> procedure_;
};

}  // namespace korva::ui
