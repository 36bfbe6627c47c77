// The external updater program as the program starts it, on a fake program: two small shell
// scripts stand for the old and the new build, and each notes its version in a marker file when it
// is started. Killed half way, its swap is taken up by the next start of the program (the updater
// component's construction) or of the updater.
#include "core/Version.h"
#include "support/VirtualClockHost.h"
#include "update/auAutoUpgrader.h"
#include "updater/SwapJournal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include <vector>

namespace {

// Only guards against a hang: every wait ends as soon as what it waits for has happened.
constexpr int kGuardMs = 30000;

QString Script(const QString &Version)
{
    return QStringLiteral("#!/bin/sh\necho %1 >> \"$XQZ_TEST_MARKER\"\n").arg(Version);
}

class UpdaterProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        App = FDir.path() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(App));
        Program = App + QStringLiteral("xqz-config");
        Replacement = Program + QStringLiteral(".uTMP");
        Marker = FDir.path() + QStringLiteral("/marker.txt");
        Queue = FDir.path() + QStringLiteral("/UpgraderQueue.txt");
        Write(Program, Script(QStringLiteral("v1")).toUtf8(), 0700);
    }

    void TearDown() override
    {
        if (Updater.state() != QProcess::NotRunning) {
            Updater.kill();
            Updater.waitForFinished();
        }
    }

    // Writes Bytes to Path with the permissions UnixMode (0: the default ones).
    static void Write(const QString &Path, const QByteArray &Bytes, int UnixMode = 0)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).absolutePath()));
        QFile file(Path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
        file.write(Bytes);
        file.close();
        if (UnixMode != 0) {
            ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), static_cast<mode_t>(UnixMode)), 0);
        }
    }

    static int UnixMode(const QString &Path)
    {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(Path).constData(), &info) == 0
                   ? static_cast<int>(info.st_mode & 07777)
                   : -1;
    }

    static QByteArray Read(const QString &Path)
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The queue file as the program writes it: each path and CR LF, UTF-16 little-endian.
    void WriteQueue(const QStringList &Paths)
    {
        QString text;
        for (const QString &path : Paths)
            text += path + QStringLiteral("\r\n");
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        Write(Queue, utf16(text));
    }

    // A process id that no longer runs: the updater does not wait for it.
    static qint64 EndedProcess()
    {
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        EXPECT_TRUE(ended.waitForFinished(kGuardMs));
        return ended.processId() != 0 ? ended.processId() : 0x7FFFFFF0;
    }

    void StartUpdater(const QStringList &Arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XQZ_TEST_MARKER"), Marker);
        Updater.setProcessEnvironment(env);
        Updater.start(QStringLiteral(XQZ_UPDATER_PROGRAM), Arguments);
        ASSERT_TRUE(Updater.waitForStarted(kGuardMs));
    }

    // Reads the updater's output until a line containing Text has come.
    bool WaitForLine(const QString &Text)
    {
        return QTest::qWaitFor(
                   [&] {
                       Output += QString::fromUtf8(Updater.readAllStandardOutput());
                       return Output.contains(Text) || Updater.state() == QProcess::NotRunning;
                   },
                   kGuardMs) &&
               Output.contains(Text);
    }

    // SIGKILL, unless it has ended already (a process id of 0 would name the test's own group).
    void KillUpdater()
    {
        const qint64 pid = Updater.processId();
        if (Updater.state() == QProcess::NotRunning || pid <= 0)
            return;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(Updater.waitForFinished(kGuardMs));
    }

    QStringList Finish()
    {
        EXPECT_TRUE(Updater.waitForFinished(kGuardMs));
        Output += QString::fromUtf8(Updater.readAllStandardOutput());
        return Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool WaitForMarker(const QByteArray &Text)
    {
        return QTest::qWaitFor([&] { return Read(Marker) == Text; }, kGuardMs);
    }

    QTemporaryDir FDir;
    QString App, Program, Replacement, Marker, Queue;
    QProcess Updater;
    QString Output;
};

