// The UI-state rules, the page show handlers, the theme switch and the menu's web and help pages.
#include "MainFormTestKit.h"

#include "device/HidDeviceController.h"
#include "shell/UiStateRules.h"
#include "support/FakeUrlOpener.h"
#include "support/QtPrinters.h"
#include "ui/Themes.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>

namespace {
constexpr std::uint16_t kWheel = 0xA3D5;

struct RuleCase
{
    const char *Name;
    TUiState State;
    bool Rename, Load, Save, Delete;
    std::optional<QString> Version;
};

// A state on the Base page, changed by Change.
TUiState With(const std::function<void(TUiState &)> &Change)
{
    TUiState state;
    state.ShownPage = 1;
    Change(state);
    return state;
}

TEST(UiStateRules, ProfileButtonsAndVersionPanelFollowTheSelectionAndThePage)
{
    const std::vector<RuleCase> cases{
        {"no selection", With([](TUiState &s) { s.ProfileIndex = -1; }), false, false, false, false, NoVersionText},
        {"device profile", With([](TUiState &s) { s.ProfileIndex = 3; }), true, true, true, false, NoVersionText},
        {"first user profile", With([](TUiState &s) { s.ProfileIndex = 4; }), true, true, true, true, NoVersionText},
        {"save delay running", With([](TUiState &s) {
             s.ProfileIndex = 0;
             s.SaveDelayElapsed = false;
         }),
         true, true, false, false, NoVersionText},
        {"base page with version", With([](TUiState &s) {
             s.ProfileIndex = 0;
             s.PageDeviceVersion = QStringLiteral("1.0.2.3");
         }),
         true, true, true, false, QStringLiteral("1.0.2.3")},
        {"adapter page without adapter", With([](TUiState &s) {
             s.ProfileIndex = 0;
             s.ShownPage = 7;
         }),
         true, true, true, false, QStringLiteral("-.-.-.-")},
        {"scripting page keeps the panel", With([](TUiState &s) {
             s.ProfileIndex = 0;
             s.ShownPage = 0;
             s.PageDeviceVersion = QStringLiteral("9.9.9.9");
         }),
         true, true, true, false, std::nullopt},
    };
    for (const RuleCase &c : cases) {
        const TUiStateResult result = ComputeUiState(c.State);
        EXPECT_EQ(result.RenameProfileEnabled, c.Rename) << c.Name;
        EXPECT_EQ(result.LoadProfileEnabled, c.Load) << c.Name;
        EXPECT_EQ(result.SaveProfileEnabled, c.Save) << c.Name;
        EXPECT_EQ(result.DeleteProfileEnabled, c.Delete) << c.Name;
        EXPECT_EQ(result.VersionPanelText, c.Version) << c.Name;
    }
}

TEST(UiStateRules, PresetButtonsAndTelemetrySwitch)
{
    struct Case
    {
        int Handbrake, Axis, Pedal;
        bool HandbrakeEdit, PedalCombo, PedalEdit;
    };
    const std::vector<Case> cases{
        {-1, 0, -1, false, false, false}, {5, 1, 5, false, true, false}, {6, 0, 6, true, false, true},
        {7, 4, 9, true, true, true},
    };
    for (const Case &c : cases) {
        TUiState state;
        state.HandbrakePresetIndex = c.Handbrake;
        state.PedalAxisIndex = c.Axis;
        state.PedalPresetIndex = c.Pedal;
        const TUiStateResult result = ComputeUiState(state);
        EXPECT_EQ(result.HandbrakePresetEditEnabled, c.HandbrakeEdit) << c.Handbrake;
        EXPECT_EQ(result.PedalPresetComboEnabled, c.PedalCombo) << c.Axis;
        EXPECT_EQ(result.PedalPresetEditEnabled, c.PedalEdit) << c.Pedal;
    }
    TUiState state;
    EXPECT_FALSE(ComputeUiState(state).TelemetryCheckEnabled);
    state.EnableTelemetry = true;
    EXPECT_TRUE(ComputeUiState(state).TelemetryCheckEnabled);
}

TEST(UiStateRules, WindowStatesAreStoredOnlyWhenTheyChangedAndRestoringIsOn)
{
    TUiState state;
    state.DebugPageVisible = true;     // stored false
    state.ScriptingPageVisible = false; // stored false: unchanged
    state.LogWindowShown = false;      // stored true
    const std::vector<TWindowStateWrite> expected{
        {QStringLiteral("DebugWindow"), true, QStringLiteral("Saving debug window state")},
        {QStringLiteral("LogWindow"), false, QStringLiteral("Saving log window state")},
    };
    EXPECT_EQ(ComputeUiState(state).WindowStateWrites, expected);

    // No log window yet: nothing to compare it with.
    state.LogWindowShown.reset();
    EXPECT_EQ(ComputeUiState(state).WindowStateWrites.size(), 1u);

    state.RestoreLastWindowStates = false;
    state.LogWindowShown = false;
    EXPECT_TRUE(ComputeUiState(state).WindowStateWrites.empty());
}

class UiStateTest : public ::testing::Test, public MainFormTestKit
{
protected:
    ~UiStateTest() override
    {
        WheelBaseDev.HidDev = nullptr;
        Theme = TThemeTyp::ttDark;
    }
    // Request identifiers marked pending on the wheel base.
    QStringList Pending() const
    {
        QStringList ids;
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
    form.ShowDebugActionExecute();
    EXPECT_TRUE(form.Action(QStringLiteral("ShowDebugAction"))->isChecked());
    EXPECT_TRUE(form.PageControl()->isTabVisible(form.PageControl()->indexOf(form.Page(pgDebug))));
    WheelBaseDev.VersionString = QStringLiteral("1.0.3.7");

    Clock.Advance(1000);
    EXPECT_TRUE(Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false));
    EXPECT_TRUE(form.SavedWindowStates.DebugWindow);
    EXPECT_EQ(form.StatusPanelText(VersionPanel), QStringLiteral("1.0.3.7"));

