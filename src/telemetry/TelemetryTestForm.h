#pragma once
// The telemetry test window ("Telemetry Test"), opened by the telemetry panel's button: the global
// telemetry report as JSON text, refreshed every 50 ms while the window is shown, so that a plugin
// author can watch what the running script puts into the report. Created once, hidden when closed.

#include <QWidget>

#include <memory>

class ITimer;
class QPlainTextEdit;

class TTelemetryTestForm final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 50;

    // Owner: the main window, which the window is centred on at its first show.
    explicit TTelemetryTestForm(QWidget *Owner);
    ~TTelemetryTestForm() override;

    QPlainTextEdit *Memo1() const { return FMemo; }
    bool Refreshing() const;

    // One refresh: the report's JSON text. The text is replaced only when the report changed, so a
    // selection in a still report stays.
    void JvThreadTimer1Timer();

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    QWidget *FOwner;
    QPlainTextEdit *FMemo;
    std::unique_ptr<ITimer> FTimer;
    QString FShown;
    bool FPlaced = false;
};