TEST_F(UpdaterProgramTest, WaitsForTheProgramThenSwapsItAndStartsTheNewOne)
{
    Write(Replacement, Script(QStringLiteral("v2")).toUtf8(), 0644);
    QProcess running;
    running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted(kGuardMs));

    const qint64 pid = running.processId();
    StartUpdater({Program, Replacement, Queue, QString::number(pid)});
    ASSERT_TRUE(WaitForLine(QStringLiteral("Waiting for process %1 to end").arg(pid)));
    EXPECT_EQ(Read(Program), Script(QStringLiteral("v1")).toUtf8());
    EXPECT_EQ(Updater.state(), QProcess::Running);

    running.kill();
    ASSERT_TRUE(running.waitForFinished(kGuardMs));
    const QStringList lines = Finish();
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("XQZ Updater Util v1.0"),
                           QStringLiteral("Waiting for process %1 to end").arg(pid), Program, Replacement,
                           QStringLiteral("Found upgrades"), QStringLiteral("Started ") + Program}));
    EXPECT_EQ(Read(Program), Script(QStringLiteral("v2")).toUtf8());
    EXPECT_FALSE(QFile::exists(Replacement));
    // The new build keeps the old one's permissions (the download had none to run with).
    EXPECT_EQ(UnixMode(Program), 0700);
    EXPECT_TRUE(WaitForMarker("v2\n"));
}

// A replacement that cannot be moved over the program (here a folder) leaves the old program in
// place, and it is started again; so it is when there is no replacement at all.
TEST_F(UpdaterProgramTest, OldProgramStaysAndRestartsWhenItCannotBeReplaced)
{
    struct TCase
    {
        const char *Name;
        bool FolderInTheWay;
        QString Says;
    };
    const std::vector<TCase> cases{
        {"a folder in the replacement's place", true, QStringLiteral("Error: cannot replace ") + Program},
        {"no replacement", false, QStringLiteral("No upgrade found")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Marker);
        QDir(Replacement).removeRecursively();
        Output.clear();
        if (c.FolderInTheWay) {
            ASSERT_TRUE(QDir().mkpath(Replacement));
            Write(Replacement + QStringLiteral("/inside"), "x");
        }
        StartUpdater({Program, Replacement, Queue, QString::number(EndedProcess())});
        const QStringList lines = Finish();
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(c.Says)) << Output.toStdString();
        EXPECT_EQ(lines.back(), QStringLiteral("Started ") + Program);
        EXPECT_EQ(Read(Program), Script(QStringLiteral("v1")).toUtf8());
        EXPECT_TRUE(WaitForMarker("v1\n"));
    }
}

TEST_F(UpdaterProgramTest, QueuedDownloadsMoveIntoPlaceAndTheQueueFileGoes)
{
    const QString plugin = App + QStringLiteral("plugins/sub/gr\u00FC\u00DFe.xqp");
    const QString library = App + QStringLiteral("lib.so");
    const QString absent = App + QStringLiteral("never-downloaded.txt");
    Write(library, "old library", 0755);
    Write(library + QStringLiteral(".uTMP"), "new library", 0600);
    Write(plugin + QStringLiteral(".uTMP"), "new plugin");
    WriteQueue({plugin, library, absent});

    StartUpdater({Program, Replacement, Queue, QString::number(EndedProcess())});
    const QStringList lines = Finish();
    EXPECT_TRUE(lines.contains(QStringLiteral("Moved into place: ") + plugin)) << Output.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Moved into place: ") + library));
    EXPECT_EQ(Read(plugin), "new plugin");
    EXPECT_EQ(Read(library), "new library");
    EXPECT_EQ(UnixMode(library), 0755);
    EXPECT_FALSE(QFile::exists(plugin + QStringLiteral(".uTMP")));
    EXPECT_FALSE(QFile::exists(library + QStringLiteral(".uTMP")));
    EXPECT_FALSE(QFile::exists(absent));
    EXPECT_FALSE(QFile::exists(Queue));
    EXPECT_TRUE(WaitForMarker("v1\n"));
}

