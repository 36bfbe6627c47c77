// The menu entries whose windows are not part of the program yet (disabled, saying why, until a
// handler is attached), the wheel picture's double click that stands for one of them, and the
// web and help pages that tell on the status line when they cannot be opened.
#include "MainFormTestKit.h"

#include "support/FakeUrlOpener.h"
#include "support/QtPrinters.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/WheelPicture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

namespace {

class MainMenuTest : public ::testing::Test, public MainFormTestKit
{
protected:
    // The menu (or submenu) that lists Action; null when none does.
    static QMenu *MenuOf(QMenu *Menu, QAction *Action)
    {
        if (Menu->actions().contains(Action))
            return Menu;
        for (QAction *entry : Menu->actions())
            if (QMenu *sub = entry->menu())
                if (QMenu *found = MenuOf(sub, Action))
                    return found;
        return nullptr;
    }
};

TEST_F(MainMenuTest, EntriesOfMissingWindowsAreDisabledWithTheReasonUntilTheirHandlerComes)
{
    struct Case
    {
        TMenuEntry Entry;
        const char *Name;
        const char *Caption;
        const char *Reason;
    };
    const std::vector<Case> cases{
        {TMenuEntry::DeviceStats, "mnuStats", "Device Stats",
         "The device statistics window is not available yet."},
        {TMenuEntry::SerialPort, "mnuSerialPortDlg", "Serial Port",
         "The serial port window is not available yet."},
        {TMenuEntry::PluginStore, "mnuPluginStore", "Plugin Store",
         "The plugin store window is not available yet."},
        {TMenuEntry::CheckForUpdates, "CheckUpdateAction", "Check for Updates",
         "The update check is not available yet."},
        {TMenuEntry::About, "mMenuAbout", "About", "The about window is not available yet."},
    };
    // A menu of its own: the main window attaches the windows the program has.
    QWidget window;
    QTabWidget pages(&window);
    TMainMenu menu(window, pages);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QAction *action = menu.Action(QString::fromLatin1(c.Name));
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action, menu.Action(c.Entry));
        EXPECT_EQ(action->text(), QString::fromLatin1(c.Caption));
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->toolTip(), QString::fromLatin1(c.Reason));
        QMenu *owner = MenuOf(menu.Menu(), action);
        ASSERT_NE(owner, nullptr);
        EXPECT_TRUE(owner->toolTipsVisible());

        int runs = 0;
        action->trigger();
        menu.SetHandler(c.Entry, [&runs] { ++runs; });
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_NE(action->toolTip(), QString::fromLatin1(c.Reason));
        action->trigger();
        EXPECT_EQ(runs, 1);
        // A later handler takes the place of the earlier one.
        int laterRuns = 0;
        menu.SetHandler(c.Entry, [&laterRuns] { ++laterRuns; });
        action->trigger();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(laterRuns, 1);
    }
    // The entries of the windows that exist answer from the start.
    TMainForm &form = Create();
    for (const char *name : {"ExitAction", "ShowLogAction", "ShowDevicesAction", "ReloadPluginsAction",
                             "PreferencesAction", "ShowHelpAction", "mnuHomePage", "EnterBootloader"})
        EXPECT_TRUE(form.Action(QString::fromLatin1(name))->isEnabled()) << name;
}

TEST_F(MainMenuTest, WheelPictureSaysItsTestWindowIsMissingAndDoubleClicksRunTheHandlerOnceItComes)
{
    TMainForm &form = Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The picture follows an entry whose window is missing (the main window attaches the test).
    QWidget window;
    QTabWidget pages(&window);
    TMainMenu missing(window, pages);
    form.WheelBase()->BasePage()->SetWheelTestAction(missing.Action(TMenuEntry::WheelAnimationTest));
    TWheelPicture *picture = form.WheelBase()->BasePage()->WheelPicture();
    EXPECT_EQ(picture->toolTip(), QStringLiteral("The wheel animation test window is not available yet."));
    // Still a picture that answers the mouse: the angle shows while the mouse is over it.
    EXPECT_TRUE(picture->isEnabled());

    int runs = 0;
    QTest::mouseDClick(picture, Qt::LeftButton);
    missing.SetHandler(TMenuEntry::WheelAnimationTest, [&runs] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(picture->toolTip().isEmpty());
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(MainMenuTest, HelpAndHomePageTellTheStatusLineWhenThePageCannotBeOpened)
{
    FakeUrlOpener opener;
    TMainForm &form = Create();
    const QString help = Dir.path() + QStringLiteral("/help/intro.html");
    ASSERT_TRUE(QFile::exists(help));
    const auto statusLine = [&] { return form.StatusPanelText(StatusTextPanel); };
    SetAppStatus(etInfo, QStringLiteral("Ready"));

    // Opened: the status line keeps what it said.
    form.Action(QStringLiteral("ShowHelpAction"))->trigger();
    form.Action(QStringLiteral("mnuHomePage"))->trigger();
    EXPECT_EQ(opener.Opened.size(), 2u);
    EXPECT_TRUE(statusLine().endsWith(QStringLiteral("] Ready"))) << statusLine().toStdString();

    // The desktop takes neither address.
    opener.Succeed = false;
    form.Action(QStringLiteral("mnuHomePage"))->trigger();
    EXPECT_TRUE(
        statusLine().endsWith(QStringLiteral("] Could not open the home page: https://example.org/xqz/")))
        << statusLine().toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("Could not open the home page: https://example.org/xqz/")));
    form.Action(QStringLiteral("ShowHelpAction"))->trigger();
    EXPECT_TRUE(statusLine().endsWith(QStringLiteral("] Could not open the help page: help/intro.html")))
        << statusLine().toStdString();

    // The help page is gone: nothing is handed to the desktop.
    ASSERT_TRUE(QFile::remove(help));
    const std::size_t opened = opener.Opened.size();
    form.Action(QStringLiteral("ShowHelpAction"))->trigger();
    EXPECT_EQ(opener.Opened.size(), opened);
    EXPECT_TRUE(statusLine().endsWith(QStringLiteral("] The help page is missing: help/intro.html")))
        << statusLine().toStdString();
}

} // namespace
