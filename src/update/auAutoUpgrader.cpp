/*
 * Looks for a newer version in a remote information file, downloads each listed file beside its
 * target under a temporary suffix, checks it, and hands the swap to an external updater before the
 * program quits. The information is planned on a worker thread (PlanUpdate) and applied back on
 * the object's thread (ApplyInfo), which refuses, announces, opens a link or begins the upgrade.
 * RunFileJob checks and writes each download on another thread, and FileWritten moves on to the
 * next file; a new program build must pass a --version run before RunUpgrader writes the queue
 * file and swap journal. FJobGeneration voids the file jobs of a stopped upgrade, and a signal
 * counter lets CheckUpdate wait.
 */
#include "update/auAutoUpgrader.h"

#include "core/AppHost.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "device/DeviceManager.h"
#include "ui/Dialogs.h"
#include "ui/TimerSource.h"
#include "ui/UrlOpener.h"
#include "update/UpgraderMessages.h"
#include "updater/SwapJournal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <chrono>

#include <unistd.h>

// A Qt resource path (the ":/" prefix), which QFile reads like a file on disk; WriteUpgrader can
// copy such a source out to a real path.
const QString TauAutoUpgrader::CarriedUpgrader = QStringLiteral(":/updater/xqz-updater");

namespace {

// True when the caller is on the thread the object lives in, where its queued calls and events are
// handled.
bool OnGuiThread(const QObject &Object)
{
    return QThread::currentThread() == Object.thread();
}

QString Quoted(const QString &Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

// StartProcess points here by default; QProcess::startDetached leaves the started program running
// after this process quits.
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
    // Mode 0755: the owner reads, writes and runs it; group and others read and run it.
    if (!QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther)) {
        Why = QStringLiteral("%1 cannot be made runnable").arg(Path);
        return false;
    }
    return true;
}

// The first bytes of an ELF file: enough for its class, byte order, type and machine.
constexpr qsizetype ElfHeaderBytes = 20;

QByteArray FirstBytes(const QString &Path, qsizetype Count)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.read(Count) : QByteArray();
}

bool IsElf(const QByteArray &Bytes)
{
    // The length test matters because ElfMismatch reads offsets up to 19. The magic is the byte
    // 0x7f followed by "ELF".
    return Bytes.size() >= ElfHeaderBytes && Bytes.startsWith("\x7f"
                                                              "ELF");
}

// Why Candidate cannot run where Own runs (both the first bytes of an ELF file); empty when it can:
// the same class (32 or 64 bits), byte order and machine, and an executable or a position
// independent one.
QString ElfMismatch(const QByteArray &Candidate, const QByteArray &Own)
{
    if (!IsElf(Candidate))
        return QStringLiteral("it is no ELF file");
    if (!IsElf(Own))
        return {}; // nothing to compare with
    // In the ELF header, offset 4 is the class, 5 the byte order, and 18 and 19 the two bytes of
    // e_machine. Comparing raw bytes is enough because both files then share the byte order.
    if (Candidate[4] != Own[4] || Candidate[5] != Own[5] || Candidate[18] != Own[18] ||
        Candidate[19] != Own[19])
        return QStringLiteral("it is built for another kind of machine");
    const bool littleEndian = Candidate[5] == 1;
    // e_type sits at offsets 16 and 17 in the file's own byte order: bytes 03 00 read
    // little-endian give 3, and 00 03 read big-endian also give 3.
    const int type =
        littleEndian
            ? static_cast<unsigned char>(Candidate[16]) | static_cast<unsigned char>(Candidate[17]) << 8
            : static_cast<unsigned char>(Candidate[17]) | static_cast<unsigned char>(Candidate[16]) << 8;
    if (type != 2 && type != 3) // ET_EXEC, ET_DYN
        return QStringLiteral("it is no executable");
    return {};
}

// Excerpt("abcdef", 3) gives "abc [... 6 characters in all]"; a text of Chars characters or fewer
// is kept whole.
QString Excerpt(const QString &Text, int Chars)
{
    if (Text.size() <= Chars)
        return Text;
    return Text.left(Chars) + QStringLiteral(" [... %1 characters in all]").arg(Text.size());
}

} // namespace

// Milliseconds: one minute plus one second per 32 KiB. For 1 MiB this is 60000 + 1048576 * 1000 /
// 32768 = 92000. A negative size counts as 0. Multiplying before dividing keeps the fraction for
// small sizes.
qint64 TauAutoUpgrader::DeadlineFor(qint64 Bytes)
{
    return 60'000 + std::max<qint64>(0, Bytes) * 1000 / (32 * 1024);
}

