/*
 * Drives an update in two stages over the inherited HTTP transfer. While FQueryInfoStage is true a
 * finished reply is the information file; otherwise it is the current download. CheckUpdate runs
 * StartCheck on the object's thread and, for a check only, waits on a counter that GiveSignal
 * raises when a check ends, is abandoned or the wizard closes. ParseInfoFile either notifies,
 * opens a redirect address or starts DoUpgrade, which resolves every target and then fetches one
 * entry per call, written by WriteDownload. After the last file, and the wizard's OK when one is
 * shown, RunUpgrader writes the updater and queue file, starts it and closes the program.
 */
#include "shell/auAutoUpgrader.h"

#include "core/AppHost.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "device/DeviceManager.h"
#include "shell/UpgraderMessages.h"
#include "ui/Dialogs.h"
#include "ui/UrlOpener.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <chrono>

const QString TauAutoUpgrader::CarriedUpgrader = QStringLiteral(":/updater/xqz-updater");

namespace {

bool OnGuiThread(const QObject &Object)
{
    // Compares the calling thread with the one the object lives in; this decides between a direct
    // call and a queued one, and how a check waits.
    return QThread::currentThread() == Object.thread();
}

QString Quoted(const QString &Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

bool StartDetached(const QString &Program, const QStringList &Arguments)
{
    return QProcess::startDetached(Program, Arguments);
}

// Copies the updater's bytes to Path, runnable. False with the reason.
bool WriteUpgrader(const QString &Source, const QString &Path, QString &Why)
{
    QFile source(Source);
    if (!source.open(QIODevice::ReadOnly)) {
        Why = QStringLiteral("%1 cannot be read").arg(Source);
        return false;
    }
    if (!SaveFileAtomically(Path, source.readAll())) {
        Why = QStringLiteral("%1 cannot be written").arg(Path);
        return false;
    }
    // Owner may read, write and run the file; group and others may read and run it.
    if (!QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther)) {
        Why = QStringLiteral("%1 cannot be made runnable").arg(Path);
        return false;
    }
    return true;
}

} // namespace

TauAutoUpgrader::TauAutoUpgrader(QObject *Owner, TUpgradePaths Paths)
    : TauCustomHTTP(Owner), FPaths(std::move(Paths))
{
    // An empty AppFileName means no paths were given, so all of them are derived from the running
    // executable.
    if (FPaths.AppFileName.isEmpty())
        FPaths = TUpgradePaths::ForExecutable(QCoreApplication::applicationFilePath());
    StartProcess = StartDetached;
    // RunUpgrader writes the updater only when it is missing, so removing the copy here makes each
    // hand-over write a fresh one from UpgraderSource.
    if (QFile::exists(FPaths.UpgraderPath))
        QFile::remove(FPaths.UpgraderPath);
    // What writes of the updater and its queue file cut short left behind.
    RemoveStaleWriteTemps(QFileInfo(FPaths.UpgraderPath).absolutePath(),
                          {QFileInfo(FPaths.UpgraderPath).fileName()});
    RemoveStaleWriteTemps(QFileInfo(FPaths.QueueFile).absolutePath(),
                          {QFileInfo(FPaths.QueueFile).fileName()});
    // The lambdas drop the arguments the handlers do not use; HandleDone then chooses by stage
    // what the received bytes are.
    connect(this, &TauCustomHTTP::Done, this,
            [this](const QString &, qint64, const QByteArray &Data) { HandleDone(Data); });
    connect(this, &TauCustomHTTP::AnyError, this, &TauAutoUpgrader::HandleFailure);
    connect(this, &TauCustomHTTP::Progress, this,
            [this](const QString &, qint64, qint64, qint64, qint64 Estimated, std::uint8_t Percent,
                   float Rate) { HandleProgress(Percent, Estimated, Rate); });
}

