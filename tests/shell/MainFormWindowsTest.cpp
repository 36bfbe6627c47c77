// The secondary windows inside the main window: the menu entries and buttons that open them, the
// statistics of the simulated handbrake at a known rate, the script editor on the Scripting page with
// the program's own Python engine and output, the telemetry test and memory usage windows a script
// reaches, and the wheel-animation test turning the Base page's wheel picture.
#include "MainFormTestKit.h"

#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimHandbrake.h"
#include "device/sim/SimPedals.h"
#include "shell/FormAbout.h"
#include "shell/FormComPort.h"
#include "shell/FormStats.h"
#include "shell/FormWheelAnimTest.h"
#include "shell/LogWindow.h"
#include "shell/SecondaryWindows.h"
#include "telemetry/ScriptEditForm.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryPanel.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/TelemetryTestForm.h"
#include "ui/BrixNotificationWindow.h"
#include "ui/NotificationStack.h"
#include "ui/FormMemoryUsage.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/WheelBaseModule.h"
#include "wheelbase/WheelBaseView.h"
#include "wheelbase/WheelPicture.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kGuardMs = 10000;

class MainFormWindowsTest : public ::testing::Test, public MainFormTestKit
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("plugins")));
        TmReport = {};
    }
    void TearDown() override
    {
        Form.reset();
        TmReport = {};
    }

    THookedMainForm &Open()
    {
        THookedMainForm &form = Create();
        form.show();
        return form;
    }

    // The user runs Command in the script editor's command line.
    void Command(TScriptEditForm &Editor, const QString &Text)
    {
        Editor.edtCmd()->setText(Text);
        QTest::keyClick(Editor.edtCmd(), Qt::Key_Return);
    }
};

TEST_F(MainFormWindowsTest, MenuEntriesAndTheTelemetryPanelsButtonOpenTheirWindows)
{
    THookedMainForm &form = Open();
    for (const TMenuEntry entry : {TMenuEntry::DeviceStats, TMenuEntry::SerialPort, TMenuEntry::About,
                                   TMenuEntry::WheelAnimationTest}) {
        QAction *action = form.Menu()->Action(entry);
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    }
    EXPECT_TRUE(form.WheelBase()->BasePage()->WheelPicture()->toolTip().isEmpty());

    TSecondaryWindows &windows = *form.Windows();
    EXPECT_FALSE(windows.Stats()->isVisible());
    form.Action(QStringLiteral("mnuStats"))->trigger();
    EXPECT_TRUE(windows.Stats()->isVisible());
    form.Action(QStringLiteral("mnuSerialPortDlg"))->trigger();
    EXPECT_TRUE(windows.SerialTerminal()->isVisible());

    bool aboutShown = false;
    QTimer::singleShot(0, &form, [&] {
        aboutShown = QApplication::activeModalWidget() == windows.About();
        EXPECT_FALSE(windows.About()->Version()->text().isEmpty());
        windows.About()->OkButton()->click();
    });
    form.Action(QStringLiteral("mMenuAbout"))->trigger();
    EXPECT_TRUE(aboutShown);
    EXPECT_FALSE(windows.About()->isVisible());

    TTelemetryPanel *panel = form.Telemetry()->Panel();
    EXPECT_TRUE(panel->sButton1()->isEnabled());
    panel->sButton1()->click();
    EXPECT_TRUE(form.Telemetry()->TelemetryTestForm()->isVisible());
}

TEST_F(MainFormWindowsTest, StatisticsShowTheSimulatedHandbrakeAtTheRateItSends)
{
    THookedMainForm &form = Open();
    Sim->AddDevice(std::make_shared<TSimPedals>());
    Sim->AddDevice(std::make_shared<TSimHandbrake>());
    form.HIDCtl()->Start();
    Clock.Advance(4000); // both arrivals with their toasts
    ASSERT_NE(PedalDev.HidDev, nullptr);
    ASSERT_NE(HandbrakeDev.HidDev, nullptr);
    // The handbrake's own page handles its reports (the pedals' module is the test's hook here).
    form.ShowPage(pgHandbrake);
    form.Action(QStringLiteral("mnuStats"))->trigger();
    TFormStats &stats = *form.Windows()->Stats();

    // One report of each device every 2 ms for 2 s: 500 a second, each counted once. The first
    // window began when the page bound the handbrake, before the stream; the second lies inside it.
    const std::int64_t before = HandbrakeDev.Stats.Total();
    for (int i = 1; i <= 1000; ++i) {
        Clock.Advance(2);
        Sim->Tick();
        Sim->DeliverInput();
        ASSERT_TRUE(QTest::qWaitFor([&] { return HandbrakeDev.Stats.Total() >= before + i; }, kGuardMs)) << i;
        ASSERT_EQ(HandbrakeDev.Stats.Total(), before + i) << i;
    }
    Clock.Advance(TFormStats::StatIntervalMs);
    EXPECT_EQ(stats.RateLabel(TFormStats::rowHandbrake)->text(), QStringLiteral("500"));
    EXPECT_EQ(stats.CountLabel(TFormStats::rowHandbrake)->text(), QString::number(before + 1000));
    // The pedals' page is not shown: their reports are not handled, so not counted.
    EXPECT_EQ(stats.CountLabel(TFormStats::rowPedal)->text(), QStringLiteral("0"));

    // The handbrake stops: the window that held its last reports closes, then a silent one.
    Clock.Advance(2000 + TFormStats::StatIntervalMs);
    EXPECT_EQ(stats.RateLabel(TFormStats::rowHandbrake)->text(), QStringLiteral("0"));
    EXPECT_EQ(stats.CountLabel(TFormStats::rowHandbrake)->text(), QString::number(before + 1000));
}

