#include "shell/SettingsNotices.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "device/DeviceManager.h"

TSettingsNotices::TSettingsNotices(TBrixConfig &Config, const TAppFolderChoice &Choice, QObject *Parent)
    : QObject(Parent)
{
    if (!Choice.CopyError.isEmpty())
        Show(
            etWarning,
            QStringLiteral("Settings and profiles could not be copied from %1 to %2 (%3): the program starts "
                           "without them")
                .arg(Choice.ExeFolder, Choice.Folder, Choice.CopyError),
            QStringLiteral("Settings were not copied"));
    else if (!Choice.Copied.isEmpty())
        Show(etInfo,
             QStringLiteral("Settings and profiles now live in %1 (copied from %2, which cannot be written)")
                 .arg(Choice.Folder, Choice.ExeFolder),
             QStringLiteral("Settings copied to %1").arg(Choice.Folder));
    connect(&Config, &TBrixConfig::OnSaveProblem, this, [this](TBrixConfig *, const QString &Problem) {
        Show(etWarning, Problem, QStringLiteral("Settings are not saved"));
    });
    // A problem found before we listened (the store opened early) is told all the same.
    if (!Config.SaveProblem().isEmpty())
        Show(etWarning, Config.SaveProblem(), QStringLiteral("Settings are not saved"));
}

void TSettingsNotices::Show(TEventType Level, const QString &Status, const QString &Toast)
{
    QMetaObject::invokeMethod(
        this,
        [Level, Status, Toast] {
            SetAppStatus(Level, Status);
            if (DeviceManager != nullptr)
                DeviceManager->Notify(Toast, ToastTimeoutMs, false);
        },
        Qt::QueuedConnection);
}
