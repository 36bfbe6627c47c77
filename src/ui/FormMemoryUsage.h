#pragma once
// The memory usage window that scripts open with utils.ShowMemTracker(): the C allocator's figures
// and the process's resident and virtual size, refreshed while the window is shown. Each call opens
// a new window, freed when it is closed.

#include "core/MemoryUsage.h"

#include <QWidget>

#include <memory>
#include <vector>

class ITimer;
class QLabel;

class TFormMemoryUsage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 500;

    enum TFigure
    {
        figResident,
        figPeakResident,
        figVirtual,
        figPeakVirtual,
        figInUse,
        figArena,
        figFree,
        figReleasable,
        figMapped,
        figCount
    };

    // A new window over Owner (placed a step further for each one still open), shown.
    static TFormMemoryUsage *ShowNew(QWidget *Owner);

    explicit TFormMemoryUsage(QWidget *Owner);
    ~TFormMemoryUsage() override;

    // The text shown for a figure.
    QString FigureText(TFigure Figure) const;
    bool Refreshing() const;
    // Reads the figures again and shows them.
    void Refresh();

    // Bytes as the window writes them: whole kilobytes, grouped by thousands ("12,345 kB").
    static QString Kilobytes(std::uint64_t Bytes);

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    std::vector<QLabel *> FValues;
    std::unique_ptr<ITimer> FTimer;
};
