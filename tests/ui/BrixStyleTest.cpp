// Our style's menu border: the width we give, whatever the base style would scale it to.

#include "ui/BrixStyle.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QStyleFactory>

namespace {

// A base style that scales the menu frame as Fusion does on a 2x screen.
class TScalingBase final : public QProxyStyle
{
public:
    TScalingBase() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int pixelMetric(PixelMetric Metric, const QStyleOption *Option, const QWidget *Widget) const override
    {
        if (Metric == PM_MenuPanelWidth)
            return 2 * QProxyStyle::pixelMetric(Metric, Option, Widget) + 1;
        return QProxyStyle::pixelMetric(Metric, Option, Widget);
    }
};

TEST(BrixStyle, MenuBorderKeepsItsWidthOverAScalingBase)
{
    auto *base = new TScalingBase();
    const int scaled = base->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, nullptr);
    const int buttonMargin = base->pixelMetric(QStyle::PM_ButtonMargin, nullptr, nullptr);
    TBrixStyle style(base);
    ASSERT_NE(scaled, TBrixStyle::DefaultMenuBorderWidth);

    QMenu menu;
    menu.setStyle(&style);
    EXPECT_EQ(menu.style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu),
              TBrixStyle::DefaultMenuBorderWidth);
    style.SetMenuBorderWidth(3);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuPanelWidth), 3);
    style.SetMenuBorderWidth(-4);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuPanelWidth), 0);
    // Everything else is the base style's.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ButtonMargin), buttonMargin);
    menu.setStyle(nullptr);
}

TEST(BrixStyle, StandsOnFusion)
{
    TBrixStyle style;
    ASSERT_NE(style.baseStyle(), nullptr);
    EXPECT_EQ(style.baseStyle()->name().toLower(), QStringLiteral("fusion"));
}

} // namespace