TauAutoUpgrader::~TauAutoUpgrader()
{
    // FStopping is set first so a waiting check sees its wait as over, GiveSignal wakes it, and
    // the background thread is joined before the members it uses are destroyed.
    FStopping = true;
    GiveSignal();
    JoinBackgroundCheck();
    if (FWizard)
        delete FWizard.data();
}

// ---- the check ------------------------------------------------------------------------------------

bool TauAutoUpgrader::CheckUpdate(bool JustCheckIsUpdateAvailable, bool ShowError)
{
    // These flags are atomics because the background thread sets them while the handlers read them
    // on the GUI thread.
    FShowError = ShowError;
    if (JustCheckIsUpdateAvailable)
        FJustCheckButDontUpgrade = true;
    // The counter is read before the check starts, so a completion that arrives before
    // WaitForSignal still counts as new; read afterwards, a fast completion would be missed and
    // the wait would last until closing.
    const std::uint64_t seen = SignalCount();
    if (OnGuiThread(*this))
        StartCheck();
    else
        QMetaObject::invokeMethod(
            this, [this] { StartCheck(); }, Qt::QueuedConnection);
    if (JustCheckIsUpdateAvailable) {
        WaitForSignal(seen);
        FJustCheckButDontUpgrade = false;
    }
    // Without the wait the value is read before the information file has been handled, so it is
    // not this check's outcome.
    return FCanUpgrade;
}

void TauAutoUpgrader::StartCheck()
{
    // With no address the waiter is released at once and the result is false.
    if (FInfoFileURL.isEmpty()) {
        FCanUpgrade = false;
        GiveSignal();
        return;
    }
    // A check already running (or an upgrade's download) is not disturbed: a waiting caller takes
    // the next completion.
    if (RealBusy())
        return;
    FCanUpgrade = false;
    FQueryInfoStage = true;
    SetURL(FInfoFileURL);
    AppLogger().Debug(FInfoFileURL);
    // Read refuses while another transfer holds the busy flag; signalling then keeps a waiting
    // check from blocking until the program closes.
    if (!Read())
        GiveSignal();
}

void TauAutoUpgrader::CheckInBackground()
{
    // exchange(true) tests and claims the flag in one step, so two calls at the same moment start
    // one thread.
    if (FInfoFileURL.isEmpty() || FBackgroundRunning.exchange(true))
        return;
    // A finished earlier thread must be joined before the assignment: assigning to a joinable
    // std::thread calls std::terminate.
    if (FBackground.joinable())
        FBackground.join();
    FBackground = std::thread([this] {
        LogMessage(etInfo, QStringLiteral("Checking for updates"), true);
        // On this worker thread CheckUpdate queues StartCheck to the GUI thread and waits on the
        // condition variable. When stopping, false comes from the abandoned wait, so "No updates
        // found." is not logged.
        if (!CheckUpdate(true, false) && !FStopping)
            LogMessage(etInfo, QStringLiteral("No updates found."), true);
        FBackgroundRunning = false;
    });
}

void TauAutoUpgrader::JoinBackgroundCheck()
{
    // Joining from the background thread itself would throw std::system_error, so that case is
    // skipped.
    if (FBackground.joinable() && FBackground.get_id() != std::this_thread::get_id())
        FBackground.join();
}

bool TauAutoUpgrader::NotifyUpdateAvailable(const QString &Message)
{
    Q_UNUSED(Message);
    // Without a device manager no toast appears, yet the result is still true.
    if (DeviceManager != nullptr)
        DeviceManager->Notify(QStringLiteral("Update available"), 20000, true);
    return true;
}

void TauAutoUpgrader::HandleDone(const QByteArray &Data)
{
    if (FQueryInfoStage)
        ParseInfoFile(Data);
    else
        WriteDownload(Data);
}