// An empty AppFileName means no paths were given, so all of them are derived from the running
// executable. The version timer ends a --version run that stays silent for VersionCheckMs.
TauAutoUpgrader::TauAutoUpgrader(QObject *Owner, TUpgradePaths Paths)
    : TauCustomHTTP(Owner), FPaths(std::move(Paths))
{
    if (FPaths.AppFileName.isEmpty())
        FPaths = TUpgradePaths::ForExecutable(QCoreApplication::applicationFilePath());
    StartProcess = StartDetached;
    FVersionTimer = TimerSource().CreateTimer();
    FVersionTimer->SetOnTimer([this] {
        VersionCheckEnded(
            QStringLiteral("it did not say its version within %1 s").arg(VersionCheckMs / 1000));
    });
    // A journal left by a swap that was cut short is finished or rolled back here, before this
    // object does anything else.
    TakeUpInterruptedSwap();
    QFile::remove(FPaths.UpgraderPath); // left by an earlier update
    // What writes of the updater and its queue file cut short left behind.
    RemoveStaleWriteTemps(QFileInfo(FPaths.UpgraderPath).absolutePath(),
                          {QFileInfo(FPaths.UpgraderPath).fileName()});
    RemoveStaleWriteTemps(QFileInfo(FPaths.QueueFile).absolutePath(),
                          {QFileInfo(FPaths.QueueFile).fileName()});
    // Done goes to HandleDone, which parses the body or writes it according to FQueryInfoStage.
    connect(this, &TauCustomHTTP::Done, this,
            [this](const QString &, qint64, const QByteArray &Data) { HandleDone(Data); });
    connect(this, &TauCustomHTTP::AnyError, this, &TauAutoUpgrader::HandleFailure);
    // Only the time estimate, the percentage and the rate reach the wizard; the other progress
    // values are dropped.
    connect(this, &TauCustomHTTP::Progress, this,
            [this](const QString &, qint64, qint64, qint64, qint64 Estimated, std::uint8_t Percent,
                   float Rate) { HandleProgress(Percent, Estimated, Rate); });
}

TauAutoUpgrader::~TauAutoUpgrader()
{
    // FStopping and a signal release any caller blocked in WaitForSignal, so the background thread
    // can end and be joined. The generation bump then marks a file job in flight as stale before
    // it is joined.
    FStopping = true;
    GiveSignal();
    JoinBackgroundCheck();
    ++FJobGeneration;
    JoinFileJob();
    JoinInfoJob();
    StopVersionCheck();
    if (FWizard)
        delete FWizard.data();
}

// ---- the check ------------------------------------------------------------------------------------

bool TauAutoUpgrader::CheckUpdate(bool JustCheckIsUpdateAvailable, bool ShowError)
{
    // With JustCheckIsUpdateAvailable the call blocks until the next completion signal and returns
    // that check's outcome. Otherwise it returns at once with FCanUpgrade as it stands, before the
    // queued or started check has finished.
    FShowError = ShowError;
    if (JustCheckIsUpdateAvailable)
        FJustCheckButDontUpgrade = true;
    // The count is read before the check starts, so a completion signalled during StartCheck still
    // ends the wait.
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
    return FCanUpgrade;
}

void TauAutoUpgrader::StartCheck()
{
    // A check already running (or an upgrade's download) is not disturbed: a waiting caller takes
    // the next completion.
    if (RealBusy() || FInfoPending)
        return;
    // These flags, reset here, are what CheckUpdate and the background check read once the signal
    // comes.
    FCanUpgrade = false;
    FRefused = false;
    FQueryInfoStage = true;
    // Remembered for Prepare: information fetched over HTTPS requires an HTTPS address for every
    // file.
    FInfoOverTls = QUrl(FInfoFileURL).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    SetMaxSize(InfoFileMaxSize);
    // InfoFileMaxSize bounds both the body and, through DeadlineFor, the time allowed for it.
    SetDeadlineMs(DeadlineFor(InfoFileMaxSize));
    SetURL(FInfoFileURL);
    AppLogger().Debug(FInfoFileURL);
    // A transfer that does not start still gives the signal, so a waiting caller is released.
    if (!Read())
        GiveSignal();
}

void TauAutoUpgrader::CheckInBackground()
{
    // exchange lets only one background check run at a time: a second call while
    // FBackgroundRunning is true returns without waiting.
    if (FInfoFileURL.isEmpty() || FBackgroundRunning.exchange(true))
        return;
    // The earlier thread has cleared the flag as its last step, but it must still be joined:
    // assigning to a joinable std::thread ends the program.
    if (FBackground.joinable())
        FBackground.join();
    FBackground = std::thread([this] {
        LogMessage(etInfo, QStringLiteral("Checking for updates"), true);
        // Nothing more is logged when the object is stopping or when a refusal has already been
        // reported.
        if (!CheckUpdate(true, false) && !FStopping && !FRefused)
            LogMessage(etInfo, QStringLiteral("No updates found."), true);
        FBackgroundRunning = false;
    });
}

