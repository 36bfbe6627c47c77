#pragma once
// The self-updater: fetches the update information file, decides whether it names a newer version,
// and either announces it with the update toast (a check only) or downloads every file of the
// update beside its destination and hands over to the external updater, which replaces the files
// once the program has closed and starts it again.
//
// Three places start a check: the first activation of the main window on a thread of its own
// (CheckInBackground), the "Check for Updates" menu entry, and the update toast's link. Without an
// address for the information file there is nothing to check.
//
// Before the first download the whole update is checked, and refused with the reason before
// anything is fetched: at most TUpdateInfo::MaxFiles files; over HTTPS when the information came
// over HTTPS; every destination inside the folder of its token (the program's folder without
// one); every folder writable. An installation whose own folder the user cannot write is updated
// by its package manager or by installing again, and the check says so.
//
// Each download must match the size and SHA-256 the information file gives for it; the program's
// new build must be a program of this machine of a plausible size, and must start and answer
// --version with the announced version. Those checks run here, before the hand-over, while the
// wizard can say why a file fails and nothing has been replaced; the external updater only moves
// files. Hashing and writing run on a worker thread, the version check in its own process: the
// window never waits for either.
//
// The program closes only once the external updater is running; when it cannot be written or
// started, the user is told and the downloads are removed. A swap that the updater could not
// complete (killed, the machine off) is finished or rolled back at the next start, which says
// which.

