// The updater and the plugin store in the main window: their menu entries with and without an
// address, the check from the menu, the update toast's link that starts the upgrade, the first
// activation's background check, and the store opened from its entry; a real HTTP server on the
// loopback interface stands for the update and store addresses.
#include "MainFormTestKit.h"

#include "core/Version.h"
#include "device/DeviceManager.h"
#include "shell/MainMenu.h"
#include "support/FakeDialogs.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "telemetry/FormPlugins.h"
#include "ui/BrixNotificationWindow.h"
#include "ui/NotificationStack.h"
#include "update/UpdateModule.h"
#include "update/auAutoUpgrader.h"
#include "wheelbase/FormSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

// Only guards against a hang: every wait ends as soon as what it waits for has happened.
constexpr int kGuardMs = 20000;

class MainFormUpdatesTest : public ::testing::Test, public MainFormTestKit
{
protected:
    void SetUp() override { ASSERT_TRUE(Server.Listen()); }

    QAction *Entry(TMenuEntry Which) const { return Form->Menu()->Action(Which); }

    void Publish(const QString &Text) { Server.SetBody("/version.txt", Text.toUtf8()); }

    LoopbackHttpServer Server;
    FakeDialogs Dialogs;
};

// Without an update or store address both entries and the Preferences' update check are there as
// ever. The check and the store's list go to the download client, which refuses the address: each
// fails as a failed download does. Nothing is checked at start.
TEST_F(MainFormUpdatesTest, WithoutAddressesBothEntriesRunAndFailAsAFailedDownloadDoes)
{
    TMainForm &form = Create();
    ASSERT_TRUE(form.Updates()->Updater()->InfoFileURL().isEmpty());
    ASSERT_TRUE(PluginStoreURL.isEmpty());
    QAction *check = Entry(TMenuEntry::CheckForUpdates);
    QAction *store = Entry(TMenuEntry::PluginStore);
    // Without a tooltip of its own an entry shows its text.
    for (QAction *entry : {check, store}) {
        SCOPED_TRACE(entry->text().toStdString());
        EXPECT_TRUE(entry->isEnabled());
        EXPECT_EQ(entry->toolTip(), entry->text());
    }

    check->trigger();
    EXPECT_TRUE(form.StatusPanelText(StatusTextPanel)
                    .endsWith(QStringLiteral("] Unable to check for updates: Unsupported address: ")))
        << form.StatusPanelText(StatusTextPanel).toStdString();
    EXPECT_FALSE(form.Updates()->Updater()->CanUpgrade());
    EXPECT_TRUE(DeviceManager->NotiStack()->List().isEmpty());

    store->trigger();
    TFormPlugins *window = form.Updates()->PluginStore();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->lblStatus->text().isEmpty(); }, kGuardMs));
    EXPECT_EQ(
        window->lblStatus->text(),
        QStringLiteral("The plugin list could not be downloaded from plugins.json: Unsupported address: "
                       "plugins.json."));
    window->close();

    // The Preferences' "Check for updates at startup" shows and stores the choice.
    TFormSettings *preferences = form.WheelBase()->FormSettings();
    QCheckBox *atStartup = preferences->UpdateCheck();
    auto *save = preferences->findChild<QPushButton *>(QStringLiteral("btnSetGeneralPref"));
    ASSERT_NE(save, nullptr);
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        Config->WriteBool(QStringLiteral("General"), QStringLiteral("Check4Updates"), stored);
        preferences->show();
        EXPECT_TRUE(atStartup->isEnabled());
        EXPECT_TRUE(atStartup->toolTip().isEmpty());
        EXPECT_EQ(atStartup->isChecked(), stored);
        atStartup->click();
        save->click();
        EXPECT_EQ(Config->ReadBool(QStringLiteral("General"), QStringLiteral("Check4Updates"), stored),
                  !stored);
        preferences->hide();
    }

    // No check at start, whatever the setting says.
    Config->WriteBool(QStringLiteral("General"), QStringLiteral("Check4Updates"), true);
    form.FormActivate();
    form.Updates()->Updater()->JoinBackgroundCheck();
    EXPECT_FALSE(Logged(QStringLiteral("Checking for updates")));

    // Once the external updater runs, the updater closes the program through the orderly exit.
    form.Updates()->Updater()->OnDoOwnCloseAppMethod();
    EXPECT_EQ(ExitCodes, std::vector<int>{0});
}