void TauAutoUpgrader::JoinBackgroundCheck()
{
    // Joining from the background thread itself would throw, so that case is skipped.
    if (FBackground.joinable() && FBackground.get_id() != std::this_thread::get_id())
        FBackground.join();
}

bool TauAutoUpgrader::NotifyUpdateAvailable(const QString &Message)
{
    Q_UNUSED(Message);
    if (DeviceManager != nullptr)
        DeviceManager->Notify(QStringLiteral("Update available"), 20000, true);
    return true;
}

void TauAutoUpgrader::HandleDone(const QByteArray &Data)
{
    // FQueryInfoStage tells which body arrived: the information file or the current download.
    if (FQueryInfoStage)
        ParseInfoFile(Data);
    else
        WriteDownload(Data);
}

void TauAutoUpgrader::ParseInfoFile(const QByteArray &Data)
{
    // FInfoPending makes StartCheck ignore new requests until ApplyInfo has run. The lambda
    // captures by value the data, version, paths and flags the plan needs. allFolders is true only
    // for a real upgrade, since a plain check tests just the updater's folder.
    FInfoPending = true;
    // Any earlier worker has already queued its result; it is joined so that FInfoJob can be
    // reassigned.
    JoinInfoJob();
    FInfoJob = std::thread([this, data = Data, version = VersionNumber, paths = FPaths,
                            overTls = FInfoOverTls, allFolders = !FJustCheckButDontUpgrade.load()] {
        TInfoPlan plan = PlanUpdate(data, version, paths, overTls, allFolders);
        // The plan returns to the object's thread by a queued call, and ApplyInfo joins the worker
        // there.
        QMetaObject::invokeMethod(
            this, [this, plan = std::move(plan)]() mutable { ApplyInfo(std::move(plan)); },
            Qt::QueuedConnection);
    });
}

TauAutoUpgrader::TInfoPlan TauAutoUpgrader::PlanUpdate(const QByteArray &Data, const QString &CurrentVersion,
                                                       const TUpgradePaths &Paths, bool OverTls,
                                                       bool AllFolders)
{
    // Runs on the worker thread. An empty plan.Refusal with Newer set means the upgrade may go
    // ahead. Targets then hold one resolved destination per queue entry, in queue order.
    const QString text = QString::fromUtf8(Data);
    // The file comes from the network: the log gets its beginning, not whatever it holds.
    AppLogger().Debug(Excerpt(text, LoggedInfoChars));
    TInfoPlan plan;
    plan.Info = ParseUpdateInfo(text, CurrentVersion);
    plan.AllFolders = AllFolders;
    const TUpdateInfo &info = plan.Info;
    // With no newer version, or nothing to fetch, the plan carries no refusal, and ApplyInfo
    // treats it as up to date.
    if (!info.Newer || info.Queue.empty())
        return plan;
    if (!info.Refusal.isEmpty())
        plan.Refusal =
            QStringLiteral("The update to version %1 is refused: %2.").arg(info.Version, info.Refusal);
    else if (info.Method != umRedirectToURL) // that one downloads nothing here
        plan.Refusal = Prepare(info.Queue, Paths, OverTls, info.Version, AllFolders, plan.Targets);
    return plan;
}

void TauAutoUpgrader::ApplyInfo(TInfoPlan Plan)
{
    JoinInfoJob();
    FInfoPending = false;
    const TUpdateInfo &info = Plan.Info;
    // After this move info.Queue is empty, so the tests below use FDownloadQueue.
    FDownloadQueue = std::move(Plan.Info.Queue);
    FAnnouncedVersion = info.Version;
    // FTargets lines up with FDownloadQueue, index by index.
    FTargets = Plan.Targets;
    if (info.Newer && !FDownloadQueue.empty()) {
        if (!Plan.Refusal.isEmpty()) {
            FCanUpgrade = false;
            FRefused = true;
            SayRefusal(Plan.Refusal);
        } else {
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
                // Plan.AllFolders true means Prepare has already tested every target's folder, so
                // BeginUpgrade skips it.
                BeginUpgrade(Plan.AllFolders);
            }
        }
    } else if (FShowError) {
        LogMessage(etError, UpgraderMessage(UpgraderMsg::LatestVersion), true);
    }
    // The signal comes after every outcome, so a waiting CheckUpdate returns with FCanUpgrade set.
    GiveSignal();
    emit CheckFinished(FCanUpgrade);
}

void TauAutoUpgrader::JoinInfoJob()
{
    if (FInfoJob.joinable())
        FInfoJob.join();
}