// Killed while it moves files, the updater leaves each destination whole: its old file with the
// download still beside it, or its new file. The queue file stays, so a second run finishes.
TEST_F(UpdaterProgramTest, KilledMidSwapLeavesEveryFileWholeAndASecondRunFinishes)
{
    constexpr int Files = 400;
    QStringList destinations;
    const auto oldText = [](int i) { return QByteArray("old ") + QByteArray::number(i); };
    const auto newText = [](int i) { return QByteArray("the new file number ") + QByteArray::number(i); };
    for (int i = 0; i < Files; ++i) {
        const QString path = App + QStringLiteral("data/file%1.dat").arg(i);
        Write(path, oldText(i));
        Write(path + QStringLiteral(".uTMP"), newText(i));
        destinations << path;
    }
    WriteQueue(destinations);
    Write(Replacement, Script(QStringLiteral("v2")).toUtf8());

    StartUpdater({Program, Replacement, Queue, QString::number(EndedProcess())});
    ASSERT_TRUE(WaitForLine(QStringLiteral("Moved into place: ")));
    KillUpdater();

    int moved = 0;
    for (int i = 0; i < Files; ++i) {
        const QString path = destinations[i];
        const QByteArray now = Read(path);
        if (now == newText(i)) {
            ++moved;
            EXPECT_FALSE(QFile::exists(path + QStringLiteral(".uTMP"))) << i;
        } else {
            EXPECT_EQ(now, oldText(i)) << i;
            EXPECT_EQ(Read(path + QStringLiteral(".uTMP")), newText(i)) << i;
        }
    }
    EXPECT_GE(moved, 1);
    EXPECT_EQ(Read(Program), Script(QStringLiteral("v2")).toUtf8());
    EXPECT_TRUE(QFile::exists(Queue));

    Output.clear();
    StartUpdater({Program, Replacement, Queue, QString::number(EndedProcess())});
    Finish();
    for (int i = 0; i < Files; ++i)
        EXPECT_EQ(Read(destinations[i]), newText(i)) << i;
    EXPECT_FALSE(QFile::exists(Queue));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Read(Marker).contains("v2"); }, kGuardMs));
}

