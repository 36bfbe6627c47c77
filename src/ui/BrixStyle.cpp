/*
 * Fusion wrapped in a proxy that answers the menu panel width from a stored value and leaves every
 * other metric to the base style.
 */
#include "ui/BrixStyle.h"

#include <QStyleFactory>

#include <algorithm>

TBrixStyle::TBrixStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

TBrixStyle::TBrixStyle(QStyle *Base) : QProxyStyle(Base) {}

void TBrixStyle::SetMenuBorderWidth(int Value)
{
    FMenuBorderWidth = std::max(Value, 0);
}

int TBrixStyle::pixelMetric(PixelMetric Metric, const QStyleOption *Option, const QWidget *Widget) const
{
    // Returned as stored, never scaled for the screen.
    if (Metric == PM_MenuPanelWidth)
        return FMenuBorderWidth;
    return QProxyStyle::pixelMetric(Metric, Option, Widget);
}