TEST_F(MainFormWindowsTest, ScriptEditorOnTheScriptingPageRunsInThePluginsEngineAndKeepsUnsavedEdits)
{
    const QString script = Dir.path() + QStringLiteral("/plugins/work.py");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("print('from the file')\n");
    }
    ASSERT_TRUE(WriteSettings("[Plugins]\nLastScript=" + script.toUtf8() + "\n"));
    THookedMainForm &form = Open();
    TScriptEditForm *editor = form.Telemetry()->ScriptEditor();
    ASSERT_NE(editor, nullptr);
    QTabWidget *pages = form.PageControl();
    const int scripting = pages->indexOf(form.TabScripting());
    EXPECT_FALSE(pages->isTabVisible(scripting));

    // F9 shows the page's tab; choosing the tab shows the editor with the file of last time.
    QApplication::setActiveWindow(&form);
    QTest::keyClick(&form, Qt::Key_F9);
    ASSERT_TRUE(pages->isTabVisible(scripting));
    pages->setCurrentIndex(scripting);
    ASSERT_TRUE(editor->isVisible());
    ASSERT_TRUE(editor->EditorCreated());
    EXPECT_EQ(editor->gEditor()->title(), QStringLiteral("Script - ") + script);

    // The program's theme change colours the editor (light: black on white).
    form.ThemeSelect(TThemeTyp::ttLight);
    EXPECT_EQ(editor->Editor()->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, QsciScintilla::STYLE_DEFAULT),
              0xFFFFFF);
    form.ThemeSelect(TThemeTyp::ttDark);
    EXPECT_EQ(editor->Editor()->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, QsciScintilla::STYLE_DEFAULT),
              0x000000);

    Command(*editor, QStringLiteral("v=42"));
    editor->Editor()->setText(QStringLiteral("print(v)\n"));
    editor->btnExecClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Memo1()->toPlainText().contains(QStringLiteral("42")); },
                                kGuardMs));

    // Unsaved edits survive a visit to another page.
    editor->Editor()->setText(QStringLiteral("print('edited')\n"));
    ASSERT_TRUE(editor->Modified());
    form.ShowPage(pgBase);
    EXPECT_FALSE(editor->isVisible());
    pages->setCurrentIndex(scripting);
    EXPECT_EQ(editor->Editor()->text(), QStringLiteral("print('edited')\n"));
    EXPECT_EQ(editor->gEditor()->title(), QStringLiteral("Script - ") + script + QLatin1Char('*'));
}

TEST_F(MainFormWindowsTest, AScriptSeesItsReportInTheTestWindowAndOpensAMemoryWindowOnEachCall)
{
    THookedMainForm &form = Open();
    TScriptEditForm *editor = form.Telemetry()->ScriptEditor();
    form.SetPageShown(form.TabScripting(), true);
    form.PageControl()->setCurrentWidget(form.TabScripting());
    form.Telemetry()->Panel()->sButton1()->click();
    TTelemetryTestForm *test = form.Telemetry()->TelemetryTestForm();
    ASSERT_TRUE(test->isVisible());

    Command(*editor, QStringLiteral("Report.Value = {'RPM': 1234.5, 'Gear': 3}"));
    EXPECT_TRUE(editor->edtCmd()->text().isEmpty());
    Clock.Advance(TTelemetryTestForm::RefreshIntervalMs);
    const QString json = test->Memo1()->toPlainText();
    EXPECT_TRUE(json.contains(QStringLiteral("\"RPM\": 1234.5,"))) << json.toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("\"Gear\": 3,")));
    EXPECT_TRUE(json.contains(QStringLiteral("\"Fuel\": 0,")));

    EXPECT_TRUE(form.findChildren<TFormMemoryUsage *>().isEmpty());
    Command(*editor, QStringLiteral("import utils\nutils.ShowMemTracker()\nutils.ShowMemTracker()"));
    const QList<TFormMemoryUsage *> memory = form.findChildren<TFormMemoryUsage *>();
    ASSERT_EQ(memory.size(), 2);
    EXPECT_TRUE(memory[0]->isVisible());
    EXPECT_TRUE(memory[1]->isVisible());
}