void TauAutoUpgrader::SayRefusal(const QString &Text)
{
    // During an upgrade the refusal is logged and shown in a dialog. A check with ShowError sets
    // the status line, and a silent check only logs it.
    if (!FJustCheckButDontUpgrade) {
        LogMessage(etError, Text, true);
        ShowInformation(Text, 0, 0, true);
    } else if (FShowError) {
        SetAppStatus(etError, Text);
    } else {
        LogMessage(etError, Text, true);
    }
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

QString TauAutoUpgrader::Prepare(const std::vector<TUpgradeEntry> &Queue, const TUpgradePaths &Paths,
                                 bool OverTls, const QString &Version, bool AllFolders, QStringList &Targets)
{
    // Returns the refusal text, or an empty text when the update may go ahead. Targets is filled
    // in queue order; after a refusal it may hold the entries resolved so far.
    Targets.clear();
    const QString refused = QStringLiteral("The update is refused: %1.");
    // Information that came over HTTPS vouches only for files that come the same way: a plain
    // address would let anyone on the way swap the file.
    if (OverTls) {
        for (const TUpgradeEntry &entry : Queue) {
            if (QUrl(entry.Address).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                return refused.arg(
                    QStringLiteral("%1 is not an HTTPS address, and the update information came "
                                   "over HTTPS")
                        .arg(entry.Address));
        }
    }
    QString why;
    for (const TUpgradeEntry &entry : Queue) {
        // ResolveDestination gives the full path for an entry, or the reason it has none. The
        // first entry that cannot be resolved refuses the whole update.
        const std::optional<QString> target = ResolveDestination(entry, Paths, &why);
        if (!target)
            return refused.arg(why);
        Targets << *target;
    }
    // The external updater and the program's own build go beside the executable; each folder is
    // tried once.
    const QString appFolder = QDir::cleanPath(Paths.AppDir);
    // The updater's folder is always tested, and with AllFolders every target's folder too. For
    // targets /opt/p/a and /opt/p/b with the updater in /opt/p, the folder /opt/p is tested once.
    QStringList paths{Paths.UpgraderPath};
    if (AllFolders)
        paths << Targets;
    QSet<QString> tried;
    for (const QString &path : std::as_const(paths)) {
        const QString folder = QFileInfo(path).absolutePath();
        if (tried.contains(folder))
            continue;
        tried.insert(folder);
        if (FolderAcceptsFiles(path))
            continue;
        // A refusal in the program's own folder names the version to install by other means.
        if (folder == appFolder)
            return QStringLiteral(
                       "Cannot update this installation: the program's folder %1 cannot be written. It "
                       "is updated by its package manager or by installing version %2 over it.")
                .arg(appFolder, Version);
        return QStringLiteral("Cannot update this installation: the folder %1 cannot be written.")
            .arg(folder);
    }
    return {};
}

void TauAutoUpgrader::DoUpgrade(bool FirstFile)
{
    // DoUpgrade(true) starts afresh and plans again; false moves to the next queue entry after a
    // file has been written.
    if (FirstFile) {
        BeginUpgrade(false);
        return;
    }
    ++FCurrentFileIndex;
    FetchCurrentFile();
}

void TauAutoUpgrader::BeginUpgrade(bool Planned)
{
    FQueryInfoStage = false;
    FCurrentFileIndex = 0;
    FAborted = false;
    FUpdatesReady = false;
    FAwaitingFinish = false;
    // Bumping the generation makes any file job from an earlier attempt stale when it reports.
    ++FJobGeneration;
    QString refusal;
    if (FDownloadQueue.empty())
        refusal = QStringLiteral("Cannot update this installation: the update names no file.");
    else if (!Planned)
        refusal = Prepare(FDownloadQueue, FPaths, FInfoOverTls, FAnnouncedVersion, true, FTargets);
    if (!refusal.isEmpty()) {
        LogMessage(etError, refusal, true);
        ShowInformation(refusal, 0, 0, true);
        // Back to the check stage, so later HTTP results and progress are read as an information
        // check again.
        FQueryInfoStage = true;
        return;
    }
    ShowWizard();
    FetchCurrentFile();
}

void TauAutoUpgrader::FetchCurrentFile()
{
    const int count = static_cast<int>(FDownloadQueue.size());
    // Past the last entry, a new build of the program itself must pass the --version run before
    // the hand-over; otherwise the downloads are done.
    if (FCurrentFileIndex >= count) {
        if (FTargets.contains(FPaths.AppFileName))
            CheckNewProgram();
        else
            FinishDownloads();
        return;
    }
    const TUpgradeEntry &entry = FDownloadQueue[static_cast<std::size_t>(FCurrentFileIndex)];
    if (FWizard)
        FWizard->ShowFile(entry.Address, FCurrentFileIndex + 1, count);
    // Each file downloads to its target plus TempSuffix, beside it; mkpath creates the target's
    // folder when it is missing.
    const QString target = FTargets[FCurrentFileIndex];
    QDir().mkpath(QFileInfo(target).absolutePath());
    FCurrentFileName = target + TempSuffix;
    ReleaseTransferData();
    // A longer body than announced is refused as it comes; a server that trickles is stopped.
    SetMaxSize(entry.Size >= 0 ? entry.Size : DefaultMaxSize);
    SetDeadlineMs(DeadlineFor(entry.Size >= 0 ? entry.Size : TypicalFileSize));
    SetURL(entry.Address);
    // The result comes back through HandleDone or HandleFailure.
    Read();
}

void TauAutoUpgrader::FinishDownloads()
{
    // With a wizard the user confirms first; without one, the updater starts at once.
    if (FWizard) {
        FWizard->Finish();
        FAwaitingFinish = true; // the wizard's OK goes on (WizardClosed)
        return;
    }
    FUpdatesReady = true;
    RestartApplication(QString());
}

void TauAutoUpgrader::WriteDownload(const QByteArray &Data)
{
    const auto index = static_cast<std::size_t>(FCurrentFileIndex);
    // An index past the queue has no target, so the body is dropped.
    if (index >= FDownloadQueue.size())
        return;
    TFileJob job;
    job.Data = Data;
    job.Target = FTargets.value(FCurrentFileIndex);
    job.Temporary = FCurrentFileName;
    job.Size = FDownloadQueue[index].Size;
    job.Sha256 = FDownloadQueue[index].Sha256;
    // Only the program's own target is compared with the running executable's header and made
    // runnable.
    job.IsProgram = job.Target == FPaths.AppFileName;
    if (job.IsProgram)
        job.RunningProgram = QCoreApplication::applicationFilePath();
    // Any earlier job is joined before FFileJob is reassigned.
    JoinFileJob();
    // Hashing and writing a file of megabytes would hold the window for longer than a frame.
    FFileJob = std::thread([this, job = std::move(job), generation = FJobGeneration] {
        const QString problem = RunFileJob(job);
        // The job carries the generation, so FileWritten can tell whether the upgrade was stopped
        // meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, generation, temporary = job.Temporary, problem] {
                FileWritten(generation, temporary, problem);
            },
            Qt::QueuedConnection);
    });
}

