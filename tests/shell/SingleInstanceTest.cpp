// The first instance's socket against connections that never send their request: any program of
// the user can open them. Held for ever they would pile up (each one a descriptor and a socket);
// each must be closed after its timeout, and only a few may be open at a time. The timeout runs on
// the virtual clock.
#include "shell/SingleInstance.h"

#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// Only guards against a hang: the waits end as soon as the sockets say what the test waits for.
constexpr int kGuardMs = 20000;

QString UniqueKey(const char *What)
{
    return QStringLiteral("xqz-test-%1-%2").arg(QLatin1String(What)).arg(::getpid());
}

int Unconnected(const std::vector<std::unique_ptr<QLocalSocket>> &Clients)
{
    return static_cast<int>(std::count_if(Clients.begin(), Clients.end(), [](const auto &client) {
        return client->state() == QLocalSocket::UnconnectedState;
    }));
}

TEST(SingleInstanceTest, ConnectionsThatNeverSendTheirRequestAreCappedAndTimedOut)
{
    VirtualClockHost clock;
    VirtualTimerSource timers(clock);
    TSingleInstance first(UniqueKey("silent"));
    ASSERT_TRUE(first.Claim());
    QSignalSpy activations(&first, &TSingleInstance::ActivationRequested);

    // Twenty connections, each with a request that never ends.
    constexpr int clients = 20;
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < clients; ++i) {
        auto client = std::make_unique<QLocalSocket>();
        client->connectToServer(first.SocketName());
        ASSERT_TRUE(client->waitForConnected(kGuardMs));
        client->write("activ");
        client->flush();
        silent.push_back(std::move(client));
    }
    // The first ones are held (for now); every one past the cap is closed at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Unconnected(silent) >= clients - TSingleInstance::MaxConnections; }, kGuardMs))
        << Unconnected(silent) << " of " << clients << " closed";
    EXPECT_EQ(first.OpenConnections(), TSingleInstance::MaxConnections);
    EXPECT_EQ(Unconnected(silent), clients - TSingleInstance::MaxConnections);

    // Within the timeout nothing changes; past it every silent connection is closed.
    clock.Advance(TSingleInstance::RequestTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(first.OpenConnections(), TSingleInstance::MaxConnections);
    clock.Advance(1);
    EXPECT_EQ(first.OpenConnections(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Unconnected(silent) == clients; }, kGuardMs));
    EXPECT_EQ(activations.count(), 0);

    // The socket still serves a later instance.
    TSingleInstance second(UniqueKey("silent"));
    ASSERT_FALSE(second.Claim());
    EXPECT_TRUE(second.ActivatePrimary());
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, kGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.OpenConnections() == 0; }, kGuardMs));
}

} // namespace
