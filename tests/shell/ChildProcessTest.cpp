// What only another process can show: the exit from inside a report handler's wait ends the
// process, a second start hands over to the first instance, and a killed instance does not block
// the next start. The children are this test program again, running one of the ChildRole tests
// below (which skip themselves when not started as a child).
#include "MainFormTestKit.h"

#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <signal.h>

namespace {

const char *const kRoleVariable = "XQZ_TEST_CHILD_ROLE";
const char *const kKeyVariable = "XQZ_TEST_INSTANCE_KEY";
// Only guards against a hang; every wait ends as soon as its condition holds.
constexpr int kGuardMs = 60000;

QString Role()
{
    return qEnvironmentVariable(kRoleVariable);
}

void Say(const char *Line)
{
    std::printf("%s\n", Line);
    std::fflush(stdout);
}

// A child: this program running only Test, with the role and key in its environment.
class TChild
{
public:
    TChild(const QString &Test, const QString &RoleName, const QString &Key = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRoleVariable), RoleName);
        env.insert(QString::fromLatin1(kKeyVariable), Key);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=ChildRole.") + Test});
    }
    ~TChild()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(kGuardMs);
        }
    }

    // Waits until the child printed Line (true) or ended or the guard ran out (false).
    bool WaitForLine(const QByteArray &Line)
    {
        const QDeadlineTimer deadline(kGuardMs);
        while (!FOutput.contains(Line + '\n')) {
            if (deadline.hasExpired() || FProcess.state() == QProcess::NotRunning)
                return Drain().contains(Line + '\n');
            FProcess.waitForReadyRead(100);
            Drain();
        }
        return true;
    }
    bool Finish()
    {
        const bool finished = FProcess.waitForFinished(kGuardMs);
        Drain();
        return finished;
    }
    void Signal(int Number) { ::kill(static_cast<pid_t>(FProcess.processId()), Number); }
    void Kill()
    {
        FProcess.kill();
        FProcess.waitForFinished(kGuardMs);
    }
    QByteArray Output() { return Drain(); }
    int ExitCode() const { return FProcess.exitCode(); }
    bool Crashed() const { return FProcess.exitStatus() != QProcess::NormalExit; }
    QByteArray Errors() { return FProcess.readAllStandardError(); }

private:
    QByteArray &Drain()
    {
        FOutput += FProcess.readAllStandardOutput();
        return FOutput;
    }

    QProcess FProcess;
    QByteArray FOutput;
};

QString UniqueKey(const char *Test)
{
    return QStringLiteral("xqz-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromLatin1(Test));
}

} // namespace

// ---- the children ----------------------------------------------------------------------------

TEST(ChildRole, ExitInsideHandlerWait)
{
    if (Role().isEmpty())
        GTEST_SKIP() << "started as a child by ChildProcessTest";
    const bool normal = Role() == QStringLiteral("normal");
    MainFormTestKit kit;
    if (normal) {
        ASSERT_TRUE(kit.WriteSettings("[Special]\nDebug=1\n"));
    }
    TMainFormOptions options = kit.Options(TSimDelivery::Threaded);
    // The real ways out, and real time.
    options.ExitNow = nullptr;
    options.Terminate = nullptr;
    options.ClockHost = nullptr;
    THookedMainForm &form = kit.Create(std::move(options));
    auto wheel = kit.Plug(0xA3D5, QStringLiteral("Sim Wheel"));
    wheel->StreamReports(1000000, 0x41);
    bool armed = false;
    form.OnWheelBaseReport = [&](THidDevice *) {
        if (!armed) {
            armed = true;
            Say("IN-HANDLER");
            // The user closes the window while the handler waits.
            QTimer::singleShot(50, &form, [&form] { form.close(); });
        }
        form.Delay(600000);
    };
    form.HIDCtl()->Start();
    form.show();
    const int result = QApplication::exec();
    // Only the normal termination comes back here.
    Say(normal ? "NORMAL-END" : "UNEXPECTED-RETURN");
    EXPECT_TRUE(normal);
    EXPECT_EQ(result, 0);
}