TEST_F(MainFormWindowsTest, DoubleClickOnTheWheelPictureSweepsItWithinTheSteeringRange)
{
    THookedMainForm &form = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TBasePage &base = *form.WheelBase()->BasePage();
    QSlider *steering = base.Slider(TWbSlider::MaxAngle);
    TWheelPicture *picture = base.WheelPicture();
    steering->setMaximum(900);
    int maxAngle = 0;
    int lowest = 0;
    QTimer::singleShot(0, &form, [&] {
        auto *test = qobject_cast<TFormWheelAnimTest *>(QApplication::activeModalWidget());
        ASSERT_NE(test, nullptr);
        maxAngle = test->testMaxAngle()->maximum();
        // Out of the way of the wheel it turns.
        const QRect wheel(picture->mapToGlobal(QPoint(0, 0)), picture->size());
        EXPECT_FALSE(test->frameGeometry().intersects(wheel));
        test->testMaxAngle()->setValue(900);
        ASSERT_TRUE(test->btnPlayTest()->isEnabled()); // no wheel base
        test->btnPlayTestClick();
        // A quarter of the sweep: the picture turned all the way to -450 degrees.
        for (int tick = 0; tick < 100; ++tick) {
            Clock.Advance(TFormWheelAnimTest::SweepIntervalMs);
            lowest = std::min(lowest, picture->Angle());
        }
        test->close();
    });
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_EQ(maxAngle, 900);
    EXPECT_EQ(lowest, -449); // position -99999 of 900 degrees
    // Closed mid-sweep: the picture stays where the sweep left it and nothing turns it any more.
    EXPECT_EQ(picture->Angle(), -449);
    Clock.Advance(1000);
    EXPECT_EQ(picture->Angle(), -449);
}

// A device's toast stands at the work area's bottom right whatever window is there: with the main
// window at the bottom right of the screen, over it.
TEST_F(MainFormWindowsTest, ADevicesToastStandsAtTheWorkAreasBottomRightOverTheMainWindow)
{
    THookedMainForm &form = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = form.screen()->availableGeometry();
    // The window's bottom right corner on the work area's, with room left of it.
    const QRect frame = form.frameGeometry();
    form.move(std::max(area.left() + area.width() / 2, area.right() + 1 - frame.width()),
              area.bottom() + 1 - frame.height());
    QApplication::processEvents();
    ASSERT_EQ(form.frameGeometry().bottom(), area.bottom());
    ASSERT_GT(form.frameGeometry().left(), area.left() + 300);

    Sim->AddDevice(std::make_shared<TSimPedals>());
    form.HIDCtl()->Start();
    Clock.Advance(2000);
    ASSERT_NE(DeviceManager, nullptr);
    const QList<TNotificationWindow *> toasts = DeviceManager->NotiStack()->List();
    ASSERT_EQ(toasts.size(), 1);
    auto *toast = static_cast<TBrixNotificationWindow *>(toasts.front());
    EXPECT_EQ(toast->MainLabel->text(), QStringLiteral("Pedal connected"));
    EXPECT_EQ(toast->windowTitle(), QStringLiteral("XQZ Notification"));
    // It comes up at the right edge from below and settles on the bottom of the work area.
    EXPECT_EQ(toast->frameGeometry().right(), area.right());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->frameGeometry().bottom() == area.bottom(); }, kGuardMs))
        << toast->frameGeometry().bottom();
    EXPECT_EQ(toast->frameGeometry().right(), area.right());
    EXPECT_TRUE(toast->frameGeometry().intersects(form.frameGeometry())) << "over the main window";
    EXPECT_TRUE(toast->isVisible());
}

// Window, Log carries a check mark while the log window is shown, however the window went: by the
// entry itself or by the window's own close button.
TEST_F(MainFormWindowsTest, TheLogEntrysCheckMarkFollowsTheLogWindowClosedByItsOwnButton)
{
    THookedMainForm &form = Open();
    QAction *entry = form.Action(QStringLiteral("ShowLogAction"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(FormLog.data(), nullptr);
    TFormLog &log = *FormLog.data();
    // It shows a turn of the event loop after the main window.
    for (int turn = 0; turn < 10 && !log.isVisible(); ++turn)
        QApplication::processEvents();
    ASSERT_TRUE(log.isVisible());
    EXPECT_TRUE(entry->isChecked());

    log.close();
    EXPECT_FALSE(log.isVisible());
    EXPECT_FALSE(entry->isChecked()) << "closed with its own button";

    entry->trigger();
    EXPECT_TRUE(log.isVisible());
    EXPECT_TRUE(entry->isChecked());
    entry->trigger();
    EXPECT_FALSE(log.isVisible());
    EXPECT_FALSE(entry->isChecked());
}

} // namespace

namespace {

TEST_F(MainFormWindowsTest, TheMainWindowHasOneSizeAndOffersNoMaximise)
{
    // The pages are laid out for one size: the window cannot grow, so the window manager gets no
    // Maximise to offer (where it stretches the window all the same, the log window keeps beside
    // the controls: LogWindowTest).
    THookedMainForm &form = Open();
    EXPECT_EQ(form.minimumSize(), QSize(1080, 630));
    EXPECT_EQ(form.maximumSize(), QSize(1080, 630));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
}

} // namespace