void TauAutoUpgrader::ParseInfoFile(const QByteArray &Data)
{
    const QString text = QString::fromUtf8(Data);
    AppLogger().Debug(text);
    // The queue is kept even when no upgrade is possible, so DownloadQueue() shows what the file
    // listed.
    const TUpdateInfo info = ParseUpdateInfo(text, VersionNumber);
    FDownloadQueue = info.Queue;
    if (info.CanUpgrade()) {
        FCanUpgrade = true;
        FUpdateMethod = info.Method;
        if (FJustCheckButDontUpgrade) {
            NotifyUpdateAvailable(QString());
        } else if (FUpdateMethod == umRedirectToURL) {
            QString address = FDownloadQueue.front().Address;
            if (!address.contains(QStringLiteral("://")))
                address.prepend(QStringLiteral("http://"));
            OpenUrl(QUrl(address));
        } else {
            DoUpgrade(true);
        }
    } else if (FShowError) {
        SetAppStatus(etError, UpgraderMessage(UpgraderMsg::LatestVersion));
    }
    // The waiter is released after every branch, including after DoUpgrade has started the first
    // download and cleared FQueryInfoStage.
    GiveSignal();
    emit CheckFinished(FCanUpgrade);
}

void TauAutoUpgrader::HandleFailure()
{
    if (FQueryInfoStage) {
        // The check ends as when there is no newer version; only the menu's check says why.
        FCanUpgrade = false;
        if (FShowError)
            SetAppStatus(etError, QStringLiteral("Unable to check for updates: ") + LastError());
        GiveSignal();
        emit CheckFinished(false);
        return;
    }
    // The upgrade stops here; the wizard stays until the user cancels it.
    if (FWizard)
        FWizard->ShowFailure(QStringLiteral("Download failed: ") + LastError());
}

// ---- the upgrade ----------------------------------------------------------------------------------

bool TauAutoUpgrader::PrepareUpgrade(QString &Why)
{
    // FTargets is rebuilt for each upgrade, index for index with FDownloadQueue; the first entry
    // that cannot be resolved stops it, with Why filled by ResolveDestination.
    FTargets.clear();
    for (const TUpgradeEntry &entry : FDownloadQueue) {
        const std::optional<QString> target = ResolveDestination(entry, FPaths, &Why);
        if (!target)
            return false;
        FTargets << *target;
    }
    // The external updater and the program's own build go beside the executable.
    QStringList needed{FPaths.UpgraderPath};
    needed << FTargets;
    for (const QString &path : needed) {
        // The updater's own path is checked too, so a folder where it cannot be written stops the
        // upgrade before any download.
        if (!FolderAcceptsFiles(path)) {
            Why = QStringLiteral("the folder %1 cannot be written").arg(QFileInfo(path).absolutePath());
            return false;
        }
    }
    return true;
}

void TauAutoUpgrader::DoUpgrade(bool FirstFile)
{
    // Each upgrade starts from a clean state, so flags and written files of an earlier, aborted
    // attempt do not carry over.
    if (FirstFile) {
        FQueryInfoStage = false;
        FCurrentFileIndex = 0;
        FAborted = false;
        FUpdatesReady = false;
        FAwaitingFinish = false;
        FWritten.clear();
        QString why;
        if (FDownloadQueue.empty() || !PrepareUpgrade(why)) {
            const QString text = QStringLiteral("Cannot update this installation: %1.").arg(why);
            LogMessage(etError, text, true);
            ShowInformation(text, 0, 0, true);
            // Setting the stage back means a later reply is read as an information file again.
            FQueryInfoStage = true;
            return;
        }
        // ShowWizard does nothing while Wizard.Enabled is false; the upgrade then goes straight to
        // the hand-over after the last file.
        ShowWizard();
    } else {
        ++FCurrentFileIndex;
    }

    const int count = static_cast<int>(FDownloadQueue.size());
    // Example: with 3 entries the index reaches 3 after the third file is written, and the upgrade
    // ends here.
    if (FCurrentFileIndex >= count) {
        if (FWizard) {
            FWizard->Finish();
            FAwaitingFinish = true; // the wizard's OK goes on (WizardClosed)
            return;
        }
        // Without a wizard there is no OK to wait for, so the hand-over starts at once.
        FUpdatesReady = true;
        RestartApplication(QString());
        return;
    }
    const TUpgradeEntry &entry = FDownloadQueue[static_cast<std::size_t>(FCurrentFileIndex)];
    if (FWizard)
        FWizard->ShowFile(entry.Address, FCurrentFileIndex + 1, count);
    const QString target = FTargets[FCurrentFileIndex];
    // Missing folders of the target are created before the download is written there.
    QDir().mkpath(QFileInfo(target).absolutePath());
    FCurrentFileName = target + TempSuffix;
    // Releasing the finished transfer clears the busy flag so Read accepts the next one. Its
    // generation bump also tells Complete, still running below from the previous Done, not to
    // release this new transfer.
    ReleaseTransferData();
    SetURL(entry.Address);
    Read();
}

