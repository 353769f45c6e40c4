#include "ui/push_buttons.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <cstdlib>

namespace catdeck {
namespace {

bool isEnter(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

PushButtons::PushButtons(QObject* parent) : QObject(parent) {
  if (xcb_connection_t* connection = x11Connection()) {
    // Asked now, read at the first release: the answer is there by then, without a round trip.
    static constexpr char kXInput[] = "XInputExtension";
    xinputQuery_ = xcb_query_extension(connection, sizeof kXInput - 1, kXInput).sequence;
    // Installed only here, on X11; the filter's base class takes it out again when it goes.
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
}

void PushButtons::install(QPushButton* button) { button->installEventFilter(this); }

bool PushButtons::eventFilter(QObject* watched, QEvent* event) {
  // A button being destroyed is no longer a QPushButton by the time its last events come.
  auto* button = qobject_cast<QPushButton*>(watched);
  if (!button) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (isEnter(*key)) {
        QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                        key->isAutoRepeat(), static_cast<quint16>(key->count()));
        QCoreApplication::sendEvent(button, &space);
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed_ = button;
      break;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed_ = nullptr;
      break;
    default:
      return false;
  }
  if (button->updatesEnabled()) {
    button->setUpdatesEnabled(false);
    QMetaObject::invokeMethod(
        button, [button] { button->setUpdatesEnabled(true); }, Qt::QueuedConnection);
  }
  return false;
}

bool PushButtons::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!pressed_ || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
  const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
  if (xinputOpcode_ < 0) {
    xcb_query_extension_reply_t* xinput =
        xcb_query_extension_reply(x11Connection(), {xinputQuery_}, nullptr);
    xinputOpcode_ = xinput && xinput->present ? xinput->major_opcode : 0;
    std::free(xinput);
  }
  if (generic->extension != xinputOpcode_ || generic->event_type != XCB_INPUT_BUTTON_RELEASE)
    return false;
  const auto* release = static_cast<const xcb_input_button_release_event_t*>(message);
  if (release->detail != 1) return false;  // the first (left) button, as Qt reads it
  releasePressed(release->event, QPointF(release->event_x / 65536.0, release->event_y / 65536.0));
  return false;  // Qt handles the event as usual
}

void PushButtons::releasePressed(quintptr window, QPointF position) {
  QPushButton* button = pressed_;
  pressed_ = nullptr;
  if (!button) return;
  QWidget* top = button->window();
  if (!button->isDown() || !top->internalWinId() || top->internalWinId() != window) return;
  const QPointF inTop = position / top->devicePixelRatioF();
  const QPointF local = button->mapFrom(top, inTop);
  QMouseEvent release(QEvent::MouseButtonRelease, local, inTop, button->mapToGlobal(local),
                      Qt::LeftButton, Qt::NoButton, QGuiApplication::keyboardModifiers());
  QCoreApplication::sendEvent(button, &release);
}

}  // namespace catdeck
