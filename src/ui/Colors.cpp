/*
 * Contrast between two colours from their sRGB relative luminance, and a colour pulled toward
 * black or white until it reads on a background.
 */
#include "ui/Colors.h"

#include <algorithm>
#include <cmath>

namespace {

double Channel(double Value)
{
    return Value <= 0.04045 ? Value / 12.92 : std::pow((Value + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &Color)
{
    const QColor rgb = Color.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) + 0.0722 * Channel(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = Luminance(A);
    const double b = Luminance(B);
    // Lighter over darker, so the ratio runs from 1 for equal colours to 21 for black on white.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor &Color, const QColor &Background, double MinContrast)
{
    const QColor start = Color.toRgb();
    const QColor end = Luminance(Background) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    QColor shown = start;
    // Up to ten steps of a tenth each. Step 10 is black or white itself, and it is returned even
    // if still short of MinContrast. For example, blend(200, 0) at step 3 gives 200 - 200 * 3 / 10
    // = 140.
    for (int step = 1; step <= 10 && ContrastRatio(shown, Background) < MinContrast; ++step) {
        const auto blend = [step](int From, int To) { return From + (To - From) * step / 10; };
        shown = QColor(blend(start.red(), end.red()), blend(start.green(), end.green()),
                       blend(start.blue(), end.blue()), start.alpha());
    }
    return shown;
}
