/*
 * A tool window of memory figures, laid out as two group boxes of labelled rows built from tables
 * that map each figure to its caption and tool tip. Refresh reads one snapshot with
 * ReadMemoryUsage and writes every value label. A timer repeats this every RefreshIntervalMs while
 * the window is shown. ShowNew opens each window cascaded over its owner's centre, and closing a
 * window frees it.
 */
#include "ui/FormMemoryUsage.h"

#include "ui/TimerSource.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>
#include <span>

namespace {

struct TRow
{
    TFormMemoryUsage::TFigure Figure;
    const char *Caption;
    const char *Hint;
};

// Each figure must appear in exactly one of these tables, because Group fills FValues by figure
// and Refresh writes through those pointers.
constexpr std::array<TRow, 4> ProcessRows = {{
    {TFormMemoryUsage::figResident, "Resident", "Memory of the process in RAM now"},
    {TFormMemoryUsage::figPeakResident, "Resident, peak", "The most the process had in RAM so far"},
    {TFormMemoryUsage::figVirtual, "Virtual", "Address space the process has reserved"},
    {TFormMemoryUsage::figPeakVirtual, "Virtual, peak", "The most address space reserved so far"},
}};
constexpr std::array<TRow, 5> AllocatorRows = {{
    {TFormMemoryUsage::figInUse, "In use", "Allocated by the program and not freed"},
    {TFormMemoryUsage::figArena, "Heaps", "Taken from the system for the allocator's heaps"},
    {TFormMemoryUsage::figFree, "Free in heaps", "Freed, kept by the allocator for reuse"},
    {TFormMemoryUsage::figReleasable, "Releasable", "Free at the top of the main heap"},
    {TFormMemoryUsage::figMapped, "Large blocks", "Mapped one by one for large allocations"},
}};

QGroupBox *Group(const QString &Title, std::span<const TRow> Rows, std::vector<QLabel *> &Values,
                 QWidget *Parent)
{
    auto *box = new QGroupBox(Title, Parent);
    auto *form = new QFormLayout(box);
    for (const TRow &row : Rows) {
        auto *caption = new QLabel(QString::fromLatin1(row.Caption), box);
        auto *value = new QLabel(box);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        caption->setToolTip(QString::fromLatin1(row.Hint));
        value->setToolTip(QString::fromLatin1(row.Hint));
        form->addRow(caption, value);
        // The value label is found later by its figure, not by its position in the form.
        Values[row.Figure] = value;
    }
    return box;
}

} // namespace

TFormMemoryUsage *TFormMemoryUsage::ShowNew(QWidget *Owner)
{
    // Counts the owner's memory windows that are already open, before the new one joins them.
    int open = 0;
    if (Owner != nullptr)
        open = static_cast<int>(Owner->findChildren<TFormMemoryUsage *>(Qt::FindDirectChildrenOnly).size());
    auto *window = new TFormMemoryUsage(Owner);
    if (Owner != nullptr) {
        // Side by side with the others, not hidden under them.
        const QPoint step(24 * (open % 10), 24 * (open % 10));
        window->move(Owner->frameGeometry().center() - window->rect().center() + step);
    }
    window->show();
    window->raise();
    // The window frees itself on close, so the returned pointer is valid only until then.
    return window;
}

TFormMemoryUsage::TFormMemoryUsage(QWidget *Owner)
    : QWidget(Owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FValues(figCount, nullptr), FTimer(TimerSource().CreateTimer())
{
    setObjectName(QStringLiteral("FormMemoryUsage"));
    setWindowTitle(QStringLiteral("Memory Usage"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Group(QStringLiteral("Process"), ProcessRows, FValues, this));
    layout->addWidget(Group(QStringLiteral("Memory manager"), AllocatorRows, FValues, this));
    setMinimumWidth(300);
    FTimer->SetInterval(RefreshIntervalMs);
    FTimer->SetOnTimer([this] { Refresh(); });
    // Filled once here so the labels have text before the first show.
    Refresh();
}

TFormMemoryUsage::~TFormMemoryUsage() = default;

QString TFormMemoryUsage::Kilobytes(std::uint64_t Bytes)
{
    // Rounded to the nearest kilobyte with English digit grouping: 1,234,567 bytes give (1234567 +
    // 512) / 1024 = 1206, shown as "1,206 kB".
    return QLocale(QLocale::English).toString(static_cast<qulonglong>((Bytes + 512) / 1024)) +
           QStringLiteral(" kB");
}

QString TFormMemoryUsage::FigureText(TFigure Figure) const
{
    return FValues[Figure]->text();
}

bool TFormMemoryUsage::Refreshing() const
{
    return FTimer->Enabled();
}

void TFormMemoryUsage::Refresh()
{
    const TMemoryUsage usage = ReadMemoryUsage();
    const QString unknown = QStringLiteral("not known");
    // Without process figures the four process rows read "not known"; the allocator rows are
    // always written.
    FValues[figResident]->setText(usage.ProcessKnown ? Kilobytes(usage.Resident) : unknown);
    FValues[figPeakResident]->setText(usage.ProcessKnown ? Kilobytes(usage.PeakResident) : unknown);
    FValues[figVirtual]->setText(usage.ProcessKnown ? Kilobytes(usage.Virtual) : unknown);
    FValues[figPeakVirtual]->setText(usage.ProcessKnown ? Kilobytes(usage.PeakVirtual) : unknown);
    FValues[figInUse]->setText(Kilobytes(usage.InUse));
    FValues[figArena]->setText(Kilobytes(usage.Arena));
    FValues[figFree]->setText(Kilobytes(usage.Free));
    FValues[figReleasable]->setText(Kilobytes(usage.Releasable));
    // Singular for exactly one block, for example "2,048 kB in 1 block".
    FValues[figMapped]->setText(
        Kilobytes(usage.Mapped) + QStringLiteral(" in ") + QString::number(usage.MappedBlocks) +
        (usage.MappedBlocks == 1 ? QStringLiteral(" block") : QStringLiteral(" blocks")));
}

void TFormMemoryUsage::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // A show that comes from the window system leaves the timer as it is; a show() from the
    // program refreshes at once and starts the timer.
    if (Event->spontaneous())
        return;
    Refresh();
    FTimer->SetEnabled(true);
}

void TFormMemoryUsage::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    // Only a hide from the program stops the refreshing.
    if (!Event->spontaneous())
        FTimer->SetEnabled(false);
}
