#pragma once

#include <QProxyStyle>

namespace catdeck {

// The desktop's own style for every widget, with one difference in timing: the icon of a menu
// bar's overflow button (shown only when the bar is too narrow for its entries) is read when it
// is first drawn, not when the menu bar is made. The style reads that icon from a PNG file and,
// left to guess the format, Qt loads every image format plugin to ask about it; the window's menu
// bar always has room, so that happened at every start for an icon nobody sees. Drawn, the icon
// is the style's own.
class ProgramStyle : public QProxyStyle {
 public:
  // Over `base`, which the style takes; without one, over the style the application would make.
  explicit ProgramStyle(QStyle* base = nullptr);

  QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace catdeck
