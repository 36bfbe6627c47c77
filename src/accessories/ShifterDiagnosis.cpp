/*
 * Runs the diagnosis in order: the access check, the input-report stage, then six version requests
 * and their stage, each logged as PASS or FAIL. A stage counts down from DiagAnswers, sets one
 * flag per arrival, and passes with at least DiagPassAnswers flags. The waits pump messages, so
 * this object can be deleted inside them. QPointer checks end the run in that case, and a scoped
 * restorer resets the quiet flag, the button and the running flag on every return.
 */
#include "accessories/ShifterDiagnosis.h"

#include "accessories/ShifterCommands.h"
#include "core/AppHost.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/HidDevice.h"
#include "device/Send.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr TColor clDiagLabel = 0x00C0C0C0;
constexpr TColor clPass = 0x00008000;
constexpr TColor clFail = 0x000000FF;

} // namespace

void TShifterDiagnosis::TStage::Start()
{
    Active = true;
    Count = DiagAnswers;
    Flags.fill(false);
}

void TShifterDiagnosis::TStage::Arrived()
{
    // Arrivals before Start or after the sixth are ignored; the first sets Flags[5], and the sixth
    // sets Flags[0] and ends the stage.
    if (Active && Count > 0) {
        Flags[static_cast<std::size_t>(Count - 1)] = true;
        if (--Count == 0)
            Active = false;
    }
}

bool TShifterDiagnosis::TStage::Passed() const
{
    // Each arrival sets a distinct flag, so this counts arrivals: four in time give FAIL.
    return std::count(Flags.begin(), Flags.end(), true) >= DiagPassAnswers;
}

bool TShifterDiagnosis::WaitUntil(const std::function<bool()> &Done, qint64 TimeoutMs)
{
    QPointer<TShifterDiagnosis> self(this);
    const qint64 start = AppHost().TickCount64();
    while (!Done() && AppHost().TickCount64() - start < TimeoutMs && !Closing) {
        Delay(DiagPollMs);
        if (!self)
            return false;
    }
    // True also on timeout or closing; false only when this object was deleted while messages were
    // pumped.
    return true;
}

void TShifterDiagnosis::LogDiagResult(const QString &Label, bool Pass, bool LineBreak)
{
    LogEventMessage(etDebug, Label, clDiagLabel, false, true);
    QString result = Pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    if (LineBreak)
        result += QStringLiteral("\r\n");
    LogEventMessage(etDebug, result, Pass ? clPass : clFail, true, true);
}

void TShifterDiagnosis::Run(QPushButton *Button)
{
    if (ShifterDev.Calibrating || FDiagnosing)
        return;
    struct TRestore
    {
        QPointer<TShifterDiagnosis> Diagnosis;
        QPointer<QPushButton> Button;
        ~TRestore()
        {
            LogEventMessage(etDebug, QStringLiteral("======DIAG END======"), clSilver, false, true);
            QuietSend = false;
            if (Button)
                Button->setEnabled(true);
            if (TShifterDiagnosis *diagnosis = Diagnosis.data(); diagnosis != nullptr)
                diagnosis->FDiagnosing = false;
        }
    };
    LogEventMessage(etDebug, QStringLiteral("=====DIAG BEGIN====="), clSilver, false, true);
    QuietSend = true;
    FDiagnosing = true;
    // Button is dereferenced here, so Run needs a non-null one.
    Button->setEnabled(false);
    const TRestore restore{this, Button};

    const THidDevice *device = ShifterDev.HidDev;
    LogDiagResult(QStringLiteral("[DIAG]R/W Access - "), device != nullptr && device->HasReadWriteAccess(),
                  false);

    FInput.Start();
    // Returns early only when the diagnosis was deleted; a timeout still logs a result, FAIL
    // unless five answers arrived.
    if (!WaitUntil([this] { return FInput.Count == 0; }, DiagWaitMs))
        return;
    LogDiagResult(QStringLiteral("[DIAG]DataOut - "), FInput.Passed(), true);

    FVersion.Start();
    QPointer<TShifterDiagnosis> self(this);
    // Six requests 500 ms apart; replies are counted while Delay pumps messages, so some arrive
    // before the loop ends.
    for (int i = 0; i < DiagAnswers && !Closing; ++i) {
        SendRequest(ShifterDev, 0, ShifterReadVersion, ShifterTargetCode, ShifterVersionID,
                    QStringLiteral("RFWVer"), true, false, 255);
        Delay(DiagRequestGapMs);
        if (!self)
            return;
    }
    if (!WaitUntil([this] { return FVersion.Count == 0; }, DiagWaitMs))
        return;
    LogDiagResult(QStringLiteral("[DIAG]DataIn - "), FVersion.Passed(), true);
}