    form.ShowPage(pgAdapter);
    Clock.Advance(1000);
    EXPECT_EQ(form.StatusPanelText(VersionPanel), QStringLiteral("-.-.-.-"));
    WheelBaseDev.VersionString = NoVersionText;
}

TEST_F(UiStateTest, BasePageReadsTheSelectedSlotAndNothingWithoutASelectionOrDuringALoad)
{
    THookedMainForm &form = Create();
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    form.HIDCtl()->Start();
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    QComboBox *profiles = form.ProfileCombo();
    profiles->clear();
    const QStringList before = Pending();

    // No profile selected: no reads (not those of the first slot).
    ASSERT_EQ(profiles->currentIndex(), -1);
    form.ShowPage(pgHardware);
    const QStringList hardware = Pending();
    ASSERT_GT(hardware.size(), before.size()); // the Hardware page's own reads
    WheelBaseDev.RequestQ.Clear();
    form.ShowPage(pgBase);
    EXPECT_TRUE(Pending().isEmpty());
    EXPECT_TRUE(PendingLoads.Value(QStringLiteral("WheelBase")).isEmpty());

    // A profile load is running: no reads either.
    profiles->addItems({QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("P4"),
                        QStringLiteral("User")});
    profiles->setCurrentIndex(4);
    PendingLoads.SetValue(QStringLiteral("Loading"), QStringLiteral("1"));
    form.TabBaseShow();
    EXPECT_TRUE(Pending().isEmpty());

    // The first user profile: the three reads of slot 10, each marked as a pending profile load.
    PendingLoads.Clear();
    form.TabBaseShow();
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
        Form.reset();
    }
    Theme = TThemeTyp::ttDark;
    TMainForm &again = Create();
    again.show();
    EXPECT_EQ(Theme, TThemeTyp::ttLight);
    EXPECT_TRUE(again.Action(QStringLiteral("mnuThemeLight"))->isChecked());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), ThemePalette(TThemeTyp::ttLight).color(QPalette::Window));
}

TEST_F(UiStateTest, HelpOpensOurIntroPageAndTheWebEntriesOpenTheirAddresses)
{
    FakeUrlOpener opener;
    TMainForm &form = Create();
    form.Action(QStringLiteral("ShowHelpAction"))->trigger();
    form.Action(QStringLiteral("mnuHomePage"))->trigger();
    form.donateMeClick();
    ASSERT_EQ(opener.Opened.size(), 3u);
    EXPECT_EQ(opener.Opened[0], QUrl::fromLocalFile(Dir.path() + QStringLiteral("/help/intro.html")));
    EXPECT_TRUE(QFile::exists(opener.Opened[0].toLocalFile()));
    EXPECT_EQ(opener.Opened[1], QUrl(QStringLiteral("https://example.org/xqz/")));
    EXPECT_EQ(opener.Opened[2], QUrl(QStringLiteral("https://example.org/xqz/donate")));
    EXPECT_EQ(form.Action(QStringLiteral("ShowHelpAction"))->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form.Action(QStringLiteral("ShowDevicesAction"))->shortcut(), QKeySequence(Qt::Key_F6));
}
} // namespace
