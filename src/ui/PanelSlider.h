#pragma once
// A control that slides between two positions on a timer: the entries of the device side panel
// come in from the right edge of the main window and hide again by themselves.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class ITimer;

enum class TSlideDirection : int
{
    sdVertical = 0,  // the control moves along its top coordinate
    sdHorizontal = 1 // along its left coordinate
};

// Moves Pos one step toward Target and returns true; when Pos already lies within Tolerance of
// Target it is set to Target and the result is false. The step is Step rounded to the nearest
// whole number (halves to even), at least 1; the new Pos is rounded likewise.
bool StepToward(float &Pos, float Tolerance, float Step, float Target);

class TPanelSlider : public QObject
{
    Q_OBJECT

public:
    // Timers come from the timer source in charge (ui/TimerSource.h).
    explicit TPanelSlider(QObject *AOwner = nullptr);
    ~TPanelSlider() override;

    // Divisor of the remaining distance. Each animation step overwrites it with its own value.
    float AnimationFactor() const { return FAnimationFactor; }
    void SetAnimationFactor(float Value) { FAnimationFactor = Value; }
    int MinPos() const { return FMin; }
    void SetMinPos(int Value) { FMin = Value; }
    int MaxPos() const { return FMax; }
    void SetMaxPos(int Value) { FMax = Value; }
    // Set once a slide toward MinPos has ended.
    bool Showing() const { return FShowing; }
    void SetShowing(bool Value) { FShowing = Value; }
    // Hide again 15 s after the control came to rest at MinPos.
    bool AutoClose() const { return FAutoClose; }
    void SetAutoClose(bool Value) { FAutoClose = Value; }
    TSlideDirection Direction() const { return FDirection; }
    void SetDirection(TSlideDirection Value) { FDirection = Value; }
    // The moved control; not owned. A control that goes away ends any slide.
    QWidget *Panel() const;
    void SetPanel(QWidget *Value);
    bool Running() const { return FSlidingIn || FSlidingOut; }

    // Switches the automatic close check on when AutoClose is set, off otherwise. The check's timer
    // runs only while the control stands shown.
    void Activate();
    // From MinPos slides toward MaxPos, from MaxPos toward MinPos; a control between the two, or one
    // already sliding toward the end it stands at, is left alone.
    void Run();
    // Final: every timer stops at its next tick and the control never moves again.
    void Stop();

    // Time to stand shown before the automatic close.
    static constexpr int AutoCloseMs = 15000;
    static constexpr int TimerIntervalMs = 200;

private:
    int Position() const;
    void SetPosition(int Value);
    // One animation step toward Target; false when the slide is over.
    bool Step(int Target, float Factor);
    void TimerInTick();
    void TimerOutTick();
    void CloseTimerTick();
    void StartStopWatch();
    void ResetStopWatch();

    std::unique_ptr<ITimer> FTimerIn;  // toward MaxPos
    std::unique_ptr<ITimer> FTimerOut; // toward MinPos
    std::unique_ptr<ITimer> FCloseTimer;
    float FAnimationFactor = 4.0F;
    int FMin = 0;
    int FMax = 0;
    bool FSlidingIn = false;
    bool FSlidingOut = false;
    bool FShowing = false;
    QPointer<QWidget> FPanel;
    TSlideDirection FDirection = TSlideDirection::sdVertical;
    bool FStopWatchRunning = false;
    qint64 FStopWatchStart = 0;
    bool FAutoClose = false;
    bool FCloseCheck = false;
    bool FCancelled = false;
};

// Runs the sliders in list order with a message-pumping wait of GapMs before every slider but the
// first. Timers, device reports and clicks are handled during the waits, so the panel may be rebuilt
// meanwhile, which frees these sliders: the run then stops at the first slider that is gone instead
// of touching it, and the result is false. It also stops when the program starts closing.
bool RunSlidersInTurn(QList<QPointer<TPanelSlider>> Sliders, int GapMs);
