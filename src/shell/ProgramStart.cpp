#include "shell/ProgramStart.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/Unpack.h"
#include "core/Version.h"
#include "shell/SettingsNotices.h"
#include "shell/SingleInstance.h"

#include <QFileInfo>
#include <QScreen>
#include <QWidget>

std::unique_ptr<TMainForm> StartMainWindow(TMainFormOptions Options, TSingleInstance *Instance)
{
    auto mainForm = std::make_unique<TMainForm>(std::move(Options));
    if (Instance != nullptr) {
        TMainForm *form = mainForm.get();
        QObject::connect(Instance, &TSingleInstance::ActivationRequested, form, [form] {
            if (form->isMinimized())
                form->showNormal();
            form->show();
            form->raise();
            form->activateWindow();
        });
    }
    mainForm->show();
    // Without a window manager (a bare X server) nothing would give the new window the focus,
    // and its first activation starts the device monitor.
    mainForm->activateWindow();
    return mainForm;
}

void SettleAppFolder(const QString &Folder, TBrixConfig &Settings, QObject *NoticesParent)
{
    if (!Folder.isEmpty())
        SetAppFolder(Folder);
    else
        InitAppFolder(QFileInfo(Settings.Path()).fileName());
    // Where the settings now live, and why changes would not be saved, on the status line.
    new TSettingsNotices(Settings, AppFolderChoice(), NoticesParent);
    RemoveStaleWriteTemps(AppFolder());
    RemoveStaleWriteTemps(PluginsFolder());
}

void ExtractRuntimeFiles()
{
    ExtractHelpFile();
    ExtractSSLLibraries();
    ExtractPythonRuntime();
}


void AnnounceStart(const QWidget &Window)
{
    LogMessage(etInfo,
               QStringLiteral("Starting up XQZ UI\r\nVersion:") + GetOwnFileVersion() + QLatin1Char('@') +
                   BuildId() + QStringLiteral("\r\nBuild date: ") + GetExeBuildDateText(),
               true);
    const QScreen *screen = Window.screen();
    SetAppStatus(etInfo, QStringLiteral("Screen PPI: ") +
                             QString::number(screen != nullptr ? qRound(screen->logicalDotsPerInch()) : 96));
}
