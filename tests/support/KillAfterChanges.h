#pragma once
// The kill tests' child: a helper program that changes files in a loop, writes "ready" when it
// starts and a "." after each change, and is killed a random moment into one of its changes.
// Counted in changes rather than in time, then a moment into the next one, so that a busy machine
// moves nothing.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <random>
#include <thread>

struct TKillAfterChanges
{
    std::mt19937 Random;
    std::uniform_int_distribution<int> ChangesBeforeKill;
    std::uniform_int_distribution<int> KillAfterUs;
    int ReadyTimeoutMs = 20000;

    TKillAfterChanges(std::uint32_t Seed, int MaxChanges, int MaxKillAfterUs)
        : Random(Seed), ChangesBeforeKill(0, MaxChanges), KillAfterUs(0, MaxKillAfterUs)
    {
    }

    // Starts Program with Arguments, lets it make a random number of changes, kills it a random
    // moment later and gives all it wrote in Out. Fails the test (fatally) when the child does not
    // start, stops changing or ends by itself. Call it under ASSERT_NO_FATAL_FAILURE.
    void Run(const QString &Program, const QStringList &Arguments, QByteArray &Out,
             const QProcessEnvironment &Environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setProcessEnvironment(Environment);
        child.start(Program, Arguments);
        ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
        ASSERT_TRUE(child.waitForReadyRead(ReadyTimeoutMs));
        ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));
        Out = child.readAll();
        const int wanted = ChangesBeforeKill(Random);
        while (Out.count('.') < wanted) {
            ASSERT_TRUE(child.waitForReadyRead(ReadyTimeoutMs)) << "the child stopped changing its files";
            Out += child.readAll();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(KillAfterUs(Random)));
        ASSERT_EQ(child.state(), QProcess::Running) << "the child stopped by itself";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        Out += child.readAll();
    }
};
