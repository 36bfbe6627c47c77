#pragma once
// The wheel-animation test ("Wheel Animation"): with no wheel base connected, turns the Base page's
// wheel picture through its whole range, so that the picture and the mapping of the wheel's
// position onto the steering angle can be checked by eye. A double click on the wheel picture
// opens a new one, modally, and it is freed when closed.
//
// The sweep runs on the GUI thread's timer, a slice of steps per tick, so the wheel picture is only
// ever touched where it lives, and closing the window (by any way) ends the sweep before the window
// goes: no step reaches a window that is gone, and the picture stays where the sweep left it. Play
// is enabled at the opening only while no wheel base is connected, and again at every sweep's end.

#include <QDialog>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class ITimer;
class QPushButton;
class QSlider;

// What the test needs of the main window.
struct TWheelAnimHooks
{
    // The Base page's wheel turned to Position (-100000..100000) of a wheel of MaxAngle degrees.
    std::function<void(int Position, int MaxAngle)> DoWheelRotation;
    // The Base page's steering slider's minimum and maximum.
    std::function<std::pair<int, int>()> SteeringRange;
    // Where the wheel picture is on the screen; the window keeps clear of it. May be empty.
    std::function<QRect()> PictureRect;
};

class TFormWheelAnimTest final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PositionRange = 100000;
    static constexpr int StepCount = 4 * PositionRange;
    static constexpr int SweepIntervalMs = 10;
    // 400000 steps in 4 s.
    static constexpr int StepsPerTick = 1000;

    // The position of step Step (0 <= Step < StepCount) of a sweep: 0 down to -99999, -100000 up
    // to -1, 0 up to 99999, 100000 down to 1.
    static int SweepPosition(int Step);

    // MainWindow: where the window is placed; may be null.
    TFormWheelAnimTest(QWidget *MainWindow, TWheelAnimHooks Hooks);
    ~TFormWheelAnimTest() override;

    // A new test window over MainWindow, shown modally; freed when it closes.
    static void Open(QWidget *MainWindow, const TWheelAnimHooks &Hooks);

    QSlider *testMaxAngle() const { return FMaxAngle; }
    QPushButton *btnPlayTest() const { return FPlay; }
    bool Sweeping() const;
    // The next step of the running sweep (StepCount when none runs).
    int NextStep() const { return FNextStep; }

    void FormShow();
    void btnPlayTestClick();

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void SweepTick();
    void StopSweep();
    void EnablePlay();
    void ShowAngleTip();

    QWidget *FMainWindow;
    TWheelAnimHooks FHooks;
    QSlider *FMaxAngle;
    QPushButton *FPlay;
    std::unique_ptr<ITimer> FSweep;
    int FNextStep = StepCount;
};
