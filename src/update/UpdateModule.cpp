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

#include <QAction>
#include <QWidget>

#include <memory>

const QString TUpdateModule::NoUpdateAddressText =
    QStringLiteral("This build of the program has no address to look for updates at.");
const QString TUpdateModule::NoStoreAddressText =
    QStringLiteral("No plugin store address is set: Plugins/Store in the settings file is empty.");

TUpdateModule::TUpdateModule(QWidget &Window, QAction *CheckForUpdatesEntry, QAction *PluginStoreEntry,
                             std::function<void()> ProgramExit, TTelemetry &Telemetry,
                             std::function<void(const QString &WhyNot)> UpdateCheckSetting)
    : QObject(&Window), UpdateCheckSetting(std::move(UpdateCheckSetting)),
      FCheckForUpdatesEntry(CheckForUpdatesEntry), FPluginStoreEntry(PluginStoreEntry), FTelemetry(Telemetry)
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
            return plugins != nullptr ? plugins->PluginCache().values() : QList<TPluginInfo>{};
        },
        &Window);
    UpdateEntries();
}

TUpdateModule::~TUpdateModule()
{
    TBrixNotificationWindow::SetUpdateCheckHandler({});
}

void TUpdateModule::SetInfoFileURL(const QString &Url)
{
    FUpdater->SetInfoFileURL(Url);
    UpdateEntries();
}

void TUpdateModule::CheckForUpdatesExecute()
{
    if (!FUpdater->InfoFileURL().isEmpty())
        FUpdater->CheckUpdate(true, true);
}

void TUpdateModule::PluginStoreExecute()
{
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
    UpdateEntries();
}

void TUpdateModule::UpdateEntries()
{
    const auto show = [](QAction *Entry, bool Set, const QString &Why) {
        if (Entry == nullptr)
            return;
        Entry->setEnabled(Set);
        Entry->setToolTip(Set ? QString() : Why);
    };
    show(FCheckForUpdatesEntry, !FUpdater->InfoFileURL().isEmpty(), NoUpdateAddressText);
    show(FPluginStoreEntry, !PluginStoreURL.isEmpty(), NoStoreAddressText);
    if (UpdateCheckSetting)
        UpdateCheckSetting(FUpdater->InfoFileURL().isEmpty() ? NoUpdateAddressText : QString());
}
