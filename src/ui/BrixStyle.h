#pragma once
// The program's widget style: Fusion with the few changes our look needs.
//
// Menus keep the border width we give them at every display scaling: the base style scales the
// menu frame with the screen's logical dots per inch, and Qt then scales the whole window once
// more for the device pixel ratio, so a scaled metric would grow the border twice.

#include <QProxyStyle>

class TBrixStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    // The menu border in device-independent pixels: what Fusion gives its menus at the standard
    // resolution.
    static constexpr int DefaultMenuBorderWidth = 0;

    // On the Fusion style.
    TBrixStyle();
    // On Base (taken over); for tests and for a base style of the caller's choice.
    explicit TBrixStyle(QStyle *Base);

    int MenuBorderWidth() const { return FMenuBorderWidth; }
    // Negative widths are taken as 0.
    void SetMenuBorderWidth(int Value);

    int pixelMetric(PixelMetric Metric, const QStyleOption *Option = nullptr,
                    const QWidget *Widget = nullptr) const override;

private:
    int FMenuBorderWidth = DefaultMenuBorderWidth;
};