// Killed anywhere in its run, the updater leaves a swap that the next start of the program takes
// up from its record: finished once a file has moved (all new), rolled back before (all old), and
// the status line says which. Never a mix, never a download or a record left behind.
TEST_F(UpdaterProgramTest, SwapKilledAnywhereIsFinishedOrRolledBackByTheNextStart)
{
    VirtualClockHost clock;
    constexpr int Files = 80;
    constexpr int Runs = 16;
    const auto oldText = [](int i) { return QByteArray("old ") + QByteArray::number(i); };
    const auto newText = [](int i) { return QByteArray("the new file number ") + QByteArray::number(i); };
    QStringList destinations;
    for (int i = 0; i < Files; ++i)
        destinations << App + QStringLiteral("data/file%1.dat").arg(i);
    const std::string journalPath = SwapJournal::PathFor(QFile::encodeName(Program).toStdString());
    int finished = 0;
    int rolledBack = 0;
    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE(run);
        // What the program leaves when it hands over: the downloads beside the files, the queue and
        // the prepared record.
        Write(Program, Script(QStringLiteral("v1")).toUtf8(), 0700);
        Write(Replacement, Script(QStringLiteral("v2")).toUtf8(), 0700);
        SwapJournal::TJournal prepared;
        prepared.QueueFile = QFile::encodeName(Queue).toStdString();
        prepared.Moves.push_back(
            {QFile::encodeName(Replacement).toStdString(), QFile::encodeName(Program).toStdString(), 0755});
        for (int i = 0; i < Files; ++i) {
            Write(destinations[i], oldText(i));
            Write(destinations[i] + QStringLiteral(".uTMP"), newText(i));
            prepared.Moves.push_back(
                {QFile::encodeName(destinations[i] + QStringLiteral(".uTMP")).toStdString(),
                 QFile::encodeName(destinations[i]).toStdString(), 0});
        }
        WriteQueue(destinations);
        std::string why;
        ASSERT_TRUE(SwapJournal::Write(journalPath, prepared, why)) << why;

        // The first runs die while the updater still waits for the program; the others after some
        // of the moves, a few more each run.
        QProcess running;
        running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(running.waitForStarted(kGuardMs));
        Output.clear();
        StartUpdater({Program, Replacement, Queue, QString::number(running.processId())});
        ASSERT_TRUE(WaitForLine(QStringLiteral("Waiting for process")));
        if (run >= 2) {
            running.kill();
            const int moves = 1 + (run - 2) * 6;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    Output += QString::fromUtf8(Updater.readAllStandardOutput());
                    return Output.count(QStringLiteral("Moved into place: ")) >= moves ||
                           Updater.state() == QProcess::NotRunning;
                },
                kGuardMs));
        }
        KillUpdater();
        running.kill();
        running.waitForFinished(kGuardMs);

        SwapJournal::TJournal left;
        const SwapJournal::TRead found = SwapJournal::Read(journalPath, left);
        const auto before = clock.StatusMessages().size();
        TUpgradePaths paths = TUpgradePaths::ForExecutable(Program);
        paths.QueueFile = Queue;
        const TauAutoUpgrader nextStart(nullptr, paths);

        const bool allNew =
            found == SwapJournal::TRead::Missing ||
            (found == SwapJournal::TRead::Read && left.State == SwapJournal::TState::Committed);
        for (int i = 0; i < Files; ++i) {
            EXPECT_EQ(Read(destinations[i]), allNew ? newText(i) : oldText(i)) << i;
            EXPECT_FALSE(QFile::exists(destinations[i] + QStringLiteral(".uTMP"))) << i;
        }
        EXPECT_EQ(Read(Program), Script(allNew ? QStringLiteral("v2") : QStringLiteral("v1")).toUtf8());
        EXPECT_FALSE(QFile::exists(Replacement));
        EXPECT_FALSE(QFile::exists(Queue));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(journalPath)));
        if (found == SwapJournal::TRead::Missing) {
            // The updater got to the end before it was killed: nothing to take up.
            EXPECT_TRUE(nextStart.RecoveryText().isEmpty());
            EXPECT_EQ(clock.StatusMessages().size(), before);
            continue;
        }
        ASSERT_EQ(found, SwapJournal::TRead::Read);
        ASSERT_EQ(clock.StatusMessages().size(), before + 1);
        EXPECT_EQ(clock.StatusMessages().back().second, nextStart.RecoveryText());
        if (allNew) {
            ++finished;
            EXPECT_TRUE(nextStart.RecoveryText().startsWith(
                QStringLiteral("An update that was cut short has been finished: ")))
                << nextStart.RecoveryText().toStdString();
        } else {
            ++rolledBack;
            EXPECT_EQ(
                nextStart.RecoveryText(),
                QStringLiteral("An update that was cut short has been rolled back: the files stay as they "
                               "were, %1 downloads were removed.")
                    .arg(Files + 1));
        }
    }
    // The kills landed both before the first move and in the middle of the moving.
    EXPECT_GE(rolledBack, 2);
    EXPECT_GE(finished, 1);
}

// The program answers --version before it touches anything: no display, no settings file, no log
// folder, no other instance to look for.
TEST_F(UpdaterProgramTest, ProgramSaysItsVersionBeforeTouchingAnything)
{
    const QString folder = FDir.path() + QStringLiteral("/bare/");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(XQZ_PROGRAM), folder + QStringLiteral("xqz-config")));
    QProcess program;
    QProcessEnvironment empty;
    empty.insert(QStringLiteral("HOME"), FDir.path() + QStringLiteral("/home"));
    empty.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path() + QStringLiteral("/run"));
    program.setProcessEnvironment(empty);
    program.setWorkingDirectory(folder);
    program.start(folder + QStringLiteral("xqz-config"), {QStringLiteral("--version")});
    ASSERT_TRUE(program.waitForFinished(kGuardMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()),
              QStringLiteral("xqz-config %1\n").arg(GetOwnFileVersion()));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("xqz-config")});
    EXPECT_FALSE(QFile::exists(FDir.path() + QStringLiteral("/home")));
    EXPECT_FALSE(QFile::exists(FDir.path() + QStringLiteral("/run")));
}

} // namespace
