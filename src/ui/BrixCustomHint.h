#pragma once
// Balloon hints that fade in, stay for a while and fade out again.
//
// Each ShowHint makes a new hint window and queues it; a GUI-thread timer runs the fades: the
// newest queued window appears after Delay, fades in over about 600 ms, holds until HideHint, a
// newer hint or the end of HideAfter, and fades out over about 610 ms. A newer hint replaces the one
// on screen at once, at full opacity.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class ITimer;
class QPainter;
class QWidget;
class TBrixCustomHintWindow;

enum class TBalloonHintStyle : int
{
    bhsStandard = 0,
    bhsBalloon = 1 // placed 10 pixels right of the centred position
};

class TBrixCustomHint : public QObject
{
    Q_OBJECT

public:
    explicit TBrixCustomHint(QObject *AOwner = nullptr);
    ~TBrixCustomHint() override;
    TBrixCustomHint(const TBrixCustomHint &) = delete;
    TBrixCustomHint &operator=(const TBrixCustomHint &) = delete;

    // First and second line of the next hint.
    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }
    const QString &Description() const { return FDescription; }
    void SetDescription(const QString &Value) { FDescription = Value; }
    TBalloonHintStyle Style() const { return FStyle; }
    void SetStyle(TBalloonHintStyle Value) { FStyle = Value; }
    // Wait in ms before a hint appears.
    unsigned Delay() const { return FShowDelay; }
    void SetDelay(unsigned Value) { FShowDelay = Value; }
    // Display time in ms before the fade-out; -1 keeps the hint until HideHint or a newer hint.
    int HideAfter() const { return FHideAfter; }
    void SetHideAfter(int Value) { FHideAfter = Value; }
    // Set by every new hint, cleared to end the current one.
    bool ShowingHint() const { return FShow; }
    // The window of the latest hint while it exists.
    TBrixCustomHintWindow *Hint() const;

    // Shows the current Title and Description centred below the screen point, or above it in the
    // lower half of the screen.
    void ShowHint(const QPoint &Point);
    // Likewise for a screen rectangle (below its bottom edge, or above its top edge).
    void ShowHint(const QRect &Rect);
    // At the screen point (0, 0).
    void ShowHint();
    // At the control's bottom centre; nothing for a null control. The point is mapped to the screen
    // when the control has a parent.
    void ShowHint(QWidget *Control);
    // Ends the hint on screen: it fades out at the next check (within 60 ms).
    void HideHint();

    // Paints a hint window: a light-yellow field with a black frame, the title centred in the upper
    // half and the description in the lower half (each in the whole window when alone).
    virtual void PaintHint(TBrixCustomHintWindow *HintWindow, QPainter &Canvas);
    // Sizes a hint window to the component's current Title (measured bold) and Description. A text
    // with line breaks takes one line for each, and a line wider than the window's MaxTextWidth
    // wraps at word boundaries, so that a long explanation stays readable on the screen.
    virtual void SetHintSize(TBrixCustomHintWindow *HintWindow);

    static inline const QColor HintColor{255, 255, 240};
    static constexpr int FadeSteps = 60;
    static constexpr int FadeStepMs = 10;
    static constexpr int HoldCheckMs = 60;
    // Room a hint leaves around each measured text.
    static constexpr int TextPadWidth = 8;
    static constexpr int TextPadHeight = 4;

private:
    enum class TPhase
    {
        Idle,
        Delaying,
        FadingIn,
        Holding,
        FadingOut,
        Finishing
    };

    std::size_t QueuedCount() const { return FQueue.size(); }
    void Schedule(int Ms);
    void OnTick();
    void StartNext();
    void BeginCycle(bool FadeIn);
    void FadeStep();
    void EnterHold();
    void HoldCheck();
    void EnterFadeOut();
    void Switch();
    void FinishWindow();
    // Moves every queued window but the newest out of the queue; the caller frees them once its
    // own state is in order (freeing a window may run code that shows the next hint).
    std::vector<std::unique_ptr<TBrixCustomHintWindow>> TakeAllButNewest();

    QString FTitle;
    QString FDescription;
    TBalloonHintStyle FStyle = TBalloonHintStyle::bhsBalloon;
    unsigned FShowDelay = 500;
    bool FShow = true;
    int FHideAfter = -1;
    bool FWorkComplete = false;
    QPointer<TBrixCustomHintWindow> FHint;

    // Oldest first. The window on screen (FCurrent) is always one of them.
    std::vector<std::unique_ptr<TBrixCustomHintWindow>> FQueue;
    TBrixCustomHintWindow *FCurrent = nullptr;
    std::unique_ptr<ITimer> FTimer; // made with the first hint
    TPhase FPhase = TPhase::Idle;
    int FStep = 0;
    qint64 FDisplayTime = 0;
};