TEST_F(MainFormUpdatesTest, MenuCheckThenTheToastsLinkStartsTheUpgrade)
{
    TMainForm &form = Create();
    form.Updates()->SetInfoFileURL(Server.Url(QStringLiteral("/version.txt")));
    QAction *check = Entry(TMenuEntry::CheckForUpdates);
    EXPECT_TRUE(check->isEnabled());

    // Nothing newer: the log window says so; the status line stays as it was.
    Publish(QStringLiteral("#version=%1\r\n#url=%2\r\n")
                .arg(GetOwnFileVersion(), Server.Url(QStringLiteral("/files/a.bin"))));
    const QString status = form.StatusPanelText(StatusTextPanel);
    check->trigger();
    EXPECT_TRUE(Logged(QStringLiteral("You are using the latest version already.")));
    EXPECT_EQ(form.StatusPanelText(StatusTextPanel), status);
    EXPECT_TRUE(DeviceManager->NotiStack()->List().isEmpty());

    // Something newer: the update toast, whose link downloads the files in the wizard.
    // A destination names its folder by a token: the temporary folder, which holds the test's own.
    const QString below = QDir(QDir::tempPath()).relativeFilePath(Dir.path());
    ASSERT_FALSE(below.startsWith(QStringLiteral("..")));
    const QString target = Dir.path() + QStringLiteral("/downloads/a.bin");
    Server.SetBody("/files/a.bin", "new file");
    Publish(QStringLiteral("#version=99.0\r\n#url=%1=%temp%%2/downloads/a.bin\r\n")
                .arg(Server.Url(QStringLiteral("/files/a.bin")), below));
    QSignalSpy toasts(DeviceManager, &TDeviceManager::Notified);
    check->trigger();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.front(), (QVariantList{QStringLiteral("Update available"), 20000, true}));
    ASSERT_EQ(DeviceManager->NotiStack()->List().size(), 1);
    auto *toast = dynamic_cast<TBrixNotificationWindow *>(DeviceManager->NotiStack()->List().front());
    ASSERT_NE(toast, nullptr);
    toast->UpdateLabelClick();

    TauAutoUpgrader *updater = form.Updates()->Updater();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TauAutoUpgraderWizardForm *wizard = updater->WizardForm();
            return wizard != nullptr && wizard->Finished();
        },
        kGuardMs));
    QFile download(target + QStringLiteral(".uTMP"));
    ASSERT_TRUE(download.open(QIODevice::ReadOnly));
    EXPECT_EQ(download.readAll(), "new file");
    download.close();

    // Closing the wizard at the end asks; confirmed, the upgrade is dropped. Its download, written
    // outside the program's folder, stays: only the program's own folder is cleaned.
    Dialogs.QueueConfirmation(IDialogs::mrOk);
    updater->WizardForm()->close();
    EXPECT_EQ(updater->WizardForm(), nullptr);
    EXPECT_TRUE(updater->Aborted());
    EXPECT_TRUE(QFile::exists(target + QStringLiteral(".uTMP")));
    EXPECT_TRUE(ExitCodes.empty());
}

TEST_F(MainFormUpdatesTest, FirstActivationChecksInTheBackgroundOnlyWhenTheSettingIsOn)
{
    Publish(QStringLiteral("#version=%1\r\n#url=https://h/xqz-config\r\n").arg(GetOwnFileVersion()));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "Check4Updates on" : "Check4Updates off");
        Form.reset();
        Log.Lines.clear();
        ASSERT_TRUE(WriteSettings(on ? "[General]\nCheck4Updates=1\n" : "[General]\nCheck4Updates=0\n"));
        TMainForm &form = Create();
        TauAutoUpgrader *updater = form.Updates()->Updater();
        form.Updates()->SetInfoFileURL(Server.Url(QStringLiteral("/version.txt")));
        const auto requests = Server.Requests().size();
        QSignalSpy finished(updater, &TauAutoUpgrader::CheckFinished);

        form.FormActivate();
        if (on) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, kGuardMs));
        }
        updater->JoinBackgroundCheck();
        EXPECT_EQ(Logged(QStringLiteral("Checking for updates")), on);
        EXPECT_EQ(Logged(QStringLiteral("No updates found.")), on);
        EXPECT_EQ(Server.Requests().size(), requests + (on ? 1 : 0));

        // Later activations check no more.
        form.FormActivate();
        updater->JoinBackgroundCheck();
        QTest::qWait(20);
        EXPECT_EQ(Server.Requests().size(), requests + (on ? 1 : 0));
    }
}

