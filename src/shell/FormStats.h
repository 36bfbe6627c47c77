#pragma once
// The "Statistics" window (Window > Device Stats): while it is shown, how many live input reports
// per second the wheel base, the shifter, the pedals and the handbrake deliver and how many they
// delivered in all, and how often the plugin script ran. A viewer over the statistics the device
// records and the plugin manager keep; it is created once and only hidden when closed.

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class ITimer;
class QLabel;
class TDeviceStats;

class TFormStats final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int StatIntervalMs = 150;
    static constexpr int RowCount = 5;
    enum TRow
    {
        rowBase,
        rowShifter,
        rowPedal,
        rowHandbrake,
        rowPlugin
    };

    // Owner: the main window, which the window is centred on. PluginStats gives the plugin
    // manager's statistics, or null while there is no manager.
    TFormStats(QWidget *Owner, std::function<TDeviceStats *()> PluginStats);
    ~TFormStats() override;

    QLabel *RateLabel(int Row) const { return FRows[Row].Rate; }
    QLabel *CountLabel(int Row) const { return FRows[Row].Count; }
    QString RowCaption(int Row) const;
    bool StatTimerEnabled() const;

    // One refresh: each rate label shows its source's messages per second once a rate has been
    // measured (until then it keeps its text), then each count label shows the source's total.
    void StatTimerTimer();

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    struct TRowLabels
    {
        QLabel *Rate = nullptr;
        QLabel *Count = nullptr;
    };

    TDeviceStats *Source(int Row) const;

    QWidget *FOwner;
    std::function<TDeviceStats *()> FPluginStats;
    std::array<TRowLabels, RowCount> FRows;
    std::unique_ptr<ITimer> FStatTimer;
};