QString TauAutoUpgrader::RunFileJob(const TFileJob &Job)
{
    const QString name = QFileInfo(Job.Target).fileName();
    // A negative size means no size was given. For example, 1000 bytes announced and 999 received
    // is refused.
    if (Job.Size >= 0 && Job.Data.size() != Job.Size)
        return QStringLiteral("%1 has %2 bytes, not the %3 that the update information gives.")
            .arg(name)
            .arg(Job.Data.size())
            .arg(Job.Size);
    // The hash is compared as raw digest bytes, so Sha256 must hold the 32-byte digest itself.
    if (!Job.Sha256.isEmpty() && QCryptographicHash::hash(Job.Data, QCryptographicHash::Sha256) != Job.Sha256)
        return QStringLiteral("The SHA-256 of %1 is not the one that the update information gives.")
            .arg(name);
    const QByteArray header = Job.Data.left(ElfHeaderBytes);
    // A new program is compared with the one running now, not with the file at its target.
    if (Job.IsProgram) {
        const QString mismatch = ElfMismatch(header, FirstBytes(Job.RunningProgram, ElfHeaderBytes));
        if (!mismatch.isEmpty())
            return QStringLiteral("The new %1 is not a program for this machine: %2.").arg(name, mismatch);
        // A valid ELF header alone is not enough: a program under MinProgramSize bytes is refused.
        if (Job.Data.size() < MinProgramSize)
            return QStringLiteral("The new %1 has only %2 bytes: too few for the program.")
                .arg(name)
                .arg(Job.Data.size());
    } else if (const QByteArray old = FirstBytes(Job.Target, ElfHeaderBytes); IsElf(old)) {
        // A program or library of this machine is not to be replaced by something that cannot run.
        const QString mismatch = ElfMismatch(header, old);
        if (!mismatch.isEmpty())
            return QStringLiteral("The new %1 cannot replace the one there: %2.").arg(name, mismatch);
    }
    // A file or link left under the temporary name goes first: the download is never written
    // through a link.
    QFile::remove(Job.Temporary);
    QFile file(Job.Temporary);
    // NewOnly fails if something has reappeared at the name since the removal. fsync puts the
    // bytes on disk before the swap journal can refer to them.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(Job.Data) != Job.Data.size() ||
        !file.flush() || ::fsync(file.handle()) != 0)
        return QStringLiteral("Unable to write %1: %2").arg(Job.Temporary, file.errorString());
    file.close();
    // The new build runs once, with --version, before the hand-over.
    if (Job.IsProgram &&
        !QFile::setPermissions(Job.Temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("Unable to make %1 runnable").arg(Job.Temporary);
    return {};
}

void TauAutoUpgrader::FileWritten(std::uint64_t Generation, const QString &Temporary, const QString &Problem)
{
    // This call was queued as the worker's last step, so the join waits at most for the thread to
    // return.
    JoinFileJob();
    if (Generation != FJobGeneration) {
        // The upgrade was stopped while the file was on its way: it goes as the stop's clean-up
        // would have taken it, had it been written before.
        if (Problem.isEmpty() && IsTemporaryFileOfAppDir(Temporary))
            QFile::remove(Temporary);
        return;
    }
    // A problem stops the upgrade at this file; the next one is not fetched.
    if (!Problem.isEmpty()) {
        InstallFails(Problem);
        return;
    }
    DoUpgrade(false);
}

void TauAutoUpgrader::InstallFails(const QString &Why)
{
    // The temporary files in the program's folder stay until Abort removes them.
    LogMessage(etError, Why, true);
    if (FWizard)
        FWizard->ShowFailure(Why); // the wizard stays until the user cancels it
}

void TauAutoUpgrader::CheckNewProgram()
{
    // Any earlier run is stopped first, so only the handlers of FVersionProcess act.
    StopVersionCheck();
    if (FWizard)
        FWizard->ShowNote(QStringLiteral("Checking the new version..."));
    auto *process = new QProcess(this);
    FVersionProcess = process;
    FVersionOutput.clear();
    process->setProgram(FPaths.AppFileName + TempSuffix);
    process->setArguments({QStringLiteral("--version")});
    process->setWorkingDirectory(FPaths.AppDir);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        // Signals from a process that has already been replaced or stopped are ignored.
        if (process != FVersionProcess)
            return;
        FVersionOutput += process->readAllStandardOutput();
        // The cap ends the check as a failure once the output exceeds 4096 bytes.
        if (FVersionOutput.size() > 4096)
            VersionCheckEnded(QStringLiteral("it wrote more than a version"));
    });
    connect(process, &QProcess::finished, this, [this, process](int Code, QProcess::ExitStatus Status) {
        if (process != FVersionProcess)
            return;
        FVersionOutput += process->readAllStandardOutput();
        if (Status != QProcess::NormalExit) {
            VersionCheckEnded(QStringLiteral("it crashed"));
            return;
        }
        if (Code != 0) {
            VersionCheckEnded(QStringLiteral("it ended with code %1").arg(Code));
            return;
        }
        // "xqz-config 3.2.0.4": the version is the last word of the first line.
        const QString line = QString::fromUtf8(FVersionOutput).section(QLatin1Char('\n'), 0, 0).trimmed();
        const QString version = line.section(QLatin1Char(' '), -1);
        if (version.isEmpty() || CompareVersions(version, FAnnouncedVersion) != 0) {
            VersionCheckEnded(
                QStringLiteral("it says it is version %1, not %2")
                    .arg(version.isEmpty() ? QStringLiteral("(none)") : version, FAnnouncedVersion));
            return;
        }
        VersionCheckEnded(QString());
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError Error) {
        // Only FailedToStart is handled here; a crash reaches finished, and a hang reaches the
        // timer.
        if (process == FVersionProcess && Error == QProcess::FailedToStart)
            VersionCheckEnded(QStringLiteral("it does not start (%1)").arg(process->errorString()));
    });
    // The timer is armed before start, and its handler ends a run that never answers.
    FVersionTimer->SetInterval(VersionCheckMs);
    FVersionTimer->SetEnabled(true);
    process->start();
}

