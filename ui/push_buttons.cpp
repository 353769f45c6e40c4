#include "ui/push_buttons.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace catdeck {
namespace {

bool isEnter(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

void PushButtons::install(QPushButton* button) { button->installEventFilter(this); }

bool PushButtons::eventFilter(QObject* watched, QEvent* event) {
  // A button being destroyed is no longer a QPushButton by the time its last events come.
  auto* button = qobject_cast<QPushButton*>(watched);
  if (!button || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!isEnter(*key)) return false;
  QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                  key->isAutoRepeat(), static_cast<quint16>(key->count()));
  QCoreApplication::sendEvent(button, &space);
  return true;
}

}  // namespace catdeck
