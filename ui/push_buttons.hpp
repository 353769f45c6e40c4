#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QPushButton;

namespace catdeck {

// What the window's push buttons do beyond Qt's own handling, installed on each of them:
//
// - Enter (Return or the keypad's Enter) presses a focused button as Space does: down on the
//   key press, clicked on its release.
// - A click's clicked() comes before any repaint of the button. Qt repaints a button
//   synchronously while it handles a mouse press or key press, and again inside its release
//   handling just before it emits clicked(); on X11 each of those repaints first waits for the
//   X server to be done with the shared image (a round trip). Updates of the button are held
//   off while Qt handles the event and let go right after it, so the new look is painted in the
//   same pass of the event loop, after the frame has gone out.
// - On X11, the mouse release that ends a click on a pressed button is handed to that button as
//   soon as the X event is read, instead of after Qt's queue of window-system events has been
//   worked through. It is Qt's own release handling that runs (hit test, clicked()); when Qt's
//   queued release reaches the button later, the button is no longer down and does nothing
//   more.
class PushButtons : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit PushButtons(QObject* parent = nullptr);

  void install(QPushButton* button);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // Hands a left-button release at `position` (device pixels) in the top-level window `window`
  // to the button that the left press went to, if it is still down there; the X event handler.
  void releasePressed(quintptr window, QPointF position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QPushButton> pressed_;  // the button a left mouse press went to, until its release
  unsigned xinputQuery_ = 0;       // the request asking for the X Input extension
  int xinputOpcode_ = -1;          // major opcode of the X Input extension; -1: not asked yet
};

}  // namespace catdeck
