/*
 * Builds and runs the Shifter page's Options group. The constructor lays out the trails box,
 * analog mode, the inversion combo and the filter spin box, then an LED caption group holding one
 * check per effect, the fade colour button and the brightness and speed sliders. ShowOptions
 * pushes a shifter configuration into these controls, and FillPageValues and GetLEDEffectMask read
 * them back, so the controls themselves hold the values between a read and a write. The fade
 * colour lives in FFadeColorValue and shows as a swatch icon. An event filter on the LED group and
 * the information image drives the status-bar mask and the balloon.
 */
#include "accessories/ShifterOptions.h"

#include "accessories/AccessoryPageHost.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "ui/BrixColorDialog.h"
#include "ui/CaptionCheckGroupBox.h"
#include "ui/Colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Draws the information badge at run time: a filled circle with a stem and a dot, on a transparent
// background.
QPixmap InfoPixmap()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x30, 0x80, 0xE0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(8, 7), QPointF(8, 12.5));
    painter.drawPoint(QPointF(8, 4));
    return pixmap;
}

// Turns the stored colour through QColorFromTColor and gives it a one-pixel dark grey border. The
// size 28x14 matches the icon size the constructor gives the fade colour button.
QPixmap ColourSwatch(std::int32_t Color)
{
    QPixmap pixmap(28, 14);
    pixmap.fill(QColorFromTColor(static_cast<TColor>(Color)));
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return pixmap;
}

