// The menu entries, each with its window, only Home Page disabled where the build lacks its
// address (saying why); the wheel picture's double click that runs the wheel-animation test's
// entry; the home page and the donation picture that follow the build's addresses; and the web and
// help pages that tell on the status line when they cannot be opened.
#include "MainFormTestKit.h"

#include "support/FakeUrlOpener.h"
#include "support/QtPrinters.h"
#include "update/UpdateModule.h"
#include "update/auAutoUpgrader.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/WheelPicture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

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

TEST_F(MainMenuTest, EveryEntryHasItsWindowAndOnlyAMissingHomePageDisablesOne)
{
    TMainForm &form = Create();
    // This build has no update, store, home or donation address (the build settings are empty):
    // only Home Page has nothing to do without its address. Every other entry is enabled, showing
    // its text as its tooltip.
    ASSERT_TRUE(form.Menu()->HomePageURL().isEmpty());
    ASSERT_TRUE(form.Updates()->Updater()->InfoFileURL().isEmpty());
    ASSERT_TRUE(PluginStoreURL.isEmpty());
    std::vector<QAction *> entries;
    for (int entry = static_cast<int>(TMenuEntry::Exit);
         entry <= static_cast<int>(TMenuEntry::WheelAnimationTest); ++entry)
        entries.push_back(form.Menu()->Action(static_cast<TMenuEntry>(entry)));
    for (QAction *action : entries) {
        ASSERT_NE(action, nullptr);
        SCOPED_TRACE(action->objectName().toStdString());
        if (action->objectName() != QStringLiteral("mnuHomePage")) {
            EXPECT_TRUE(action->isEnabled());
            EXPECT_EQ(action->toolTip(), QString(action->text()).remove(QLatin1Char('&')));
            continue;
        }
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->toolTip(), TMainMenu::NoHomePageText);
        // The reason shows where the entry is listed.
        QMenu *owner = MenuOf(form.Menu()->Menu(), action);
        ASSERT_NE(owner, nullptr);
        EXPECT_TRUE(owner->toolTipsVisible());
    }

    // A later handler takes the place of the earlier one.
    QAction *stats = form.Menu()->Action(TMenuEntry::DeviceStats);
    int runs = 0;
    form.Menu()->SetHandler(TMenuEntry::DeviceStats, [&runs] { ++runs; });
    stats->trigger();
    EXPECT_EQ(runs, 1);
    int laterRuns = 0;
    form.Menu()->SetHandler(TMenuEntry::DeviceStats, [&laterRuns] { ++laterRuns; });
    stats->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(laterRuns, 1);
}

TEST_F(MainMenuTest, WheelPictureRunsItsEntryAndSaysWhyWhileTheEntryIsDisabled)
{
    TMainForm &form = Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TWheelPicture *picture = form.WheelBase()->BasePage()->WheelPicture();
    EXPECT_TRUE(picture->toolTip().isEmpty());
    bool shown = false;
    // The wheel-animation test is modal: it is closed as soon as it shows.
    QTimer::singleShot(0, &form, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = modal->windowTitle() == QStringLiteral("Wheel Animation");
            modal->close();
        }
    });
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_TRUE(shown);

    // An entry that cannot run says why on the picture, and the double click does nothing.
    QAction disabled(QStringLiteral("Wheel Animation Test"));
    int runs = 0;
    QObject::connect(&disabled, &QAction::triggered, [&runs] { ++runs; });
    disabled.setEnabled(false);
    disabled.setToolTip(QStringLiteral("Not now"));
    form.WheelBase()->BasePage()->SetWheelTestAction(&disabled);
    EXPECT_EQ(picture->toolTip(), QStringLiteral("Not now"));
    EXPECT_TRUE(picture->isEnabled());
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    disabled.setEnabled(true);
    EXPECT_TRUE(picture->toolTip().isEmpty());
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(MainMenuTest, HomePageAndDonationPictureFollowTheBuildsAddresses)
{
    FakeUrlOpener opener;
    TMainForm &form = Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QAction *home = form.Action(QStringLiteral("mnuHomePage"));
    TBasePage *base = form.WheelBase()->BasePage();
    QLabel *donate = base->DonatePicture();
    ASSERT_EQ(donate->objectName(), QStringLiteral("donateMe"));

    const struct
    {
        const char *HomePage;
        const char *DonatePage;
    } builds[] = {{"", ""},
                  {"https://home.test/xqz/", "https://donate.test/xqz"},
                  {"", "https://donate.test/2"},
                  {"https://home.test/only", ""},
                  {"", ""}};
    for (const auto &build : builds) {
        SCOPED_TRACE(std::string(build.HomePage) + " | " + build.DonatePage);
        const QString homePage = QString::fromLatin1(build.HomePage);
        const QString donatePage = QString::fromLatin1(build.DonatePage);
        form.Menu()->SetWebPages(homePage, donatePage);
        opener.Opened.clear();

        EXPECT_EQ(home->isEnabled(), !homePage.isEmpty());
        EXPECT_EQ(home->toolTip(), homePage.isEmpty() ? TMainMenu::NoHomePageText : home->text());
        home->trigger();
        EXPECT_EQ(donate->isVisible(), !donatePage.isEmpty());
        if (donate->isVisible())
            QTest::mouseClick(donate, Qt::LeftButton);
        // Nothing is opened for a page the build does not have.
        base->donateMeClick();
        std::vector<QUrl> expected;
        if (!homePage.isEmpty())
            expected.emplace_back(homePage);
        if (!donatePage.isEmpty())
            expected.insert(expected.end(), 2, QUrl(donatePage));
        EXPECT_EQ(opener.Opened, expected);
    }
}

TEST_F(MainMenuTest, HelpAndHomePageTellTheStatusLineWhenThePageCannotBeOpened)
{
    FakeUrlOpener opener;
    TMainForm &form = Create();
    const QString help = Dir.path() + QStringLiteral("/help/intro.html");
    ASSERT_TRUE(QFile::exists(help));
    const auto statusLine = [&] { return form.StatusPanelText(StatusTextPanel); };
    SetAppStatus(etInfo, QStringLiteral("Ready"));

    form.Menu()->SetWebPages(QStringLiteral("https://home.test/xqz/"), QString());

    // Opened: the status line keeps what it said.
    form.Action(QStringLiteral("ShowHelpAction"))->trigger();
    form.Action(QStringLiteral("mnuHomePage"))->trigger();
    EXPECT_EQ(opener.Opened.size(), 2u);
    EXPECT_TRUE(statusLine().endsWith(QStringLiteral("] Ready"))) << statusLine().toStdString();

    // The desktop takes neither address.
    opener.Succeed = false;
    form.Action(QStringLiteral("mnuHomePage"))->trigger();
    EXPECT_TRUE(
        statusLine().endsWith(QStringLiteral("] Could not open the home page: https://home.test/xqz/")))
        << statusLine().toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("Could not open the home page: https://home.test/xqz/")));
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