TEST_F(MainFormUpdatesTest, PluginStoreEntryOpensTheStoreWithTheIndex)
{
    ASSERT_TRUE(WriteSettings(
        QStringLiteral("[Plugins]\nStore=%1\n").arg(Server.Url(QStringLiteral("/store/"))).toUtf8()));
    Server.SetBody("/store/plugins.json",
                   R"({"plugins": [{"name": "Game A", "path": "plugins/a.xqp", "version": "1.0"}]})");
    Create();
    QAction *store = Entry(TMenuEntry::PluginStore);
    EXPECT_TRUE(store->isEnabled());
    store->trigger();
    TFormPlugins *window = Form->Updates()->PluginStore();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->PluginList->rowCount() == 1; }, kGuardMs));
    EXPECT_EQ(window->PluginList->item(0, TFormPlugins::colName)->text(), QStringLiteral("Game A"));
    EXPECT_EQ(window->PluginList->item(0, TFormPlugins::colState)->text(), QStringLiteral("Not Installed"));
    EXPECT_EQ(Server.Requests().back().Path, "/store/plugins.json");
}

// The store's address is a setting the user may edit while the program runs: when the settings file
// is reloaded the address is read again, and the store window's next list comes from there. Without
// one the window opens all the same and says that its list could not be downloaded.
TEST_F(MainFormUpdatesTest, PluginStoreFollowsTheAddressWhenTheSettingsFileIsReloaded)
{
    Server.SetBody("/store/plugins.json",
                   R"({"plugins": [{"name": "Game A", "path": "plugins/a.xqp", "version": "1.0"}]})");
    Server.SetBody("/other/plugins.json",
                   R"({"plugins": [{"name": "Game B", "path": "plugins/b.xqp", "version": "2.0"}]})");
    TMainForm &form = Create();
    QAction *store = Entry(TMenuEntry::PluginStore);

    struct TStep
    {
        const char *Name;
        QString Address; // of Plugins/Store; empty: the key is left out
        QString Listed;  // the name the store window then lists; empty: none
    };
    const TStep steps[] = {
        {"set", Server.Url(QStringLiteral("/store/")), QStringLiteral("Game A")},
        {"changed", Server.Url(QStringLiteral("/other/")), QStringLiteral("Game B")},
        {"removed", QString(), QString()},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Name);
        ASSERT_TRUE(WriteSettings(step.Address.isEmpty()
                                      ? QByteArray()
                                      : QStringLiteral("[Plugins]\nStore=%1\n").arg(step.Address).toUtf8()));
        Config->Reload(); // as its timer does when the file changed outside
        ASSERT_EQ(PluginStoreURL, step.Address);
        EXPECT_TRUE(store->isEnabled());
        EXPECT_EQ(store->toolTip(), QStringLiteral("Plugin Store"));
        const auto requests = Server.Requests().size();
        store->trigger();
        TFormPlugins *window = form.Updates()->PluginStore();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        if (step.Listed.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Transferring(); }, kGuardMs));
            EXPECT_EQ(window->PluginList->rowCount(), 0);
            EXPECT_EQ(window->lblStatus->text(),
                      QStringLiteral("The plugin list could not be downloaded from plugins.json: Unsupported "
                                     "address: plugins.json."));
            EXPECT_EQ(Server.Requests().size(), requests);
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !window->Transferring() && window->PluginList->rowCount() == 1 &&
                           window->PluginList->item(0, TFormPlugins::colName)->text() == step.Listed;
                },
                kGuardMs));
        }
        window->close();
    }
}

} // namespace
