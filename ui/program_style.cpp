#include "ui/program_style.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>

namespace catdeck {
namespace {

// Stands for one of a style's standard icons and asks the style for it at first use.
class DeferredStyleIcon : public QIconEngine {
 public:
  DeferredStyleIcon(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("catdeck.deferred-style-icon"); }
  QIconEngine* clone() const override { return new DeferredStyleIcon(*this); }

 private:
  const QIcon& icon() {
    if (read_.isNull() && style_) read_ = style_->standardIcon(which_);
    return read_;
  }

  QPointer<QStyle> style_;
  QStyle::StandardPixmap which_;
  QIcon read_;
};

}  // namespace

ProgramStyle::ProgramStyle(QStyle* base) : QProxyStyle(base) {}

QIcon ProgramStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                 const QWidget* widget) const {
  if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
    return QIcon(new DeferredStyleIcon(baseStyle(), which));
  return QProxyStyle::standardIcon(which, option, widget);
}

}  // namespace catdeck