void TauAutoUpgrader::VersionCheckEnded(const QString &Problem)
{
    // The null test makes this act once per version check: whichever comes first among the output
    // cap, finish, start failure or timer wins, because StopVersionCheck clears FVersionProcess.
    if (!FVersionProcess)
        return;
    StopVersionCheck();
    if (!Problem.isEmpty()) {
        InstallFails(QStringLiteral("The new %1 cannot be installed: %2.")
                         .arg(QFileInfo(FPaths.AppFileName).fileName(), Problem));
        return;
    }
    FinishDownloads();
}

void TauAutoUpgrader::StopVersionCheck()
{
    if (FVersionTimer)
        FVersionTimer->SetEnabled(false);
    QProcess *process = FVersionProcess;
    FVersionProcess = nullptr;
    if (process == nullptr)
        return;
    // The process is disconnected before it is killed, so its finished signal reports nothing.
    // deleteLater is used because this may run inside one of the process's own signal handlers.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000); // a killed process ends at once
    }
    process->deleteLater();
}

void TauAutoUpgrader::JoinFileJob()
{
    if (FFileJob.joinable())
        FFileJob.join();
}

void TauAutoUpgrader::HandleProgress(std::uint8_t PercentsDone, qint64 EstimatedTimeLeft, float TransferRate)
{
    // Progress of the information file is not shown.
    if (FQueryInfoStage || !FWizard)
        return;
    FWizard->ShowProgress(PercentsDone, EstimatedTimeLeft, TransferRate, FCurrentFileIndex,
                          static_cast<int>(FDownloadQueue.size()));
}

