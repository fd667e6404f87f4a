/*
 * Shows the panel's menu button with one item and checks its label twice, first at its preferred
 * width and then squeezed, where only the visible title may shorten.
 */
#include "VelmoraTrovik/workbench/LongSessionPanelMetaMenu.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace velmora::test {

TEST(PanelMetaMenuTest, itsLabelIsTheTitleOnOneLineThenAFaintArrow)
{
    LongSessionPanelMetaMenu menu(QStringLiteral("Meeting notes"), [] { return AppLanguage::en; });
    menu.itemsMenu()->addAction(QStringLiteral("Summary"));
    // At the preferred size the title must fit uncut.
    menu.resize(menu.sizeHint());
    menu.show();
    EXPECT_EQ(menu.titleLabel()->text(), QStringLiteral("Meeting notes"));
    EXPECT_EQ(menu.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(menu.arrowLabel()->text(), QStringLiteral("▾"));
    EXPECT_EQ(menu.titleLabel()->font(), VLFont::system(11, VLFontWeight::medium, AppLanguage::en));
    EXPECT_EQ(menu.arrowLabel()->font(), VLFont::system(8, VLFontWeight::semibold, AppLanguage::en));
    const QColor ink = menu.titleLabel()->palette().color(QPalette::WindowText);
    EXPECT_EQ(ink, VLColor::vlTextSecondary().resolve(&menu));
    // The arrow uses the title's ink at 42% of its alpha: an ink alpha of 0.5 would give 0.21. The
    // tolerance absorbs colour rounding.
    EXPECT_NEAR(menu.arrowLabel()->palette().color(QPalette::WindowText).alphaF(), ink.alphaF() * 0.42, 0.01);
    EXPECT_EQ(menu.menu()->actions().size(), 1);
    EXPECT_EQ(menu.popupMode(), QToolButton::InstantPopup);

    // Narrow: the title is cut at its tail, the arrow stays.
    menu.resize(60, menu.height());
    const QString cut = menu.titleLabel()->text();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // Dropping the ellipsis must leave a prefix of the title.
    EXPECT_TRUE(QStringLiteral("Meeting notes").startsWith(cut.chopped(1)));
    // Screen readers still get the full title.
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("Meeting notes"));
}

} // namespace velmora::test