TEST(ChildRole, Instance)
{
    if (Role().isEmpty())
        GTEST_SKIP() << "started as a child by ChildProcessTest";
    TSingleInstance instance(qEnvironmentVariable(kKeyVariable));
    if (!instance.Claim()) {
        Say("SECOND");
        Say(instance.ActivatePrimary(kGuardMs) ? "DELIVERED" : "UNDELIVERED");
        return;
    }
    Say("PRIMARY");
    bool activated = false;
    QObject::connect(&instance, &TSingleInstance::ActivationRequested, [&] {
        activated = true;
        Say("ACTIVATED");
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(kGuardMs, [] { QCoreApplication::exit(1); });
    QCoreApplication::exec();
    EXPECT_TRUE(activated);
}

// The end of the session (SIGTERM) while a plugin's script holds the GUI thread: a meta script at
// the first show that loops ("loop") or computes inside one C call that nothing can interrupt
// ("compute"), or the tick script of a game that was running at the last exit ("tick"). The script
// says when it holds the thread.
TEST(ChildRole, ScriptHoldsTheGuiThread)
{
    if (Role().isEmpty())
        GTEST_SKIP() << "started as a child by ChildProcessTest";
    MainFormTestKit kit;
    ASSERT_TRUE(QDir(kit.Dir.path()).mkpath(QStringLiteral("plugins")));
    const QByteArray holding = "import os\nos.write(1, b'IN-SCRIPT\\n')\n";
    const QByteArray info = "class PluginInfo:\n    Name = 'Stuck'\n    PluginType = 'telemetry'\n"
                            "    Author = 'A'\n    Description = 'D'\n    Version = '1'\n";
    QByteArray meta = info;
    QByteArray main = "pass\n";
    if (Role() == QStringLiteral("loop"))
        meta += holding + "while True:\n    pass\n";
    else if (Role() == QStringLiteral("compute"))
        meta += holding + "total = sum(range(10 ** 13))\n";
    else
        main = holding + "while True:\n    pass\n";
    for (const auto &[name, text] :
         {std::pair{QStringLiteral("stuck.xqp"), meta}, std::pair{QStringLiteral("stuck.xqe"), main}}) {
        QFile file(kit.Dir.path() + QStringLiteral("/plugins/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    if (Role() == QStringLiteral("tick")) {
        ASSERT_TRUE(kit.WriteSettings("[Telemetry]\nEnabled=1\nLastPlayedGameID=1\n"));
    }
    TMainFormOptions options = kit.Options();
    // The real end of the session, the real ways out, and real time.
    options.WatchSession = true;
    options.ExitNow = nullptr;
    options.Terminate = nullptr;
    options.ClockHost = nullptr;
    THookedMainForm &form = kit.Create(std::move(options));
    // The first show scans the plugins (and starts a game that was running).
    form.show();
    const int result = QApplication::exec();
    EXPECT_EQ(result, 0);
    // The switch is the user's: the end of the program does not turn it off for the next start.
    std::printf("TELEMETRY-ENABLED=%d\n",
                Config->ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), false) ? 1 : 0);
    Say("NORMAL-END");
}

// ---- the tests -------------------------------------------------------------------------------

TEST(ChildProcessTest, TheEndOfTheSessionEndsTheProgramWhateverAScriptDoes)
{
    struct TCase
    {
        const char *Role;
        int ExitCode;
        bool Orderly;
    };
    // A script the watchdog can stop lets the program end in order; one inside a C call that
    // nothing interrupts leaves the last resort.
    for (const TCase &c :
         {TCase{"loop", 0, true}, TCase{"tick", 0, true}, TCase{"compute", 128 + SIGTERM, false}}) {
        SCOPED_TRACE(c.Role);
        TChild child(QStringLiteral("ScriptHoldsTheGuiThread"), QString::fromLatin1(c.Role));
        ASSERT_TRUE(child.WaitForLine("IN-SCRIPT"))
            << child.Output().toStdString() << child.Errors().toStdString();
        child.Signal(SIGTERM);
        ASSERT_TRUE(child.Finish()) << "SIGTERM did not end the program";
        EXPECT_FALSE(child.Crashed()) << child.Errors().toStdString();
        EXPECT_EQ(child.ExitCode(), c.ExitCode)
            << child.Output().toStdString() << child.Errors().toStdString();
        EXPECT_EQ(child.Output().contains("NORMAL-END"), c.Orderly) << child.Output().toStdString();
        if (std::string(c.Role) == "tick") {
            EXPECT_TRUE(child.Output().contains("TELEMETRY-ENABLED=1")) << child.Output().toStdString();
        }
    }
}

TEST(ChildProcessTest, ExitFromInsideAReportHandlersWaitEndsTheProcessAtOnce)
{
    TChild child(QStringLiteral("ExitInsideHandlerWait"), QStringLiteral("immediate"));
    ASSERT_TRUE(child.WaitForLine("IN-HANDLER"))
        << child.Output().toStdString() << child.Errors().toStdString();
    ASSERT_TRUE(child.Finish()) << "the program hung on exit";
    EXPECT_FALSE(child.Crashed()) << child.Errors().toStdString();
    EXPECT_EQ(child.ExitCode(), 0);
    // Ended inside the exit: neither the event loop nor the test framework got control back.
    EXPECT_FALSE(child.Output().contains("UNEXPECTED-RETURN"));
    EXPECT_FALSE(child.Output().contains("[  PASSED  ]"));
}

TEST(ChildProcessTest, ExitFromInsideAReportHandlersWaitWithTheDebugSettingTerminatesNormally)
{
    TChild child(QStringLiteral("ExitInsideHandlerWait"), QStringLiteral("normal"));
    ASSERT_TRUE(child.WaitForLine("IN-HANDLER"))
        << child.Output().toStdString() << child.Errors().toStdString();
    ASSERT_TRUE(child.Finish()) << "the program hung on exit";
    EXPECT_FALSE(child.Crashed()) << child.Errors().toStdString();
    EXPECT_EQ(child.ExitCode(), 0) << child.Output().toStdString() << child.Errors().toStdString();
    EXPECT_TRUE(child.Output().contains("NORMAL-END"));
    EXPECT_TRUE(child.Output().contains("[  PASSED  ]"));
}

TEST(ChildProcessTest, SecondInstanceBringsTheFirstForwardAndEnds)
{
    const QString key = UniqueKey("second");
    TChild first(QStringLiteral("Instance"), QStringLiteral("instance"), key);
    ASSERT_TRUE(first.WaitForLine("PRIMARY")) << first.Errors().toStdString();

    TChild second(QStringLiteral("Instance"), QStringLiteral("instance"), key);
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(second.Output().contains("SECOND\nDELIVERED\n")) << second.Output().toStdString();

    ASSERT_TRUE(first.Finish());
    EXPECT_TRUE(first.Output().contains("ACTIVATED")) << first.Output().toStdString();
    EXPECT_EQ(first.ExitCode(), 0);
}

TEST(ChildProcessTest, InstanceKilledMidRunDoesNotBlockTheNextStart)
{
    const QString key = UniqueKey("killed");
    {
        TChild crashed(QStringLiteral("Instance"), QStringLiteral("instance"), key);
        ASSERT_TRUE(crashed.WaitForLine("PRIMARY"));
        crashed.Kill();
    }
    TSingleInstance probe(key);
    // What the dead instance left behind is still there.
    EXPECT_TRUE(QFile::exists(probe.LockFileName()));
    EXPECT_TRUE(QFile::exists(probe.SocketName()));

    TChild restarted(QStringLiteral("Instance"), QStringLiteral("instance"), key);
    ASSERT_TRUE(restarted.WaitForLine("PRIMARY")) << restarted.Output().toStdString();
    TChild second(QStringLiteral("Instance"), QStringLiteral("instance"), key);
    ASSERT_TRUE(second.Finish());
    EXPECT_TRUE(second.Output().contains("SECOND\nDELIVERED\n")) << second.Output().toStdString();
    ASSERT_TRUE(restarted.Finish());
    EXPECT_TRUE(restarted.Output().contains("ACTIVATED"));
}
