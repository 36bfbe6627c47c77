// The telemetry test window: the global report as JSON while shown, with a plugin's script writing
// the report through the real CPython; the refresh runs on the virtual clock.
#include "telemetry/TelemetryTestForm.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "support/QuietPluginHost.h"
#include "support/VirtualTimerSource.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/TelemetryReport.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <memory>

namespace {

// The report's JSON as the window shows it, one key a line in the report's order.
QString ReportText(const QString &RPM, const QString &Gear)
{
    // Builds the expected JSON. arg(RPM, Gear) fills %1 with RPM and %2 with Gear, even though
    // Gear's key comes first in the text.
    return QStringLiteral(
               "{\n \"ReportID\": 0,\n \"GameID\": 0,\n \"FinalFFB\": 0,\n \"Fuel\": 0,\n"
               " \"MaxFuel\": 0,\n \"Gear\": %2,\n \"Clutch\": 0,\n \"RPM\": %1,\n \"MaxRPM\": 0,\n"
               " \"SpeedKmh\": 0,\n \"TC\": 0,\n \"abs\": 0,\n \"BrakeBias\": 0,\n"
               " \"PitLimiterOn\": 0,\n \"IsInPitLane\": 0\n}")
        .arg(RPM, Gear);
}

// Members are built in declaration order, so Timers gets a Clock that already exists. They are
// destroyed in reverse, so Form goes before Timers and Clock.
class TelemetryTestFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetAppFolder(Dir.path() + QLatin1Char('/'));
        Settings.SetPath(Dir.path() + QStringLiteral("/test.ini"));
        // TmReport is global and outlives each test, so it is zeroed here and again in TearDown.
        TmReport = {};
    }
    void TearDown() override { TmReport = {}; }

    // Drops '\r' so the text compares equal to ReportText's "\n"-only lines.
    QString Shown() const { return Form.Memo1()->toPlainText().remove(QLatin1Char('\r')); }

    QTemporaryDir Dir;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    TBrixConfig Settings;
    QuietPluginHost Host;
    TPythonOutput Output;
    TTelemetryTestForm Form{nullptr};
};

TEST_F(TelemetryTestFormTest, ShowsTheReportAScriptWroteWithinOneRefreshWhileShown)
{
    Form.show();
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Telemetry Test"));
    EXPECT_TRUE(Form.Memo1()->isReadOnly());
    // Nothing assigned yet: every field 0.
    EXPECT_EQ(Shown(), ReportText(QStringLiteral("0"), QStringLiteral("0")));

    TPluginManager manager(nullptr, Settings, Host, true, &Output);
    ASSERT_TRUE(manager.Initialized());
    // Only RPM is assigned, so every other field stays 0.
    ASSERT_TRUE(manager.RunScript(QStringLiteral("Report.Value = {'RPM': 1234.5}")).Ok);
    EXPECT_EQ(TmReport.RPM, 1234.5f);
    // One interval on the virtual clock is enough for one refresh to show the new value.
    Clock.Advance(TTelemetryTestForm::RefreshIntervalMs);
    EXPECT_EQ(Shown(), ReportText(QStringLiteral("1234.5"), QStringLiteral("0")));

    // Hidden: no refresh; shown again: the report as it is now.
    Form.close();
    EXPECT_FALSE(Form.Refreshing());
    // The test expects Gear 258 to show as 2, which is 258 − 256, the low byte.
    ASSERT_TRUE(manager.RunScript(QStringLiteral("Report.Value = {'RPM': 900, 'Gear': 258}")).Ok);
    // Ten intervals pass while the form is hidden, and the text must stay as it was.
    Clock.Advance(10 * TTelemetryTestForm::RefreshIntervalMs);
    EXPECT_EQ(Shown(), ReportText(QStringLiteral("1234.5"), QStringLiteral("0")));
    // Showing the form refreshes at once, with no clock advance needed.
    Form.show();
    EXPECT_TRUE(Form.Refreshing());
    EXPECT_EQ(Shown(), ReportText(QStringLiteral("900"), QStringLiteral("2")));
}

TEST_F(TelemetryTestFormTest, ASelectionInAStillReportSurvivesTheRefresh)
{
    Form.show();
    QTextCursor cursor = Form.Memo1()->textCursor();
    // Index 4 is the 'R' after "{\n \"". Ending at 12 selects the 8 characters of ReportID.
    cursor.setPosition(4);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    Form.Memo1()->setTextCursor(cursor);
    // Five refreshes of an unchanged report must not reset the selection.
    Clock.Advance(5 * TTelemetryTestForm::RefreshIntervalMs);
    EXPECT_EQ(Form.Memo1()->textCursor().selectedText(), QStringLiteral("ReportID"));

    // A direct write to the global report, with no script, shows after one refresh.
    TmReport.Gear = 4;
    Clock.Advance(TTelemetryTestForm::RefreshIntervalMs);
    EXPECT_TRUE(Shown().contains(QStringLiteral("\"Gear\": 4,")));
}

} // namespace