void TauAutoUpgrader::WriteDownload(const QByteArray &Data)
{
    QFile file(FCurrentFileName);
    // The whole body is written at once; a short write or a failed flush counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Data) != Data.size() ||
        !file.flush()) {
        const QString text =
            QStringLiteral("Unable to write %1: %2").arg(FCurrentFileName, file.errorString());
        LogMessage(etError, text, true);
        if (FWizard)
            FWizard->ShowFailure(text);
        return; // the wizard stays until the user cancels it
    }
    file.close();
    // Each written file is recorded so DeleteTemporaryFiles can remove it on abort or on a failed
    // hand-over.
    FWritten << FCurrentFileName;
    DoUpgrade(false);
}

void TauAutoUpgrader::HandleProgress(std::uint8_t PercentsDone, qint64 EstimatedTimeLeft, float TransferRate)
{
    // Progress of the information file is not shown.
    if (FQueryInfoStage || !FWizard)
        return;
    // The index given here counts from 0, unlike ShowFile's.
    FWizard->ShowProgress(PercentsDone, EstimatedTimeLeft, TransferRate, FCurrentFileIndex,
                          static_cast<int>(FDownloadQueue.size()));
}

void TauAutoUpgrader::ShowWizard()
{
    if (!Wizard.Enabled)
        return;
    if (!FWizard) {
        // The form is created once and reused, so Closed is connected only once.
        FWizard = new TauAutoUpgraderWizardForm(Wizard);
        connect(FWizard, &TauAutoUpgraderWizardForm::Closed, this, &TauAutoUpgrader::WizardClosed);
    }
    FWizard->show();
}

void TauAutoUpgrader::WizardClosed(bool WasAborted)
{
    // The pointer is cleared first so later code does not treat the closed form as live;
    // GiveSignal releases a check still waiting.
    FWizard = nullptr;
    GiveSignal();
    if (WasAborted) {
        Abort(false);
        return;
    }
    if (FAwaitingFinish) {
        FAwaitingFinish = false;
        if (!FAborted) {
            FUpdatesReady = true;
            RestartApplication(QString());
        }
    }
}

void TauAutoUpgrader::RestartApplication(const QString &Params)
{
    Q_UNUSED(Params);
    RunUpgrader();
}

