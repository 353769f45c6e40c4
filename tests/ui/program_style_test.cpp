#include "ui/program_style.hpp"

#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

namespace catdeck {
namespace {

// Drawn, every icon is the desktop style's own, the overflow buttons' included.
TEST(ProgramStyle, IconsAreTheBaseStylesWhenDrawn) {
  ProgramStyle style;
  for (const QStyle::StandardPixmap which :
       {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
        QStyle::SP_DialogOkButton, QStyle::SP_ArrowDown}) {
    SCOPED_TRACE(which);
    const QIcon ours = style.standardIcon(which);
    const QIcon base = style.baseStyle()->standardIcon(which);
    EXPECT_FALSE(ours.isNull());
    EXPECT_EQ(ours.availableSizes(), base.availableSizes());
    for (const int side : {8, 16, 32}) {
      EXPECT_EQ(ours.actualSize(QSize(side, side)), base.actualSize(QSize(side, side)));
      EXPECT_EQ(ours.pixmap(side).toImage(), base.pixmap(side).toImage());
      EXPECT_EQ(ours.pixmap(side, QIcon::Disabled).toImage(),
                base.pixmap(side, QIcon::Disabled).toImage());
    }
  }
}

}  // namespace
}  // namespace catdeck
