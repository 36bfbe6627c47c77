#pragma once
// The "Tips" group of the Shifter page: one of five tips, changed for another at random every 3 to
// 7 seconds while the page is shown (the same tip may come twice in a row). Hidden, the page keeps
// its tip and the timer keeps its interval.

#include "ui/BrixGroupBox.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class ITimer;
class QLabel;

class TShifterTips : public TBrixGroupBox
{
public:
    static constexpr int FirstTipMs = 3000;
    static const std::array<QString, 5> Texts;

    // Shown: whether the Shifter page is on screen.
    TShifterTips(std::function<bool()> Shown, QWidget *Parent);
    ~TShifterTips() override;

    // Picks tip numbers and intervals (low..high inclusive); QRandomGenerator by default.
    std::function<int(int Low, int High)> RandomRange;

    // The timer is made with the group and runs from here on; its first tick comes FirstTipMs later.
    void StartTimer();
    // The timer's tick.
    void timerTipsTimer();

    QLabel *Label() const { return FTips; }
    ITimer *Timer() const { return FTimer.get(); }

private:
    std::function<bool()> FShown;
    QLabel *FTips = nullptr;
    std::unique_ptr<ITimer> FTimer;
};
