/*
 * Shows the global telemetry report as JSON in a read-only, fixed-font text box. A timer from
 * TimerSource runs the refresh every RefreshIntervalMs, but only between a programmatic show and
 * hide. The first show also centres the window on its owner. Each refresh rebuilds the JSON and
 * replaces the text only when it differs from what is shown.
 */
#include "telemetry/TelemetryTestForm.h"

#include "core/BrixJson.h"
#include "telemetry/TelemetryReport.h"
#include "ui/TimerSource.h"

#include <QFontDatabase>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

TTelemetryTestForm::TTelemetryTestForm(QWidget *Owner)
    : QWidget(Owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FOwner(Owner), FMemo(new QPlainTextEdit(this)), FTimer(TimerSource().CreateTimer())
{
    setObjectName(QStringLiteral("TelemetryTestForm"));
    setWindowTitle(QStringLiteral("Telemetry Test"));
    resize(406, 525);
    FMemo->setObjectName(QStringLiteral("Memo1"));
    FMemo->setReadOnly(true);
    FMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FMemo);
    FTimer->SetInterval(RefreshIntervalMs);
    FTimer->SetOnTimer([this] { JvThreadTimer1Timer(); });
}

TTelemetryTestForm::~TTelemetryTestForm() = default;

bool TTelemetryTestForm::Refreshing() const
{
    return FTimer->Enabled();
}

void TTelemetryTestForm::JvThreadTimer1Timer()
{
    // Read between telemetry ticks on the GUI thread: always one whole state of the report.
    const QString text = Trec4Json<TmHidReport>::Rec2J(TmReport);
    // setPlainText resets the selection and scroll position, so an unchanged report must leave the
    // box untouched.
    if (text == FShown)
        return;
    FShown = text;
    FMemo->setPlainText(text);
}

void TTelemetryTestForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // Spontaneous events come from the window system, such as a restore after minimising. Only a
    // programmatic show starts refreshing.
    if (Event->spontaneous())
        return;
    if (!FPlaced && FOwner != nullptr) {
        FPlaced = true;
        move(FOwner->frameGeometry().center() - rect().center());
    }
    // Fills the box at once rather than leaving it stale or empty until the first timer tick.
    JvThreadTimer1Timer();
    FTimer->SetEnabled(true);
}

void TTelemetryTestForm::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    if (!Event->spontaneous())
        FTimer->SetEnabled(false);
}
