// The UI-state rules, the page show handlers, the theme switch and the menu's web and help pages.
#include "MainFormTestKit.h"

#include "device/HidDeviceController.h"
#include "shell/UiStateRules.h"
#include "support/FakeUrlOpener.h"
#include "support/QtPrinters.h"
#include "ui/Themes.h"
#include "wheelbase/BasePage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>

namespace {
constexpr std::uint16_t kWheel = 0xA3D5;

// One row of the version-panel table: a name for failure output, the input state, and the panel
// text that ComputeUiState should give, where std::nullopt means the rule leaves the panel as it
// is.
struct RuleCase
{
    const char *Name;
    TUiState State;
    std::optional<QString> Version;
};

// A state on the Base page, changed by Change.
TUiState With(const std::function<void(TUiState &)> &Change)
{
    TUiState state;
    // Every case starts on the Base page (ShownPage 1), so a row only states what it changes.
    state.ShownPage = 1;
    Change(state);
    return state;
}

TEST(UiStateRules, VersionPanelFollowsThePage)
{
    // Page 1 shows the device version, or NoVersionText when there is none. Page 7 shows the fixed
    // placeholder when no adapter is present. Page 0 gives nullopt even with a version set, so the
    // rule can either write a text or leave the panel alone.
    const std::vector<RuleCase> cases{
        {"base page without version", With([](TUiState &) {}), NoVersionText},
        {"base page with version", With([](TUiState &s) { s.PageDeviceVersion = QStringLiteral("1.0.2.3"); }),
         QStringLiteral("1.0.2.3")},
        {"adapter page without adapter", With([](TUiState &s) { s.ShownPage = 7; }),
         QStringLiteral("-.-.-.-")},
        {"scripting page keeps the panel", With([](TUiState &s) {
             s.ShownPage = 0;
             s.PageDeviceVersion = QStringLiteral("9.9.9.9");
         }),
         std::nullopt},
    };
    // A failing row is named by its Name, because all rows run in one test.
    for (const RuleCase &c : cases)
        EXPECT_EQ(ComputeUiState(c.State).VersionPanelText, c.Version) << c.Name;
}

// The experimental setting alone decides; whether the plugin engine runs is no input of the rule
// (a main-window test switches telemetry on without an engine).
TEST(UiStateRules, TelemetrySwitchFollowsTheExperimentalSetting)
{
    // Both values are checked, so a rule that always gives the same answer fails on one of them.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        TUiState state;
        state.EnableTelemetry = on;
        EXPECT_EQ(ComputeUiState(state).TelemetryCheckEnabled, on);
    }
}

TEST(UiStateRules, WindowStatesAreStoredOnlyWhenTheyChangedAndRestoringIsOn)
{
    // The trailing comments give the stored values in the default configuration: debug false,
    // scripting false, log true. Only the debug and log entries differ, so only they produce
    // writes.
    TUiState state;
    state.DebugPageVisible = true;     // stored false
    state.ScriptingPageVisible = false; // stored false: unchanged
    state.LogWindowShown = false;      // stored true
    const std::vector<TWindowStateWrite> expected{
        {QStringLiteral("DebugWindow"), true, QStringLiteral("Saving debug window state")},
        {QStringLiteral("LogWindow"), false, QStringLiteral("Saving log window state")},
    };
    // The vector comparison also fixes the order (DebugWindow before LogWindow), the new value of
    // each entry, and the log message that goes with it.
    EXPECT_EQ(ComputeUiState(state).WindowStateWrites, expected);

    // No log window yet: nothing to compare it with.
    state.LogWindowShown.reset();
    // When LogWindowShown is unset, the log entry is skipped and only the debug write remains.
    EXPECT_EQ(ComputeUiState(state).WindowStateWrites.size(), 1u);

    // With restoring off there are no writes at all, even though the log state differs again.
    state.RestoreLastWindowStates = false;
    state.LogWindowShown = false;
    EXPECT_TRUE(ComputeUiState(state).WindowStateWrites.empty());
}

class UiStateTest : public ::testing::Test, public MainFormTestKit
{
protected:
    ~UiStateTest() override
    {
        // These are shared values outside the form. Resetting them keeps the device plugged in
        // here, and a theme switched here, from reaching later tests.
        WheelBaseDev.HidDev = nullptr;
        Theme = TThemeTyp::ttDark;
    }
    // Request identifiers marked pending on the wheel base.
    QStringList Pending() const
    {
        QStringList ids;
        // Only entries whose value is exactly the text "1" count as pending, and each is given by
        // its id.
        for (const auto &[id, value] : WheelBaseDev.RequestQ.Items())
            if (value == QStringLiteral("1"))
                ids << id;
        return ids;
    }
};

TEST_F(UiStateTest, TheTimerStoresAToggledDebugPageAndShowsThePagesFirmwareVersion)
{
    TMainForm &form = Create();
    form.show();
    ASSERT_FALSE(Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false));
    // This toggles the debug page as its menu action would, so the action's check mark and the tab
    // both follow.
    form.ShowDebugActionExecute();
    EXPECT_TRUE(form.Action(QStringLiteral("ShowDebugAction"))->isChecked());
    EXPECT_TRUE(form.PageControl()->isTabVisible(form.PageControl()->indexOf(form.Page(pgDebug))));
    WheelBaseDev.VersionString = QStringLiteral("1.0.3.7");

    // One second on the fake clock lets the timer's UI-state pass run. That pass stores the
    // toggled debug state in the config and the remembered states, and copies the Base page's
    // firmware version into the version panel.
    Clock.Advance(1000);
    EXPECT_TRUE(Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false));
    EXPECT_TRUE(form.SavedWindowStates.DebugWindow);
    EXPECT_EQ(form.StatusPanelText(VersionPanel), QStringLiteral("1.0.3.7"));

    form.ShowPage(pgAdapter);
    Clock.Advance(1000);
    // On the adapter page with no adapter present, the panel shows the placeholder instead of the
    // wheel base's version.
    EXPECT_EQ(form.StatusPanelText(VersionPanel), QStringLiteral("-.-.-.-"));
    // The version is put back, so later tests see no version on the shared device.
    WheelBaseDev.VersionString = NoVersionText;
}

