#pragma once
// The Shifter page's one-button diagnosis of the link to the shifter, written to the log window as
// PASS or FAIL lines: read-write access to the device, the input reports coming in ("DataOut": five
// of the next six within 5 s) and the answers to six version requests sent 500 ms apart ("DataIn":
// five of six within 5 s). Sends are quiet and the button is disabled while it runs.
//
// The page feeds the two counters with every input report and version reply it handles. The run
// waits while pumping messages, so reports, ticks and clicks are handled inside it. A stage that
// timed out keeps counting what still comes until it reaches 0; the next run starts both afresh.

#include <QObject>

#include <array>
#include <functional>

class QPushButton;

class TShifterDiagnosis : public QObject
{
public:
    // Answers awaited per stage, the answers a stage needs to pass, the wait for them, and the pace
    // of the version requests.
    static constexpr int DiagAnswers = 6;
    static constexpr int DiagPassAnswers = 5;
    static constexpr qint64 DiagWaitMs = 5000;
    static constexpr qint64 DiagRequestGapMs = 500;
    static constexpr qint64 DiagPollMs = 10;

    // Made as a child of the page, so that it goes with the page.
    explicit TShifterDiagnosis(QObject *Parent) : QObject(Parent) {}

    bool Running() const { return FDiagnosing; }
    // The page handled an input report, or a version reply.
    void InputReportArrived() { FInput.Arrived(); }
    void VersionReplyArrived() { FVersion.Arrived(); }
    // Runs the diagnosis unless a calibration or another run is under way; Button is disabled
    // until it ends. Whatever happens during the waits (the shifter leaves, the page goes, the
    // program closes), the quiet flag and the button come back and the run is closed in the log.
    void Run(QPushButton *Button);

private:
    // One stage's count: flag i is set when the (DiagAnswers - i)-th awaited answer arrives.
    struct TStage
    {
        bool Active = false;
        int Count = 0;
        std::array<bool, DiagAnswers> Flags{};

        void Start();
        void Arrived();
        bool Passed() const;
    };

    // Pumps messages until Done or TimeoutMs passed; false when the diagnosis went away meanwhile.
    bool WaitUntil(const std::function<bool()> &Done, qint64 TimeoutMs);
    static void LogDiagResult(const QString &Label, bool Pass, bool LineBreak);

    bool FDiagnosing = false;
    TStage FInput;
    TStage FVersion;
};
