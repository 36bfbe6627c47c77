// Power broadcast codes, logind's sleep signal with the delay inhibitor, and the end of a session.
#include "PrivateBus.h"

#include "shell/PowerEvents.h"
#include "shell/SessionEvents.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QTest>

#include <csignal>
#include <string>
#include <vector>

namespace {
// Only guards against a hang; each wait ends as soon as its condition holds.
constexpr int kGuardMs = 10000;

// One row of the expected table. When Text is null, PowerBroadcastEntry must return no entry, and
// Action is not checked.
struct CodeCase
{
    int Code;
    const char *Text; // nullptr: not handled
    TPowerAction Action;
};

// Google Test prints a failing parameter with this; only the code is shown.
void PrintTo(const CodeCase &Case, std::ostream *Out)
{
    *Out << "code_" << Case.Code;
}

class PowerBroadcastCodes : public ::testing::TestWithParam<CodeCase>
{
};
} // namespace

TEST_P(PowerBroadcastCodes, KeepTheirLogLineAndAction)
{
    const CodeCase &c = GetParam();
    const std::optional<TPowerBroadcastEntry> entry = PowerBroadcastEntry(c.Code);
    if (c.Text == nullptr) {
        EXPECT_FALSE(entry.has_value());
        return;
    }
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->Text, QString::fromLatin1(c.Text));
    EXPECT_EQ(entry->Action, c.Action);
}

// Codes 9, 10 and -1 are not in the table and must give no entry. The name generator turns -1 into
// "negative" because test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PowerBroadcastCodes,
    ::testing::Values(CodeCase{0, "Windows is asking for hibernate Mode", TPowerAction::None},
                      CodeCase{1, "Windows is asking for standby Mode", TPowerAction::None},
                      CodeCase{2, "Windows is denied to go to hibernate mode", TPowerAction::None},
                      CodeCase{3, "Windows is denied to go to standby mode", TPowerAction::None},
                      CodeCase{4, "Windows is going to hibernate", TPowerAction::Suspend},
                      CodeCase{5, "Windows is going to standby", TPowerAction::Suspend},
                      CodeCase{6, "Windows has resumed from critical hibernate mode", TPowerAction::Resume},
                      CodeCase{7, "Windows has resumed from hibernate mode", TPowerAction::Resume},
                      CodeCase{8, "Windows has resumed from standby mode", TPowerAction::Resume},
                      CodeCase{18, "Windows has resumed to handle an automatic event", TPowerAction::Resume},
                      CodeCase{9, nullptr, TPowerAction::None}, CodeCase{10, nullptr, TPowerAction::None},
                      CodeCase{-1, nullptr, TPowerAction::None}),
    [](const auto &Info) {
        return Info.param.Code < 0 ? std::string("negative") : "code_" + std::to_string(Info.param.Code);
    });

TEST(PowerEventsTest, SleepSignalBecomesSuspendAndResumeAndTheInhibitorDelaysOnlyUntilHandled)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    // The mock login manager and the program each use their own connection on the same private
    // bus.
    MockLoginManager login(bus.Connect(QStringLiteral("login")));
    ASSERT_TRUE(login.Registered);

    TPowerEvents power(bus.Connect(QStringLiteral("program")));
    std::vector<int> codes;
    int inhibitorsWhenSuspendHandled = -1;
    // The slot records how many inhibitors the mock holds at the moment the suspend is delivered.
    QObject::connect(&power, &TPowerEvents::PowerBroadcast, [&](int code) {
        codes.push_back(code);
        if (code == pbtSuspend)
            inhibitorsWhenSuspendHandled = login.HeldInhibitors();
    });
    // The delay inhibitor is taken after Start returns, so the test waits for Inhibiting before
    // checking the call.
    ASSERT_TRUE(power.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return power.Inhibiting(); }, kGuardMs));
    ASSERT_EQ(login.InhibitCalls.size(), 1u);
    // Of the Inhibit arguments, index 0 is what is inhibited, 1 who asks and 3 the mode; index 2
    // is not checked.
    EXPECT_EQ(login.InhibitCalls[0][0], QStringLiteral("sleep"));
    EXPECT_EQ(login.InhibitCalls[0][1], QStringLiteral("XQZ Configuration"));
    EXPECT_EQ(login.InhibitCalls[0][3], QStringLiteral("delay"));
    EXPECT_EQ(login.HeldInhibitors(), 1);

    // PrepareForSleep(true) is delivered as pbtSuspend. The inhibitor is still held while the slot
    // runs and is released afterwards, as the counts 1 and then 0 show.
    login.EmitPrepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.empty(); }, kGuardMs));
    EXPECT_EQ(codes, std::vector<int>{pbtSuspend});
    // The sleep waited for the program while it handled the suspend, and no longer.
    EXPECT_EQ(inhibitorsWhenSuspendHandled, 1);
    EXPECT_FALSE(power.Inhibiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return login.HeldInhibitors() == 0; }, kGuardMs));

    // PrepareForSleep(false) is delivered as pbtResumeSuspend, and a second Inhibit call takes the
    // delay again for the next sleep.
    login.EmitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return codes.size() == 2 && power.Inhibiting(); }, kGuardMs));
    EXPECT_EQ(codes, (std::vector<int>{pbtSuspend, pbtResumeSuspend}));
    EXPECT_EQ(login.InhibitCalls.size(), 2u);
    EXPECT_EQ(login.HeldInhibitors(), 1);
}

TEST(PowerEventsTest, WithoutALoginManagerThereAreNoEventsAndNoFailure)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    TPowerEvents power(bus.Connect(QStringLiteral("program")));
    // With no peer the Inhibit call is left pending. It then ends without an inhibitor, and no
    // event or failure follows.
    EXPECT_TRUE(power.Start()); // subscribing needs no peer
    EXPECT_TRUE(power.InhibitorPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !power.InhibitorPending(); }, kGuardMs));
    EXPECT_FALSE(power.Inhibiting());

    // No connection is open under this name, and Start reports false for it.
    TPowerEvents detached(QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_FALSE(detached.Start());
}

TEST(SessionEventsTest, TerminationSignalsArriveOnTheGuiThreadAsTheEndOfTheSession)
{
    TSessionEvents session;
    ASSERT_TRUE(session.Start());
    // Only one watcher at a time: the handler has one pipe.
    TSessionEvents second;
    EXPECT_FALSE(second.Start());

    std::vector<int> ended;
    QObject::connect(&session, &TSessionEvents::EndSession, [&](int signal) { ended.push_back(signal); });
    // Both signals are raised in this process and come out through EndSession in the order raised,
    // once qWaitFor runs the event loop.
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, kGuardMs));
    EXPECT_EQ(ended, (std::vector<int>{SIGHUP, SIGTERM}));
}