// Gives eight upper-case hex digits, zero-padded; for example, 0x1F5 gives "000001F5".
QString Hex8(std::uint32_t Value)
{
    return QStringLiteral("%1").arg(Value, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

TShifterOptions::TShifterOptions(IAccessoryPageHost &Host, QWidget *Parent)
    : TBrixGroupBox(QStringLiteral("Options"), Parent), FHost(Host)
{
    setObjectName(QStringLiteral("GroupOptions"));
    SetCaptionOffset(2);
    auto *layout = new QGridLayout(this);
    int row = 0;
    FTrails = new QCheckBox(QStringLiteral("Display trails"), this);
    FTrails->setObjectName(QStringLiteral("chkTrails"));
    layout->addWidget(FTrails, row, 0);
    FAnalogMode = new QCheckBox(QStringLiteral("Analog mode"), this);
    FAnalogMode->setObjectName(QStringLiteral("chkAnalogMode"));
    FAnalogMode->setToolTip(QStringLiteral("Analog mode is enabled by default. Untick to use I2C mode"));
    // row only advances after the second widget, so the trails box and analog mode share row 0.
    layout->addWidget(FAnalogMode, row++, 1);
    layout->addWidget(new QLabel(QStringLiteral("Inversion mode"), this), row, 0);
    FInversion = new QComboBox(this);
    FInversion->setObjectName(QStringLiteral("comboInversionMode"));
    FInversion->addItems(
        {QStringLiteral("None"), QStringLiteral("X Only"), QStringLiteral("Y Only"), QStringLiteral("Both")});
    layout->addWidget(FInversion, row++, 1);
    layout->addWidget(new QLabel(QStringLiteral("Filtering factor"), this), row, 0);
    FFilter = new QSpinBox(this);
    FFilter->setObjectName(QStringLiteral("FilterFactor"));
    // The range 0..255 fits the configuration's one-byte FilterFactor. The value 32 only shows
    // until ShowOptions sets one.
    FFilter->setRange(0, 255);
    FFilter->setValue(32);
    FFilter->setToolTip(QStringLiteral("If you see noise, increase this value"));
    layout->addWidget(FFilter, row++, 1);

    // The LED switch in the group's caption is one of the options the configuration carries; the
    // effects, colour, brightness and speed stay usable whatever it shows.
    FEnableLED = new TCaptionCheckGroupBox(QStringLiteral("Enable LED Effects"), this);
    FEnableLED->setObjectName(QStringLiteral("chkEnableLED"));
    FEnableLED->setChecked(false);
    // Mouse tracking delivers MouseMove events without a button held. The event filter turns those
    // events into the mask in the status bar.
    FEnableLED->setMouseTracking(true);
    FEnableLED->installEventFilter(this);
    auto *led = new QGridLayout(FEnableLED);
    for (int k = 0; k < ShifterEffectCount; ++k) {
        const TShifterEffect &effect = ShifterEffects[static_cast<std::size_t>(k)];
        auto *check = new QCheckBox(QString::fromLatin1(effect.Caption), FEnableLED);
        check->setObjectName(QString::fromLatin1(effect.Name));
        FEffects[static_cast<std::size_t>(k)] = check;
        // Effects fill two columns: effect k goes to row k/2, column k%2, so k=5 lands on row 2,
        // column 1.
        led->addWidget(check, k / 2, k % 2);
    }
    // This is the first row after the effects. Rounding up covers an odd count: 11 effects use
    // rows 0..5, and the fade colour goes on row 6.
    int ledRow = (ShifterEffectCount + 1) / 2;
    led->addWidget(new QLabel(QStringLiteral("Fade color"), FEnableLED), ledRow, 0);
    FFadeColor = new QToolButton(FEnableLED);
    FFadeColor->setObjectName(QStringLiteral("fadeColorSelector"));
    FFadeColor->setIconSize(QSize(28, 14));
    FFadeColor->setIcon(ColourSwatch(FFadeColorValue));
    connect(FFadeColor, &QToolButton::clicked, this, [this] { ChooseFadeColor(); });
    led->addWidget(FFadeColor, ledRow++, 1, Qt::AlignLeft);
    // Adds a captioned 0..255 slider on the next LED row and stores it in Field. The lambda
    // captures by reference, so ledRow keeps advancing across calls.
    auto slider = [&](QSlider *&Field, const char *Name, const char *Caption) {
        led->addWidget(new QLabel(QString::fromLatin1(Caption), FEnableLED), ledRow, 0);
        Field = new QSlider(Qt::Horizontal, FEnableLED);
        Field->setObjectName(QString::fromLatin1(Name));
        Field->setRange(0, 255);
        Field->setValue(128);
        Field->setTickPosition(QSlider::NoTicks);
        led->addWidget(Field, ledRow++, 1);
    };
    slider(FBrightness, "sLEDBrightness", "Brightness");
    slider(FSpeed, "sLEDSPeed", "Speed");
    FInfoImage = new QLabel(FEnableLED);
    FInfoImage->setObjectName(QStringLiteral("EsImage1"));
    FInfoImage->setPixmap(InfoPixmap());
    FInfoImage->setCursor(Qt::PointingHandCursor);
    // The label has no click signal of its own, so the filter catches its MouseButtonRelease.
    FInfoImage->installEventFilter(this);
    led->addWidget(FInfoImage, ledRow, 1, Qt::AlignRight);
    layout->addWidget(FEnableLED, row++, 0, 1, 2);
    // Stretch on the row below the LED group keeps the controls packed at the top.
    layout->setRowStretch(row, 1);
}

void TShifterOptions::LoadCustomColors(TBrixConfig &Settings)
{
    // Clearing first makes a reload replace the list rather than add to it.
    FCustomColors.clear();
    const QString text =
        Settings.ReadString(QStringLiteral("Shifter"), QStringLiteral("CustomColors"), QString());
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // "ColorA=FFFFFF": the name is only the slot's.
        const QString value = item.section(QLatin1Char('='), -1).trimmed();
        bool ok = false;
        const std::uint32_t colour = value.toUInt(&ok, 16);
        // Items that don't parse as hex are skipped, and no more than CustomColorCount are kept.
        // The mask on the next line drops the top byte.
        if (ok && FCustomColors.size() < TBrixColorDialog::CustomColorCount)
            FCustomColors.append(colour & 0x00FFFFFFu);
    }
}

void TShifterOptions::ShowOptions(const TShifterConfig &Config)
{
    FEnableLED->setChecked(Config.EnableLED);
    FAnalogMode->setChecked(Config.AnalogMode);
    // Clamped to the combo's last entry, so an InversionMode above 3 shows as "Both" instead of
    // leaving no selection.
    FInversion->setCurrentIndex(std::min<int>(Config.InversionMode, FInversion->count() - 1));
    FFilter->setValue(Config.FilterFactor);
    const std::array<bool, ShifterEffectCount> effects = LEDEffectsOf(Config.LEDEffects);
    for (std::size_t k = 0; k < effects.size(); ++k)
        FEffects[k]->setChecked(effects[k]);
    // Goes through SetFadeColor rather than a bare assignment, so the swatch icon follows the
    // value.
    SetFadeColor(Config.FadeColor);
    FBrightness->setValue(Config.LEDBrightness);
    FSpeed->setValue(Config.LEDSpeed);
}

void TShifterOptions::FillPageValues(TShifterPageValues &Values) const
{
    Values.EnableLED = FEnableLED->isChecked();
    for (std::size_t k = 0; k < Values.Effects.size(); ++k)
        Values.Effects[k] = FEffects[k]->isChecked();
    Values.AnalogMode = FAnalogMode->isChecked();
    Values.InversionIndex = FInversion->currentIndex();
    Values.FilterFactor = FFilter->value();
    // The stored value is used; the button only shows an icon of it.
    Values.FadeColor = FFadeColorValue;
    Values.LEDBrightness = FBrightness->value();
    Values.LEDSpeed = FSpeed->value();
}

std::uint32_t TShifterOptions::GetLEDEffectMask() const
{
    std::array<bool, ShifterEffectCount> checked{};
    for (std::size_t k = 0; k < checked.size(); ++k)
        checked[k] = FEffects[k]->isChecked();
    // The mask is rebuilt from the boxes' current state, not from the last configuration read.
    return LEDEffectMask(checked);
}

void TShifterOptions::SetFadeColor(std::int32_t Color)
{
    FFadeColorValue = Color;
    FFadeColor->setIcon(ColourSwatch(Color));
}

void TShifterOptions::chkEnableLEDMouseMove()
{
    // The status bar shows "0x" plus eight digits; bit 31 alone shows as 0x80000000.
    FHost.SetDetailText(QStringLiteral("0x") + Hex8(GetLEDEffectMask()));
}

void TShifterOptions::EsImage1Click()
{
    // The balloon shows the mask through IntToBin with 16 as its digit argument, and hides after
    // 3500 ms.
    FHost.ShowBalloon(FEnableLED,
                      QStringLiteral("Static LED will use FadeColor. Enabled LED Effects: ") +
                          IntToBin(GetLEDEffectMask(), 16),
                      3500);
}

void TShifterOptions::ChooseFadeColor()
{
    TBrixColorDialog dialog;
    dialog.Color = static_cast<TColor>(FFadeColorValue);
    for (std::uint32_t colour : FCustomColors)
        dialog.CustomColors.append(colour);
    // If this group is destroyed while Execute runs, the QPointer becomes null and the method
    // returns before touching any member.
    QPointer<TShifterOptions> self(this);
    const bool chosen = dialog.Execute(this);
    if (!self)
        return;
    // The custom colours are taken back whether or not a colour was chosen. Each is saved with a
    // letter and six hex digits, so index 1 holding 0x00123456 gives ColorB=123456.
    FCustomColors.clear();
    QStringList items;
    for (int i = 0; i < dialog.CustomColors.size(); ++i) {
        FCustomColors.append(dialog.CustomColors[i]);
        items << QStringLiteral("Color%1=%2")
                     .arg(QChar(QLatin1Char('A').unicode() + i))
                     .arg(Hex8(dialog.CustomColors[i]).right(6));
    }
    // Only a confirmed choice changes the fade colour.
    if (chosen)
        SetFadeColor(static_cast<std::int32_t>(dialog.Color));
    // The list is written only when Config is not null.
    if (Config != nullptr)
        Config->WriteString(QStringLiteral("Shifter"), QStringLiteral("CustomColors"),
                            items.join(QLatin1Char(',')));
}

bool TShifterOptions::eventFilter(QObject *Watched, QEvent *Event)
{
    // The event still goes on to the base class's filter, whose result decides whether it is
    // consumed.
    if (Watched == FEnableLED && Event->type() == QEvent::MouseMove)
        chkEnableLEDMouseMove();
    else if (Watched == FInfoImage && Event->type() == QEvent::MouseButtonRelease)
        EsImage1Click();
    return TBrixGroupBox::eventFilter(Watched, Event);
}
