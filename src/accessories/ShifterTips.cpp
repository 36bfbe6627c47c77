/*
 * Shows a rotating tip in the Tips group. The label starts on the second text. Once StartTimer
 * enables the timer, each tick, while FShown reports true, picks one of the five texts at random
 * and sets a new random interval of 3 to 7 seconds.
 */
#include "accessories/ShifterTips.h"

#include "ui/TimerSource.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <utility>

const std::array<QString, 5> TShifterTips::Texts = {
    QStringLiteral("LED Static Color uses Fade Color."),
    QStringLiteral("Those grid lines are draggable. Make use of  the feature."),
    QStringLiteral("You can only display one debug stat at a time."),
    QStringLiteral("Factory reset will clear all saved data from the ROM."),
    QStringLiteral("After you disable LED, re-plug your device."),
};

TShifterTips::TShifterTips(std::function<bool()> Shown, QWidget *Parent)
    : TBrixGroupBox(QStringLiteral("Tips"), Parent), FShown(std::move(Shown))
{
    // bounded excludes its upper limit, so High + 1 makes the range inclusive: (1, 5) yields 1..5.
    RandomRange = [](int Low, int High) { return QRandomGenerator::global()->bounded(Low, High + 1); };
    setObjectName(QStringLiteral("GroupTips"));
    SetCaptionOffset(2);
    auto *layout = new QVBoxLayout(this);
    FTips = new QLabel(Texts[1], this);
    FTips->setObjectName(QStringLiteral("lblTips"));
    FTips->setWordWrap(true);
    layout->addWidget(FTips);
    FTimer = TimerSource().CreateTimer();
    FTimer->SetInterval(FirstTipMs);
    FTimer->SetOnTimer([this] { timerTipsTimer(); });
}

TShifterTips::~TShifterTips()
{
    // Stops the timer before the members it ticks into are gone.
    FTimer->SetEnabled(false);
}

void TShifterTips::StartTimer()
{
    FTimer->SetEnabled(true);
}

void TShifterTips::timerTipsTimer()
{
    // While FShown is false a tick changes nothing, and the interval stays as it was.
    if (!FShown())
        return;
    FTips->setText(Texts[static_cast<std::size_t>(RandomRange(1, 5) - 1)]);
    FTimer->SetInterval(RandomRange(3000, 7000));
}
