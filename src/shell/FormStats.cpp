/*
 * Builds the statistics tool window: a grid with one row per source, showing its message rate per
 * second and its total. The four device rows read the Stats of the global device objects. The
 * plugin row comes from the PluginStats callback, which may be missing or return null. A timer
 * runs only while the window is shown and calls StatTimerTimer every StatIntervalMs. Each tick
 * asks every source to work out its rate, then shows the rates and the totals.
 */
#include "shell/FormStats.h"

#include "device/Device.h"
#include "device/DeviceStats.h"
#include "ui/TimerSource.h"

#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>

namespace {

// The captions, the names table in the constructor and Source's switch must list the rows in the
// same order.
constexpr std::array<const char *, TFormStats::RowCount> RowCaptions = {
    "Base Msg Rate", "Shifter Msg Rate", "Pedal Msg Rate", "Handbrake Msg Rate", "Plugin Exec Rate"};

QLabel *ValueLabel(QWidget *Parent, const char *Name)
{
    auto *label = new QLabel(QStringLiteral("0"), Parent);
    label->setObjectName(QString::fromLatin1(Name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

TFormStats::TFormStats(QWidget *Owner, std::function<TDeviceStats *()> PluginStats)
    : QWidget(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FOwner(Owner), FPluginStats(std::move(PluginStats)), FStatTimer(TimerSource().CreateTimer())
{
    setObjectName(QStringLiteral("FormStats"));
    setWindowTitle(QStringLiteral("Statistics"));
    setFixedSize(311, 150);

    // For each row, the object names of its rate label and its count label.
    static constexpr std::array<std::array<const char *, 2>, RowCount> names = {{
        {"BaseRate", "CurrentBaseCounter"},
        {"ShifterRate", "CurrentShifterCounter"},
        {"PedalRate", "CurrentPedalCounter"},
        {"HandbrakeRate", "CurrentHandbrakeCounter"},
        {"PluginExecRate", "PluginExecCount"},
    }};
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Which number is which: the rows' captions name only the rate.
    auto *perSecond = new QLabel(QStringLiteral("per second"), this);
    auto *total = new QLabel(QStringLiteral("total"), this);
    for (QLabel *header : {perSecond, total}) {
        header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Disabled, so the column headers show greyed out next to the values.
        header->setEnabled(false);
    }
    grid->addWidget(perSecond, 0, 1);
    grid->addWidget(total, 0, 2);
    for (int row = 0; row < RowCount; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(RowCaptions[row]), this), row + 1, 0);
        FRows[row].Rate = ValueLabel(this, names[row][0]);
        FRows[row].Count = ValueLabel(this, names[row][1]);
        grid->addWidget(FRows[row].Rate, row + 1, 1);
        grid->addWidget(FRows[row].Count, row + 1, 2);
    }

    FStatTimer->SetInterval(StatIntervalMs);
    FStatTimer->SetOnTimer([this] { StatTimerTimer(); });
}

TFormStats::~TFormStats() = default;

// Row must lie between 0 and RowCount - 1, since RowCaptions is indexed directly.
QString TFormStats::RowCaption(int Row) const
{
    return QString::fromLatin1(RowCaptions[Row]);
}

bool TFormStats::StatTimerEnabled() const
{
    return FStatTimer->Enabled();
}

// Null for the plugin row when there is no callback or it returns null, and for any other row
// number. StatTimerTimer skips null rows.
TDeviceStats *TFormStats::Source(int Row) const
{
    switch (Row) {
    case rowBase:
        return &WheelBaseDev.Stats;
    case rowShifter:
        return &ShifterDev.Stats;
    case rowPedal:
        return &PedalDev.Stats;
    case rowHandbrake:
        return &HandbrakeDev.Stats;
    case rowPlugin:
        return FPluginStats ? FPluginStats() : nullptr;
    default:
        return nullptr;
    }
}

void TFormStats::StatTimerTimer()
{
    for (int row = 0; row < RowCount; ++row) {
        TDeviceStats *stats = Source(row);
        if (stats == nullptr)
            continue;
        // The shifter and the plugin script close a rate's window only when a message comes (a
        // stream that stopped would keep showing its last rate); the pedals' and the handbrake's
        // pages only count theirs. Looking closes the window of at least a second for all.
        stats->CalcRate();
        // A rate that is not available leaves the label with its previous text.
        if (stats->Available())
            FRows[row].Rate->setText(QString::number(stats->MsgRate()));
    }
    // Totals are shown in a second pass, which calls Source again; the plugin callback therefore
    // runs twice per tick.
    for (int row = 0; row < RowCount; ++row) {
        if (const TDeviceStats *stats = Source(row))
            FRows[row].Count->setText(QString::number(stats->Total()));
    }
}

void TFormStats::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (!Event->spontaneous()) {
        // Centres on the owner's frame on every show the program asks for, not only the first.
        if (FOwner != nullptr) {
            const QRect owner = FOwner->frameGeometry();
            move(owner.center() - rect().center());
        }
        FStatTimer->SetEnabled(true);
    }
}

void TFormStats::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    // Stops polling on hides the program asks for; hides caused by the window system leave the
    // timer running.
    if (!Event->spontaneous())
        FStatTimer->SetEnabled(false);
}
