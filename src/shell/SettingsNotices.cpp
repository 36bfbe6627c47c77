#include "shell/SettingsNotices.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "device/DeviceManager.h"

#include <QFileInfo>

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
        Show(etInfo, QStringLiteral("Settings now live in %1").arg(Choice.Folder),
             QStringLiteral("Settings copied to %1").arg(Choice.Folder));
    // The status line has room for the whole reason for a moment; the toast stays a while and
    // names the file without its folder.
    const auto tell = [this, &Config](const QString &Problem) {
        const QString file = Config.FullFileName();
        Show(etWarning, Problem, QString(Problem).replace(file, QFileInfo(file).fileName()));
    };
    connect(&Config, &TBrixConfig::OnSaveProblem, this,
            [tell](TBrixConfig *, const QString &Problem) { tell(Problem); });
    // A problem found before we listened (the store opened early) is told all the same.
    if (!Config.SaveProblem().isEmpty())
        tell(Config.SaveProblem());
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
