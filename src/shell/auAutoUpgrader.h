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
// Before the first download every destination is worked out and its folder must accept new files:
// an installation that cannot be written is reported before anything is fetched. The program
// closes only once the external updater is running; when it cannot be written or started, the
// user is told and the downloads are removed.

#include "shell/UpdateInfo.h"
#include "shell/UpgradePaths.h"
#include "shell/auAutoUpgraderWizardForm.h"
#include "shell/auCustomHTTP.h"

#include <QPointer>
#include <QString>
#include <QStringList>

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

    // Removes an external updater left beside the executable by an earlier update.
    explicit TauAutoUpgrader(QObject *Owner = nullptr, TUpgradePaths Paths = {});
    ~TauAutoUpgrader() override;

    // The address of the update information file; empty: updates cannot be checked.
    QString InfoFileURL() const { return FInfoFileURL; }
    void SetInfoFileURL(const QString &Url) { FInfoFileURL = Url; }
    // The running version ("3.2.0.3").
    QString VersionNumber;
    TauAutoUpgraderWizard Wizard;
    const TUpgradePaths &Paths() const { return FPaths; }

    // Runs a check. A check only (JustCheckIsUpdateAvailable) waits, processing events when it runs
    // on the GUI thread, until the information file has been handled and returns whether an update
    // was found; it announces it with the update toast. Otherwise an update found is installed and
    // the call returns at once. ShowError: say so when there is no newer version (or the file
    // cannot be fetched). Callable from any thread.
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
    // Removes every download of this upgrade and every file ending in ".uTMP" beside the
    // executable.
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

signals:
    // A check has been handled (its completion signal); Found says whether an update can be had.
    void CheckFinished(bool Found);

private:
    void StartCheck();
    void HandleDone(const QByteArray &Data);
    void HandleFailure();
    void HandleProgress(std::uint8_t PercentsDone, qint64 EstimatedTimeLeft, float TransferRate);
    void ParseInfoFile(const QByteArray &Data);
    void WriteDownload(const QByteArray &Data);
    // Every destination worked out and its folder writable; false with the reason otherwise.
    bool PrepareUpgrade(QString &Why);
    void ShowWizard();
    void WizardClosed(bool Aborted);
    // The hand-over failed: the user is told, the downloads go, the program stays.
    void HandOverFailed(const QString &Why);
    void GiveSignal();
    std::uint64_t SignalCount();
    void WaitForSignal(std::uint64_t Seen);

    TUpgradePaths FPaths;
    QString FInfoFileURL;
    std::vector<TUpgradeEntry> FDownloadQueue;
    // Where each queue entry goes (without the suffix), worked out before the first download.
    QStringList FTargets;
    QStringList FWritten;
    std::atomic<bool> FCanUpgrade{false};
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

    // The completion signal: a counter that waiting checks watch.
    std::mutex FSignalLock;
    std::condition_variable FSignalled;
    std::uint64_t FSignalCount = 0;
    std::atomic<bool> FStopping{false};
    std::thread FBackground;
    std::atomic<bool> FBackgroundRunning{false};
};