void TauAutoUpgrader::ShowWizard()
{
    // With the wizard disabled, FinishDownloads later starts the updater without asking.
    if (!Wizard.Enabled)
        return;
    if (!FWizard) {
        FWizard = new TauAutoUpgraderWizardForm(Wizard);
        connect(FWizard, &TauAutoUpgraderWizardForm::Closed, this, &TauAutoUpgrader::WizardClosed);
    }
    FWizard->show();
}

void TauAutoUpgrader::WizardClosed(bool WasAborted)
{
    // FWizard is cleared because the form has closed, and the signal frees a waiting check. A
    // close without abort restarts only when the downloads had finished (FAwaitingFinish) and
    // nothing was aborted meanwhile.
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
    // The hand-over runs in order: updater on disk, queue file, swap journal, then the detached
    // updater. A failure removes what the steps before it wrote for this update, and
    // HandOverFailed deletes the downloads.
    QString why;
    // An updater already present at UpgraderPath is used as it is.
    if (!QFile::exists(FPaths.UpgraderPath) && !WriteUpgrader(UpgraderSource, FPaths.UpgraderPath, why)) {
        HandOverFailed(QStringLiteral("The updater cannot be written: %1.").arg(why));
        return;
    }
    QStringList destinations;
    // Entries with a Destination are listed in the queue file; the program's own new build reaches
    // the updater as its second argument.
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

    // The swap's record, before the updater runs: should it never begin, the next start rolls the
    // update back; the updater marks it begun and finishes it (SwapJournal.h).
    SwapJournal::TJournal journal;
    if (!destinations.isEmpty())
        journal.QueueFile = QFile::encodeName(FPaths.QueueFile).toStdString();
    // The program's move carries mode 0755, and the other moves carry 0.
    if (QFile::exists(FPaths.AppFileName + TempSuffix))
        journal.Moves.push_back({QFile::encodeName(FPaths.AppFileName + TempSuffix).toStdString(),
                                 QFile::encodeName(FPaths.AppFileName).toStdString(), 0755});
    for (const QString &destination : std::as_const(destinations))
        journal.Moves.push_back({QFile::encodeName(destination + TempSuffix).toStdString(),
                                 QFile::encodeName(destination).toStdString(), 0});
    std::string journalProblem;
    if (!SwapJournal::Write(QFile::encodeName(FPaths.JournalFile).toStdString(), journal, journalProblem)) {
        QFile::remove(FPaths.QueueFile);
        HandOverFailed(QStringLiteral("The record of the swap cannot be written: %1.")
                           .arg(QString::fromStdString(journalProblem)));
        return;
    }

    const QStringList arguments{FPaths.AppFileName, FPaths.AppFileName + TempSuffix, FPaths.QueueFile,
                                QString::number(QCoreApplication::applicationPid())};
    // The quoted command line is only for the log; startDetached takes the arguments unquoted.
    QString commandLine = Quoted(FPaths.UpgraderPath);
    for (const QString &argument : arguments)
        commandLine += QLatin1Char(' ') + Quoted(argument);
    AppLogger().Debug(QStringLiteral("[upgrader] Executing upgrader: ") + commandLine);
    // A null StartProcess counts as a failure to start.
    if (!StartProcess || !StartProcess(FPaths.UpgraderPath, arguments)) {
        if (!destinations.isEmpty())
            QFile::remove(FPaths.QueueFile);
        QFile::remove(FPaths.JournalFile);
        HandOverFailed(QStringLiteral("The updater %1 cannot be started.").arg(FPaths.UpgraderPath));
        return;
    }
    FRestarting = true;
    // A close routine set by the host replaces the default of closing all windows and quitting.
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
    // The updater will not run, so the downloads in the program's folder are deleted here.
    DeleteTemporaryFiles();
}

void TauAutoUpgrader::Abort(bool Immediately)
{
    // FAborted keeps a later WizardClosed from restarting, and the generation bump voids a file
    // job still being written.
    FAborted = true;
    FAwaitingFinish = false;
    ++FJobGeneration; // a file on its way is removed once written
    StopVersionCheck();
    GiveSignal();
    TauCustomHTTP::Abort(false, Immediately);
    // The wizard is disconnected before it closes, so its Closed signal cannot bring WizardClosed
    // back into Abort.
    if (TauAutoUpgraderWizardForm *wizard = FWizard) {
        FWizard = nullptr;
        wizard->disconnect(this);
        wizard->CloseQuietly();
    }
    DeleteTemporaryFiles();
    FQueryInfoStage = true;
}