#include "update/UpdateInfo.h"
#include "update/UpgradePaths.h"
#include "update/auAutoUpgraderWizardForm.h"
#include "update/auCustomHTTP.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TauAutoUpgrader : public TauCustomHTTP
{
    Q_OBJECT
public:
    // The external updater that the program carries (a resource of the executable).
    static const QString CarriedUpgrader;
    // The information file is a few lines: a longer answer is refused while it streams.
    static constexpr qint64 InfoFileMaxSize = qint64{1024} * 1024;
    // A build of the program is megabytes; a smaller file cannot be one.
    static constexpr qint64 MinProgramSize = qint64{1024} * 1024;
    // How long a new build may take to start and say its version.
    static constexpr int VersionCheckMs = 5000;
    // How much of the information file the log gets.
    static constexpr int LoggedInfoChars = 400;
    // The size a download is given its deadline for when the information file names none.
    static constexpr qint64 TypicalFileSize = qint64{64} * 1024 * 1024;
    // The overall deadline of a download of Bytes: a minute, and the time Bytes takes at 32 KiB/s.
    static qint64 DeadlineFor(qint64 Bytes);

    // Removes an external updater left beside the executable by an earlier update, and finishes or
    // rolls back a swap of files that an earlier update left cut short (see RecoveryText).
    explicit TauAutoUpgrader(QObject *Owner = nullptr, TUpgradePaths Paths = {});
    ~TauAutoUpgrader() override;

    // The address of the update information file. Empty (a build without one): the download client
    // refuses it, so every check fails, and no check runs in the background.
    QString InfoFileURL() const { return FInfoFileURL; }
    void SetInfoFileURL(const QString &Url) { FInfoFileURL = Url; }
    // The running version ("3.2.0.3").
    QString VersionNumber;
    TauAutoUpgraderWizard Wizard;
    const TUpgradePaths &Paths() const { return FPaths; }

    // Runs a check. A check only (JustCheckIsUpdateAvailable) waits, processing events when it runs
    // on the GUI thread, until the information file has been handled and returns whether an update
    // was found; it announces it with the update toast. Otherwise an update found is installed and
    // the call returns at once. ShowError: log (in the log window too) that there is no newer
    // version, or say on the status line why the file could not be fetched. Callable from any
    // thread.
    bool CheckUpdate(bool JustCheckIsUpdateAvailable, bool ShowError);
    // The update toast (the text Message is not shown). True.
    bool NotifyUpdateAvailable(const QString &Message);
    // The first activation's check on a thread of its own: "Checking for updates", the check only,
    // and "No updates found." when it found none. Does nothing without an address or while an
    // earlier one still runs.
    void CheckInBackground();
    // Waits for the background check to end (tests, and the destructor).
    void JoinBackgroundCheck();

    // Fetches the next file of the queue, or finishes the upgrade after the last one.
    void DoUpgrade(bool FirstFile);
    void RestartApplication(const QString &Params);
    // Writes the external updater when it is missing and the queue file, starts the updater and
    // asks the program to close.
    void RunUpgrader();
    // Stops the upgrade: the waiting check resumes, the transfer stops, the wizard closes and the
    // downloads are removed.
    void Abort(bool Immediately);
    // Removes every file ending in ".uTMP" beside the executable (not in its sub-folders nor
    // elsewhere).
    void DeleteTemporaryFiles();

    // Closes the program once the external updater runs (the main window's orderly exit). Unset:
    // every window is closed and the application quits.
    std::function<void()> OnDoOwnCloseAppMethod;
    // Starts the external updater without waiting for it; false when it could not be started.
    std::function<bool(const QString &Program, const QStringList &Arguments)> StartProcess;
    // Where the external updater's bytes come from.
    QString UpgraderSource = CarriedUpgrader;

    // State, for the main window and the tests.
    bool CanUpgrade() const { return FCanUpgrade; }
    TacUpgradeMethod UpdateMethod() const { return FUpdateMethod; }
    const std::vector<TUpgradeEntry> &DownloadQueue() const { return FDownloadQueue; }
    bool QueryInfoStage() const { return FQueryInfoStage; }
    int CurrentFileIndex() const { return FCurrentFileIndex; }
    QString CurrentFileName() const { return FCurrentFileName; }
    bool UpdatesReady() const { return FUpdatesReady; }
    bool Aborted() const { return FAborted; }
    bool Restarting() const { return FRestarting; }
    TauAutoUpgraderWizardForm *WizardForm() const { return FWizard; }
    // What the start did about a swap cut short, as the status line said it; empty when there was
    // none.
    QString RecoveryText() const { return FRecoveryText; }

signals:
    // A check has been handled (its completion signal); Found says whether an update can be had.
    void CheckFinished(bool Found);

private:
    // One downloaded file on its way to the disk: checked against what the information file says,
    // then written beside its destination.
    struct TFileJob
    {
        QByteArray Data;
        QString Target;    // the destination
        QString Temporary; // where the download goes: Target + the suffix
        qint64 Size = -1;
        QByteArray Sha256;
        bool IsProgram = false; // replaces the running executable
        // The running executable, whose machine a new build must match (read only then: the start
        // has no use for it).
        QString RunningProgram;
    };
    // Why Job's file must not be installed, or empty once it is written.
    static QString RunFileJob(const TFileJob &Job);

    // An information file read and its update checked, off the GUI thread: a file at its cap takes
    // longer than a frame to read and to try every folder it names.
    struct TInfoPlan
    {
        TUpdateInfo Info;
        QStringList Targets;     // where each file goes, when the update is allowed
        bool AllFolders = false; // every folder was tried, as before the downloads
        QString Refusal;         // why a newer version cannot be installed; empty when it can
    };
    static TInfoPlan PlanUpdate(const QByteArray &Data, const QString &CurrentVersion,
                                const TUpgradePaths &Paths, bool OverTls, bool AllFolders);
    // Every destination worked out (into Targets) and the update allowed; the refusal with its
    // reason otherwise. AllFolders: every folder must take new files (before the downloads);
    // otherwise only the program's own (a check).
    static QString Prepare(const std::vector<TUpgradeEntry> &Queue, const TUpgradePaths &Paths, bool OverTls,
                           const QString &Version, bool AllFolders, QStringList &Targets);

    // Path is a download's temporary name right in the executable's folder.
    bool IsTemporaryFileOfAppDir(const QString &Path) const;
    void StartCheck();
    void HandleDone(const QByteArray &Data);
    void HandleFailure();
    void HandleProgress(std::uint8_t PercentsDone, qint64 EstimatedTimeLeft, float TransferRate);
    void ParseInfoFile(const QByteArray &Data);
    // The plan of an information file, back on the GUI thread: the toast, the browser or the
    // upgrade, or the refusal; then the completion signal.
    void ApplyInfo(TInfoPlan Plan);
    // Says why an update found cannot be installed: on the status line for the menu's check, in the
    // log for the background check, in a box when the toast's link asked for the update.
    void SayRefusal(const QString &Text);
    // The first download of an upgrade. Planned: the information file's plan tried every folder
    // already; otherwise they are tried now.
    void BeginUpgrade(bool Planned);
    // Fetches the file at FCurrentFileIndex, or finishes the upgrade after the last one.
    void FetchCurrentFile();
    void WriteDownload(const QByteArray &Data);
    void FileWritten(std::uint64_t Generation, const QString &Temporary, const QString &Problem);
    // The downloads failed a check: the wizard says why and stays until the user cancels it.
    void InstallFails(const QString &Why);
    // Runs the new build with --version before the end state; FinishDownloads when it answers
    // with the announced version.
    void CheckNewProgram();
    void VersionCheckEnded(const QString &Problem);
    void FinishDownloads();
    void ShowWizard();
    void WizardClosed(bool Aborted);
    // The hand-over failed: the user is told, the downloads go, the program stays.
    void HandOverFailed(const QString &Why);
    // An earlier update's swap that was cut short: finished or rolled back.
    void TakeUpInterruptedSwap();
    void JoinFileJob();
    void JoinInfoJob();
    void StopVersionCheck();
    void GiveSignal();
    std::uint64_t SignalCount();
    void WaitForSignal(std::uint64_t Seen);

    TUpgradePaths FPaths;
    QString FInfoFileURL;
    std::vector<TUpgradeEntry> FDownloadQueue;
    // "#version" of the information file last read.
    QString FAnnouncedVersion;
    // The information file came over HTTPS.
    bool FInfoOverTls = false;
    // Where each queue entry goes (without the suffix), worked out before the first download.
    QStringList FTargets;
    // An information file is being read on its worker.
    bool FInfoPending = false;
    std::thread FInfoJob;
    std::atomic<bool> FCanUpgrade{false};
    // The last check found a newer version that cannot be installed (and said why).
    std::atomic<bool> FRefused{false};
    TacUpgradeMethod FUpdateMethod = umSelfUpgrade;
    std::atomic<bool> FJustCheckButDontUpgrade{false};
    std::atomic<bool> FShowError{false};
    bool FQueryInfoStage = true;
    int FCurrentFileIndex = 0;
    QString FCurrentFileName;
    bool FUpdatesReady = false;
    bool FAborted = false;
    bool FRestarting = false;
    // The end state is shown; the wizard's OK goes on to the hand-over.
    bool FAwaitingFinish = false;
    QPointer<TauAutoUpgraderWizardForm> FWizard;
    QString FRecoveryText;

    // The file job under way, and the upgrade it belongs to (an abort starts a new one).
    std::thread FFileJob;
    std::uint64_t FJobGeneration = 0;
    // The new build answering --version.
    QPointer<QProcess> FVersionProcess;
    QByteArray FVersionOutput;
    std::unique_ptr<ITimer> FVersionTimer;

    // The completion signal: a counter that waiting checks watch.
    std::mutex FSignalLock;
    std::condition_variable FSignalled;
    std::uint64_t FSignalCount = 0;
    std::atomic<bool> FStopping{false};
    std::thread FBackground;
    std::atomic<bool> FBackgroundRunning{false};
};