void TauAutoUpgrader::RunUpgrader()
{
    QString why;
    // An updater already present is used as it is; otherwise it is copied from UpgraderSource.
    if (!QFile::exists(FPaths.UpgraderPath) && !WriteUpgrader(UpgraderSource, FPaths.UpgraderPath, why)) {
        HandOverFailed(QStringLiteral("The updater cannot be written: %1.").arg(why));
        return;
    }
    QStringList destinations;
    // Only entries with a Destination go into the queue file; FTargets.value gives an empty string
    // for an index past its end.
    for (std::size_t i = 0; i < FDownloadQueue.size(); ++i) {
        if (!FDownloadQueue[i].Destination.isEmpty())
            destinations << FTargets.value(static_cast<int>(i));
    }
    // A queue file left by an earlier update would have its files moved again.
    if (destinations.isEmpty()) {
        QFile::remove(FPaths.QueueFile);
    } else if (!SaveFileAtomically(FPaths.QueueFile, QueueFileBytes(destinations))) {
        HandOverFailed(QStringLiteral("The list of files cannot be written to %1.").arg(FPaths.QueueFile));
        return;
    }

    // The updater gets the executable, the executable's name plus TempSuffix, the queue file and
    // this process's id, in that order.
    const QStringList arguments{FPaths.AppFileName, FPaths.AppFileName + TempSuffix, FPaths.QueueFile,
                                QString::number(QCoreApplication::applicationPid())};
    // The quoted command line is only logged; the process is started from the argument list.
    QString commandLine = Quoted(FPaths.UpgraderPath);
    for (const QString &argument : arguments)
        commandLine += QLatin1Char(' ') + Quoted(argument);
    AppLogger().Debug(QStringLiteral("[upgrader] Executing upgrader: ") + commandLine);
    // An unset StartProcess counts as a failed start; the queue file is removed only when this
    // call wrote it.
    if (!StartProcess || !StartProcess(FPaths.UpgraderPath, arguments)) {
        if (!destinations.isEmpty())
            QFile::remove(FPaths.QueueFile);
        HandOverFailed(QStringLiteral("The updater %1 cannot be started.").arg(FPaths.UpgraderPath));
        return;
    }
    // FRestarting is set before closing so the main window can tell a hand-over from an ordinary
    // exit.
    FRestarting = true;
    if (OnDoOwnCloseAppMethod) {
        OnDoOwnCloseAppMethod();
    } else {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    }
}

void TauAutoUpgrader::HandOverFailed(const QString &Why)
{
    const QString text = QStringLiteral("The update cannot be installed. ") + Why;
    LogMessage(etError, text, true);
    ShowInformation(text, 0, 0, true);
    DeleteTemporaryFiles();
}

void TauAutoUpgrader::Abort(bool Immediately)
{
    // The flags are set and the waiter released before anything else. The base Abort does nothing
    // when no transfer runs. The form is disconnected before CloseQuietly so its Closed does not
    // come back into WizardClosed.
    FAborted = true;
    FAwaitingFinish = false;
    GiveSignal();
    TauCustomHTTP::Abort(false, Immediately);
    if (TauAutoUpgraderWizardForm *wizard = FWizard) {
        FWizard = nullptr;
        wizard->disconnect(this);
        wizard->CloseQuietly();
    }
    DeleteTemporaryFiles();
    FQueryInfoStage = true;
}

void TauAutoUpgrader::DeleteTemporaryFiles()
{
    for (const QString &path : std::as_const(FWritten))
        QFile::remove(path);
    FWritten.clear();
    const QDir folder(FPaths.AppDir);
    // The pattern also catches hidden files and leftovers of earlier runs beside the executable.
    for (const QString &name :
         folder.entryList({QStringLiteral("*") + TempSuffix}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

// ---- the completion signal ------------------------------------------------------------------------

void TauAutoUpgrader::GiveSignal()
{
    {
        // The count rises under the lock; waiters are notified after the lock is released.
        const std::lock_guard lock(FSignalLock);
        ++FSignalCount;
    }
    FSignalled.notify_all();
}

std::uint64_t TauAutoUpgrader::SignalCount()
{
    const std::lock_guard lock(FSignalLock);
    return FSignalCount;
}

void TauAutoUpgrader::WaitForSignal(std::uint64_t Seen)
{
    // The wait also ends when the program is closing or this object is stopping, whether or not a
    // signal came.
    const auto over = [this] { return Closing || FStopping || QCoreApplication::closingDown(); };
    if (OnGuiThread(*this)) {
        // The completion runs on this thread: events go on being handled while the check waits.
        while (SignalCount() == Seen && !over())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    std::unique_lock lock(FSignalLock);
    // The 100 ms limit lets the closing flags, which notify nobody, be checked again.
    while (FSignalCount == Seen && !over())
        FSignalled.wait_for(lock, std::chrono::milliseconds(100));
}
