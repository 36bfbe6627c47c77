/*
 * Builds and wires the update pieces for the main window. The upgrader gets the running file's
 * version, the build's information address and the exit callback. The notification window's update
 * link is bound to a full check, and the plugin store window gets its own download client and a
 * source of locally known plugins. The other methods pass menu and settings events on to these.
 */
#include "update/UpdateModule.h"

#include "UpdateAddress.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Version.h"
#include "telemetry/PluginManager.h"
#include "telemetry/Telemetry.h"
#include "ui/BrixNotificationWindow.h"
#include "update/StoreDownloadClient.h"
#include "update/auAutoUpgrader.h"

#include <QWidget>

#include <memory>

TUpdateModule::TUpdateModule(QWidget &Window, std::function<void()> ProgramExit, TTelemetry &Telemetry)
    : QObject(&Window), FTelemetry(Telemetry)
{
    FUpdater = new TauAutoUpgrader(this);
    FUpdater->VersionNumber = GetOwnFileVersion();
    FUpdater->SetInfoFileURL(QStringLiteral(XQZ_UPDATE_INFO_URL));
    FUpdater->OnDoOwnCloseAppMethod = std::move(ProgramExit);
    // The update toast's link: the full check, which goes on to the update.
    TBrixNotificationWindow::SetUpdateCheckHandler([updater = QPointer<TauAutoUpgrader>(FUpdater)] {
        if (updater)
            updater->CheckUpdate(false, false);
    });
    FStore = new TFormPlugins(
        std::make_unique<TStoreDownloadClient>(),
        [this] {
            const TPluginManager *plugins = FTelemetry.Plugins();
            // Without a plugin manager, the store gets an empty list.
            return plugins != nullptr ? plugins->PluginCache().values() : QList<TPluginInfo>{};
        },
        &Window);
}

TUpdateModule::~TUpdateModule()
{
    TBrixNotificationWindow::SetUpdateCheckHandler({});
}

void TUpdateModule::SetInfoFileURL(const QString &Url)
{
    FUpdater->SetInfoFileURL(Url);
}

void TUpdateModule::CheckForUpdatesExecute()
{
    FUpdater->CheckUpdate(true, true);
}

void TUpdateModule::PluginStoreExecute()
{
    // FStore is a QPointer, so it is null once the store window has been destroyed.
    if (!FStore)
        return;
    FStore->show();
    FStore->raise();
    FStore->activateWindow();
}

void TUpdateModule::FirstActivation(TBrixConfig &Settings)
{
    if (Settings.ReadBool(QStringLiteral("General"), QStringLiteral("Check4Updates"), true))
        FUpdater->CheckInBackground();
}

void TUpdateModule::ReadStoreAddress(TBrixConfig &Settings)
{
    PluginStoreURL = Settings.ReadString(QStringLiteral("Plugins"), QStringLiteral("Store"), QString());
}

void TUpdateModule::SettingsReloaded(TBrixConfig &Settings)
{
    ReadStoreAddress(Settings);
}
