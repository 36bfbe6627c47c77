#pragma once
// The diagnostics read-out of the Debug page: what the wheel base reports about itself (the input
// report's axes, the encoder, the PWM output, the force of each effect, the calculated force
// parameters and the four biquad low-pass filters), and the switch that sends the decoded records
// to the debug log as JSON.
//
// The frame only shows texts. The reply dispatcher (TWheelBaseDispatcher) decodes the reports,
// formats every value ("0.00 " for forces and speeds, "0.00" for the biquad values, integers with
// a trailing blank), replaces the values that are not numbers, picks the biquad row by the
// filter's ID and writes the JSON dump lines; the main window hands its texts on to the frame.
// Keeping all of that in the dispatcher leaves one place that formats and dumps a report, whether
// or not the frame is on screen.
//
// The frame is created once and moved onto the Debug page whenever that page is shown. Its
// "Statistics" group stays centred horizontally by its own layout, with a note under it that says
// when the values were not read from a wheel base.

#include "wheelbase/WheelBaseReplyHost.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class TLiveLabels;
class TNoteLabel;

class TFrameDebug : public QWidget
{
    Q_OBJECT

public:
    // Rows of the "Biquad" group: filters 0..3.
    static constexpr int BiquadFilters = 4;
    static constexpr int BiquadColumns = static_cast<int>(TWbBiquadColumn::Fc) + 1;
    static constexpr int DiagLabels = static_cast<int>(TWbDiagLabel::CalcUserForce) + 1;

    explicit TFrameDebug(QWidget *Parent = nullptr);

    void SetDiagnosticText(TWbDiagLabel Label, const QString &Text);
    QString DiagnosticText(TWbDiagLabel Label) const;
    // Filter outside 0..3 changes nothing.
    void SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text);
    // Empty for a filter outside 0..3.
    QString BiquadText(int Filter, TWbBiquadColumn Column) const;

    // The device monitor's word on the wheel base. Once it has gone every value shows its starting
    // text again, and texts that still come (a batch of the departed wheel base's reports handed
    // on late) are not shown until the monitor sees a wheel base again. "Log to file" is the
    // program's own setting and stays as it is.
    void EnableDeviceValues(bool Connected);
    // The note under the values; an empty text hides it.
    void SetDeviceNote(const QString &Text);

    // Shows DebugLogToFile in the check box without running its click handler.
    void ShowLogToFile(bool Value);
    bool LogToFileChecked() const;

    // The user clicked "Log to file (logs/debug.log)": stores Debug/LogToFile and tells the main
    // window (which sets the dispatcher's DebugLogToFile through OnDebugToFileChanged).
    void chkDebugToFileClick();
    std::function<void(bool)> OnDebugToFileChanged;

    QGroupBox *GroupStatistics() const { return FStatistics; }
    QCheckBox *DebugToFileCheck() const { return FDebugToFile; }

private:
    void ClearDeviceValues();

    // The values come with the wheel base's reports, up to a thousand times a second: they reach
    // the screen at its own pace.
    TLiveLabels *FLive;
    QGroupBox *FStatistics = nullptr;
    QCheckBox *FDebugToFile = nullptr;
    TNoteLabel *FNote = nullptr;
    // The device monitor last saw a wheel base (a fresh frame takes texts and has nothing to clear).
    bool FConnected = true;
    std::array<QLabel *, DiagLabels> FLabels{};
    std::array<std::array<QLabel *, BiquadColumns>, BiquadFilters> FBiquads{};
};
