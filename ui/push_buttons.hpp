#pragma once

#include <QObject>

class QPushButton;

namespace catdeck {

// Enter (Return or the keypad's Enter) presses a focused push button as Space does: down on the
// key press, clicked on its release. Installed on each of the window's buttons.
class PushButtons : public QObject {
  Q_OBJECT

 public:
  explicit PushButtons(QObject* parent = nullptr) : QObject(parent) {}

  void install(QPushButton* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace catdeck