TEST_F(UiStateTest, BasePageReadsTheSelectedSlotAndNothingWithoutASelectionOrDuringALoad)
{
    THookedMainForm &form = Create();
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    form.HIDCtl()->Start();
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    QComboBox *profiles = form.WheelBase()->BasePage()->Profiles();
    // Clearing the combo leaves currentIndex at -1, the "no selection" case tested first.
    profiles->clear();
    // This is the baseline of requests already queued by the device start, before any page is
    // shown.
    const QStringList before = Pending();

    // No profile selected: no reads (not those of the first slot).
    ASSERT_EQ(profiles->currentIndex(), -1);
    form.ShowPage(pgHardware);
    const QStringList hardware = Pending();
    // Showing the Hardware page does queue reads. This shows that the empty queue after the Base
    // page comes from the missing selection, not from a queue that never fills.
    ASSERT_GT(hardware.size(), before.size()); // the Hardware page's own reads
    // The queue is emptied so that only the Base page's own reads are counted.
    WheelBaseDev.RequestQ.Clear();
    form.ShowPage(pgBase);
    EXPECT_TRUE(Pending().isEmpty());
    EXPECT_TRUE(PendingLoads.Value(QStringLiteral("WheelBase")).isEmpty());

    // A profile load is running: no reads either.
    profiles->addItems({QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"),
                        QStringLiteral("User")});
    profiles->setCurrentIndex(4);
    // A "Loading" entry among the pending loads marks a profile load as running, and TabBaseShow
    // then queues nothing.
    PendingLoads.SetValue(QStringLiteral("Loading"), QStringLiteral("1"));
    form.WheelBase()->TabBaseShow();
    EXPECT_TRUE(Pending().isEmpty());

    // The first user profile: the three reads of slot 10, each marked as a pending profile load.
    PendingLoads.Clear();
    // With the flag gone, the same call queues three reads. It also marks WheelBase, UserEffect
    // and Telemetry as pending profile loads.
    form.WheelBase()->TabBaseShow();
    EXPECT_EQ(Pending().size(), 3);
    EXPECT_EQ(PendingLoads.Value(QStringLiteral("WheelBase")), QStringLiteral("1"));
    EXPECT_EQ(PendingLoads.Value(QStringLiteral("UserEffect")), QStringLiteral("1"));
    EXPECT_EQ(PendingLoads.Value(QStringLiteral("Telemetry")), QStringLiteral("1"));
}

TEST_F(UiStateTest, ThemeChoiceSurvivesARestart)
{
    {
        TMainForm &form = Create();
        form.show();
        EXPECT_TRUE(form.Action(QStringLiteral("mnuThemeDark"))->isChecked());
        form.Action(QStringLiteral("mnuThemeLight"))->trigger();
        EXPECT_EQ(Theme, TThemeTyp::ttLight);
        EXPECT_TRUE(form.Action(QStringLiteral("mnuThemeLight"))->isChecked());
        EXPECT_FALSE(form.Action(QStringLiteral("mnuThemeDark"))->isChecked());
        // The first window is destroyed before the second is created, so the second can learn the
        // theme only from what was stored.
        Form.reset();
    }
    // The global is set back to dark, so the light theme seen after the restart must come from the
    // configuration.
    Theme = TThemeTyp::ttDark;
    TMainForm &again = Create();
    again.show();
    EXPECT_EQ(Theme, TThemeTyp::ttLight);
    EXPECT_TRUE(again.Action(QStringLiteral("mnuThemeLight"))->isChecked());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ThemePalette(TThemeTyp::ttLight).color(QPalette::Window));
}

TEST_F(UiStateTest, HelpOpensOurIntroPageAndTheWebEntriesOpenTheirAddresses)
{
    // The opener records each address that the program asks to open, instead of opening it.
    FakeUrlOpener opener;
    TMainForm &form = Create();
    form.Menu()->SetWebPages(QStringLiteral("https://home.test/xqz/"),
                             QStringLiteral("https://home.test/xqz/donate"));
    form.Action(QStringLiteral("ShowHelpAction"))->trigger();
    form.Action(QStringLiteral("mnuHomePage"))->trigger();
    form.Menu()->donateMeClick();
    ASSERT_EQ(opener.Opened.size(), 3u);
    // Help opens a local page below the test's directory, and that file must really exist there.
    EXPECT_EQ(opener.Opened[0], QUrl::fromLocalFile(Dir.path() + QStringLiteral("/help/intro.html")));
    EXPECT_TRUE(QFile::exists(opener.Opened[0].toLocalFile()));
    EXPECT_EQ(opener.Opened[1], QUrl(QStringLiteral("https://home.test/xqz/")));
    EXPECT_EQ(opener.Opened[2], QUrl(QStringLiteral("https://home.test/xqz/donate")));
    EXPECT_EQ(form.Action(QStringLiteral("ShowHelpAction"))->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form.Action(QStringLiteral("ShowDevicesAction"))->shortcut(), QKeySequence(Qt::Key_F6));
}
} // namespace