bool TauAutoUpgrader::IsTemporaryFileOfAppDir(const QString &Path) const
{
    const QFileInfo file(Path);
    // A path matches when its name ends with TempSuffix and its cleaned folder equals the cleaned
    // AppDir, so a name given through /opt/p/sub/.. matches for a file in /opt/p.
    return file.fileName().endsWith(TempSuffix) &&
           QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(QDir(FPaths.AppDir).absolutePath());
}

void TauAutoUpgrader::DeleteTemporaryFiles()
{
    // Only the program's own folder: downloads written to other folders stay where they are.
    const QDir folder(FPaths.AppDir);
    // QDir::Hidden also lists temporary files whose names start with a dot.
    for (const QString &name :
         folder.entryList({QStringLiteral("*") + TempSuffix}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

void TauAutoUpgrader::TakeUpInterruptedSwap()
{
    if (!QFileInfo(FPaths.JournalFile).isFile())
        return;
    // An updater at work holds the folder: the swap is its own.
    const SwapJournal::TFolderLock lock(QFile::encodeName(QDir::cleanPath(FPaths.AppDir)).toStdString(),
                                        false);
    // When another holder has the folder, the journal is left untouched.
    if (!lock.Held())
        return;
    const SwapJournal::TRecovery recovery =
        SwapJournal::Recover(QFile::encodeName(FPaths.JournalFile).toStdString());
    using TOutcome = SwapJournal::TRecovery::TOutcome;
    QStringList problems;
    for (const std::string &problem : recovery.Problems)
        problems << QString::fromStdString(problem);
    QString toast;
    switch (recovery.Outcome) {
    case TOutcome::Nothing:
        return;
    case TOutcome::Unreadable:
        FRecoveryText =
            QStringLiteral("The record of an update that was cut short, %1, cannot be read; no file was "
                           "changed.")
                .arg(FPaths.JournalFile);
        break;
    case TOutcome::Finished:
        if (!problems.isEmpty()) {
            FRecoveryText = QStringLiteral("An update that was cut short could not be finished: %1.")
                                .arg(problems.join(QStringLiteral("; ")));
            break;
        }
        toast = QStringLiteral("Update finished");
        FRecoveryText =
            QStringLiteral("An update that was cut short has been finished: %1 files moved into place.")
                .arg(recovery.Moved.size());
        // The program running now is the old one when its own file was among them.
        if (std::find(recovery.Moved.cbegin(), recovery.Moved.cend(),
                      QFile::encodeName(FPaths.AppFileName).toStdString()) != recovery.Moved.cend())
            FRecoveryText += QStringLiteral(" Restart the program to run the new version.");
        break;
    case TOutcome::RolledBack:
        if (!problems.isEmpty()) {
            FRecoveryText = QStringLiteral("An update that was cut short could not be rolled back: %1.")
                                .arg(problems.join(QStringLiteral("; ")));
            break;
        }
        toast = QStringLiteral("Update rolled back");
        FRecoveryText =
            QStringLiteral("An update that was cut short has been rolled back: the files stay as they "
                           "were, %1 downloads were removed.")
                .arg(recovery.Removed.size());
        break;
    }
    // An empty toast means an Unreadable journal or an outcome with problems, shown as an error. A
    // clean Finished or RolledBack gives a warning plus a ten-second notification.
    SetAppStatus(toast.isEmpty() ? etError : etWarning, FRecoveryText);
    if (!toast.isEmpty() && DeviceManager != nullptr)
        DeviceManager->Notify(toast, 10000, false);
}

// ---- the completion signal ------------------------------------------------------------------------

void TauAutoUpgrader::GiveSignal()
{
    {
        // The count rises under the lock, so a waiter comparing it with Seen cannot miss a signal
        // between its test and its wait.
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
    // Waiting also ends when the program closes or the object is stopping, so CheckUpdate may
    // return without this check's result.
    const auto over = [this] { return Closing || FStopping || QCoreApplication::closingDown(); };
    if (OnGuiThread(*this)) {
        // The completion runs on this thread: events go on being handled while the check waits.
        while (SignalCount() == Seen && !over())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    std::unique_lock lock(FSignalLock);
    // The 100 ms timeout rechecks the closing flags, so application shutdown, which gives no
    // notification, is noticed within 100 ms.
    while (FSignalCount == Seen && !over())
        FSignalled.wait_for(lock, std::chrono::milliseconds(100));
}
