// UDP datagrams routed by pattern into the named shared-memory slots, read back by name from
// another process.
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "support/PostedLogRecorder.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "telemetry/SharedMemory.h"
#include "telemetry/UdpPattern.h"
#include "telemetry/UdpRouter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each int is narrowed to a char that keeps its low eight bits, so Bytes({0x01, 0xFF}) gives the
// two bytes 01 FF even though 0xFF becomes a negative char.
QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray bytes;
    for (const int value : Values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

// Returns an empty list when the file cannot be opened, for example before any log line was
// written; empty lines are dropped, so a trailing newline adds no entry.
QStringList ReadLines(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// --- Patterns -----------------------------------------------------------------------------------

struct TMatchCase
{
    const char *Name;
    // Pattern id to pattern text; std::map walks its keys in ascending order, so the patterns are
    // always set lowest id first, whatever order the case lists them in.
    std::map<int, const char *> Patterns;
    QByteArray Data;
    // The slot MatchUdpPattern must return; 0 is what it gives when no pattern matches.
    int Slot;
};

// Lets gtest print only the case name in failure messages instead of dumping the whole struct.
void PrintTo(const TMatchCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class MatchUdpPatternTest : public ::testing::TestWithParam<TMatchCase>
{
protected:
    // The pattern table outlives a test, so it is cleared before and after each case; otherwise
    // patterns from one case would route the datagrams of the next.
    void SetUp() override { ClearUdpPatterns(); }
    void TearDown() override { ClearUdpPatterns(); }
};

TEST_P(MatchUdpPatternTest, PicksTheSlot)
{
    const TMatchCase &c = GetParam();
    // With {{9, "?"}, {2, "?"}} id 2 is set before id 9 because of the map's key order.
    for (const auto &[id, pattern] : c.Patterns)
        ASSERT_TRUE(SetUdpPattern(id, pattern));
    EXPECT_EQ(MatchUdpPattern(c.Data), c.Slot);
}

// "$01 ? $02" (slot 3) needs 01, any byte, 02; "$01" (slot 5) needs only a leading 01. So 01 07 02
// goes to 3, 01 07 03 fails pattern 3 at its third byte and goes to 5, and 02 matches neither and
// goes to 0.
const std::map<int, const char *> Pattern3And5 = {{3, "$01 ? $02"}, {5, "$01"}};

// The name generator turns each case's Name into the test name, so every Name must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Patterns, MatchUdpPatternTest,
    ::testing::Values(
        TMatchCase{"NoPatternGoesToSlot0", {}, Bytes({0x01, 0x02}), 0},
        TMatchCase{"ThreeTokens", Pattern3And5, Bytes({0x01, 0x07, 0x02}), 3},
        TMatchCase{"FirstFailsSecondMatches", Pattern3And5, Bytes({0x01, 0x07, 0x03}), 5},
        TMatchCase{"NoneMatches", Pattern3And5, Bytes({0x02}), 0},
        // Only compared up to the datagram's end.
        TMatchCase{"ShortDatagram", {{2, "$01 $02 $03"}}, Bytes({0x01}), 2},
        TMatchCase{"ByteTwoIs255", {{4, "? ? $FF"}}, Bytes({0x10, 0x20, 0xFF, 0x00}), 4},
        TMatchCase{"ByteTwoIsNot255", {{4, "? ? $FF"}}, Bytes({0x10, 0x20, 0xFE}), 0},
        TMatchCase{"TwoBytesMatchAnything", {{4, "? ? $FF"}}, Bytes({0x10, 0x20}), 4},
        TMatchCase{"LowerCaseHex", {{6, "$ff $a"}}, Bytes({0xFF, 0x0A}), 6},
        // Decimal numbers and long tokens match any byte.
        TMatchCase{"DecimalIsAnyByte", {{1, "31 $1F"}}, Bytes({0x00, 0x1F}), 1},
        TMatchCase{"DecimalThenMismatch", {{1, "31 $1F"}}, Bytes({0x1F, 0x20}), 0},
        TMatchCase{"LongTokenIsAnyByte", {{7, "$1FF $02"}}, Bytes({0xAB, 0x02}), 7},
        // Two spaces make an empty token that still counts as a position.
        TMatchCase{"EmptyTokenKeepsItsPosition", {{8, "$01  $03"}}, Bytes({0x01, 0x99, 0x03}), 8},
        TMatchCase{"EmptyTokenShiftsNothing", {{8, "$01  $03"}}, Bytes({0x01, 0x03, 0x99}), 0},
        TMatchCase{"FirstMatchWins", {{9, "?"}, {2, "?"}}, Bytes({0x55}), 2},
        TMatchCase{"EmptyDatagramMatchesFirstPattern", {{4, "$01"}}, QByteArray(), 4},
        // A token that is no number makes its pattern match nothing, and only its pattern.
        TMatchCase{"InvalidTokenSkipsPattern", {{1, "$G"}, {2, "$01"}}, Bytes({0x01}), 2},
        TMatchCase{"DollarAloneSkipsPattern", {{1, "$01 $"}, {2, "$01"}}, Bytes({0x01, 0x02}), 2},
        TMatchCase{"InvalidTokenAfterTheEnd", {{1, "$01 $G"}}, Bytes({0x01}), 0}),
    [](const ::testing::TestParamInfo<TMatchCase> &Info) { return std::string(Info.param.Name); });

TEST(UdpPattern, OnlyTenIdsExist)
{
    // Clearing first makes the test independent of patterns left by earlier tests.
    ClearUdpPatterns();
    // Ids run from 0 to 9: 10 and -1 are both refused.
    EXPECT_FALSE(SetUdpPattern(10, "$01"));
    EXPECT_FALSE(SetUdpPattern(-1, "$01"));
    ASSERT_TRUE(SetUdpPattern(9, "$01 ? $02"));
    EXPECT_EQ(UdpPattern(9), QByteArray("$01 ? $02"));
    // After clearing, a pattern reads back as an empty array.
    ClearUdpPatterns();
    EXPECT_EQ(UdpPattern(9), QByteArray());
}

// --- Blocks and datagrams -----------------------------------------------------------------------

// Blocks under a prefix of this test process, removed afterwards; log files in a temporary
// application folder; the capture setting in a settings file of its own.
class UdpRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The application folder is set before OpenLogFiles, so the log files are created under
        // the temporary folder.
        SetAppFolder(FDir.path());
        ASSERT_TRUE(OpenLogFiles());
        FConfig = std::make_unique<TBrixConfig>();
        FConfig->SetPath(FDir.path() + QStringLiteral("/test.ini"));
        // The global Config is pointed at this test's own settings file, so capture settings
        // written by a test are the ones the router reads.
        Config = FConfig.get();
        static int serial = 0;
        // The process id together with a counter that grows per test gives each test its own block
        // names; process 4242's second test, for example, uses "/xqztest4242_2_".
        FPrefix = QStringLiteral("/xqztest%1_%2_").arg(::getpid()).arg(++serial);
        SetSharedMemoryPrefix(FPrefix);
        // Drops mappings left over from an earlier test, so the slots start empty and are mapped
        // under the new prefix.
        UnmapSharedBlocks();
        ClearUdpPatterns();
    }

    void TearDown() override
    {
        // Unlinks every slot block and the test block under this test's prefix, so no named block
        // outlives the test; unlinking a name that was never created only fails, which is ignored.
        for (int id = 0; id < UdpSlotCount; ++id)
            ::shm_unlink(BlockName(QStringLiteral("$XQZUDP%1").arg(id)).constData());
        ::shm_unlink(BlockName(QStringLiteral("$XQZ0")).constData());
        UnmapSharedBlocks();
        // Unmapping comes before the prefix is reset to "/", so later tests start with no mapped
        // slots and the plain prefix.
        SetSharedMemoryPrefix(QStringLiteral("/"));
        ClearUdpPatterns();
        Config = nullptr;
        CloseLogFiles();
    }

    // The full shared-memory name, prefix followed by block name, as the char string that shm_open
    // and shm_unlink take.
    QByteArray BlockName(const QString &Name) const { return (FPrefix + Name).toLocal8Bit(); }

    // Makes a 2048-byte block for every slot id; the streamed id tells which one failed.
    void CreateSlots()
    {
        for (int id = 0; id < UdpSlotCount; ++id)
            ASSERT_TRUE(TTelemetry<TTmBytes>::CreateSharedData(QStringLiteral("$XQZUDP"), id, 2048, true))
                << id;
    }

    QStringList AppLines()
    {
        // Flushed before reading, so lines still held in buffers are in the file.
        FlushLogs();
        return ReadLines(FDir.path() + QStringLiteral("/logs/application.log"));
    }
    QStringList DebugLines()
    {
        FlushLogs();
        return ReadLines(FDir.path() + QStringLiteral("/logs/debug.log"));
    }

    // The bytes of a block as another process sees them: Python's multiprocessing.shared_memory,
    // as a plugin reads a slot.
    QByteArray ReadFromPython(const QString &Name, int Size)
    {
        // Unregistering from resource_tracker keeps Python from unlinking the block when the
        // script exits; the bytes are printed as hex so binary data passes through stdout
        // unchanged.
        const QString script =
            QStringLiteral("import sys\n"
                           "from multiprocessing import resource_tracker, shared_memory\n"
                           "block = shared_memory.SharedMemory(name=sys.argv[1], create=False)\n"
                           "resource_tracker.unregister(block._name, 'shared_memory')\n"
                           "sys.stdout.write(bytes(block.buf[:int(sys.argv[2])]).hex())\n"
                           "block.close()\n");
        QProcess python;
        // The name without its leading "/": Python adds it.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), script, (FPrefix + Name).mid(1), QString::number(Size)});
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // If Python failed, the output is empty or short, so the caller's comparison fails along
        // with the checks above.
        return QByteArray::fromHex(python.readAllStandardOutput());
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FConfig;
    QString FPrefix;
};

TEST_F(UdpRoutingTest, DatagramsLandInTheirSlotAndAnotherProcessReadsThem)
{
    CreateSlots();
    TUdpRouter router;
    // Port 0 lets the system pick a free port, which LocalPort reports to the sender.
    ASSERT_TRUE(router.Listen(0));
    ASSERT_TRUE(router.IsListening());
    ASSERT_TRUE(SetUdpPattern(3, "$01 ? $02"));
    ASSERT_TRUE(SetUdpPattern(5, "$01"));

    QUdpSocket sender;
    const auto send = [&](const QByteArray &Datagram) {
        ASSERT_EQ(sender.writeDatagram(Datagram, QHostAddress::LocalHost, router.LocalPort()),
                  Datagram.size());
    };
    // 01 07 02 matches pattern 3; 01 07 03 fails it at byte 2 and matches pattern 5; 02 DD matches
    // neither and goes to slot 0.
    const QByteArray toSlot3 = Bytes({0x01, 0x07, 0x02, 0xAA, 0xBB});
    const QByteArray toSlot5 = Bytes({0x01, 0x07, 0x03, 0xCC});
    const QByteArray toSlot0 = Bytes({0x02, 0xDD});
    send(toSlot3);
    send(toSlot5);
    send(toSlot0);
    // Event-driven: returns as soon as the last datagram has been copied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return UdpSlot(0)->Data[1] == 0xDD; }, 10000));

    EXPECT_EQ(ReadFromPython(QStringLiteral("$XQZUDP3"), 5), toSlot3);
    EXPECT_EQ(ReadFromPython(QStringLiteral("$XQZUDP5"), 4), toSlot5);
    EXPECT_EQ(ReadFromPython(QStringLiteral("$XQZUDP0"), 2), toSlot0);
    // Slot 1 is never written, so a new block reads as zeros.
    EXPECT_EQ(ReadFromPython(QStringLiteral("$XQZUDP1"), 4), Bytes({0, 0, 0, 0}));
}

TEST_F(UdpRoutingTest, LongDatagramIsCutAtTheSlotSizeAndShortOneLeavesTheRest)
{
    CreateSlots();
    TUdpRouter router;
    // Filling with i % 251 keeps the bytes from repeating every 256 positions, so a byte at a
    // wrong offset shows up; no pattern is set, so everything goes to slot 0.
    QByteArray big(3000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 251);
    router.HandleDatagram(big);
    // Only the first 2048 bytes, the slot size, are compared: the remaining 952 bytes of the
    // datagram are not written.
    EXPECT_EQ(std::memcmp(UdpSlot(0)->Data.data(), big.constData(), 2048), 0);

    QByteArray hundred(100, '\x11');
    router.HandleDatagram(hundred);
    router.HandleDatagram(QByteArray(10, '\x22'));
    const auto &data = UdpSlot(0)->Data;
    // After 100 bytes of 11 and then 10 bytes of 22, bytes 0 to 9 hold 22, bytes 10 to 99 still
    // hold 11, and byte 100 still holds 100 % 251 = 100 from the long datagram.
    EXPECT_EQ(data[9], 0x22);
    EXPECT_EQ(data[10], 0x11);
    EXPECT_EQ(data[99], 0x11);
    EXPECT_EQ(data[100], static_cast<std::uint8_t>(100 % 251));
}

TEST_F(UdpRoutingTest, CaptureDumpsEveryByteWhileItsSettingIsOn)
{
    CreateSlots();
    TUdpRouter router;
    router.HandleDatagram(Bytes({0x0A, 0xFF}));
    // Capture is off until the setting is written, so this first datagram leaves no "[UDP]" line.
    EXPECT_TRUE(DebugLines().filter(QStringLiteral("[UDP]")).isEmpty());

    FConfig->WriteBool(QStringLiteral("Plugins"), QStringLiteral("CaptureUDPPkts"), true);
    router.HandleDatagram(Bytes({0x0A, 0xFF}));
    ASSERT_TRUE(SetUdpPattern(4, "$7E"));
    // Routed to slot 4 by "$7E" and dumped whole: all 3000 bytes appear in the line, not only the
    // 2048 that fit in the slot.
    router.HandleDatagram(QByteArray(3000, '\x7E'));
    const QStringList lines = DebugLines().filter(QStringLiteral("[UDP]"));
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // The text ends in a space, and the log line's tail follows.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[UDP][0] 0A FF  [ThreadId:"))) << lines[0].toStdString();
    QString all;
    // "7E " 3000 times ends in a space; the expected text then adds one more space before
    // "[ThreadId:", as in the short line above.
    for (int i = 0; i < 3000; ++i)
        all += QStringLiteral("7E ");
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[UDP][4] ") + all + QStringLiteral(" [ThreadId:")));
}

// A flood with capture on: the dump of a second stops at its share (1 MiB of dump text, 348 lines
// of a 1000-byte datagram at 3009 bytes each), the slots still get every datagram, and when the
// second is over the debug log says what was left out.
TEST_F(UdpRoutingTest, CaptureWritesAtMostItsShareASecondAndSaysWhatItLeftOut)
{
    VirtualClockHost clock;
    // The timers run on the virtual clock, so the one-second capture window ends only when
    // clock.Advance passes it.
    VirtualTimerSource timers{clock};
    CreateSlots();
    FConfig->WriteBool(QStringLiteral("Plugins"), QStringLiteral("CaptureUDPPkts"), true);
    TUdpRouter router;
    QByteArray datagram(1000, '\x5A');
    QString dump;
    for (int i = 0; i < 1000; ++i)
        dump += QStringLiteral("5A ");
    for (int i = 0; i < 1000; ++i) {
        // Byte 0 carries the datagram's index mod 256, so the last datagram (999) leaves 231 in
        // slot 0, which is what static_cast<std::uint8_t>(999) gives.
        datagram[0] = static_cast<char>(i);
        router.HandleDatagram(datagram);
    }
    EXPECT_EQ(UdpSlot(0)->Data[0], static_cast<std::uint8_t>(999)) << "every datagram reaches its slot";
    QStringList lines = DebugLines().filter(QStringLiteral("[UDP]"));
    ASSERT_EQ(lines.size(), 348);
    EXPECT_TRUE(
        lines.back().contains(QStringLiteral("[UDP][0] 5B ") + dump.mid(3) + QStringLiteral(" [ThreadId:")))
        << "the 348th datagram, whole";

    // At 999 ms the second is not over yet, so no summary has been written.
    clock.Advance(999);
    EXPECT_EQ(DebugLines().filter(QStringLiteral("[UDP]")).size(), 348);
    clock.Advance(1);
    lines = DebugLines().filter(QStringLiteral("[UDP]"));
    ASSERT_EQ(lines.size(), 349);
    EXPECT_TRUE(
        lines.back().contains(QStringLiteral("[WARN] [UDP] Capture left out 652 of 1000 datagrams (652000 "
                                             "bytes) in one second: it writes at most 1048576 bytes a "
                                             "second")))
        << lines.back().toStdString();

    // The next second captures again, and a second without a datagram left out says nothing.
    router.HandleDatagram(QByteArray(2, '\x01'));
    // Two more seconds pass, but only the first of them has a dump line (350 = 349 + 1) and
    // neither adds a summary.
    clock.Advance(2000);
    lines = DebugLines().filter(QStringLiteral("[UDP]"));
    ASSERT_EQ(lines.size(), 350);
    EXPECT_TRUE(lines.back().contains(QStringLiteral("[UDP][0] 01 01  [ThreadId:")));
    // Handled counts every datagram, captured or not: 1000 + 1.
    EXPECT_EQ(router.Handled(), 1001u);
}

// More datagrams than a turn of the event loop takes: the rest are read in the next turns.
TEST_F(UdpRoutingTest, DatagramsBeyondATurnsShareAreReadInTheNextTurns)
{
    CreateSlots();
    TUdpRouter router;
    ASSERT_TRUE(router.Listen(0));
    QUdpSocket sender;
    // Twice the per-turn limit plus three needs at least three turns of the event loop to read
    // everything.
    const int count = TUdpRouter::MaxDatagramsPerTurn * 2 + 3;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(sender.writeDatagram(Bytes({i}), QHostAddress::LocalHost, router.LocalPort()), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return router.Handled() == static_cast<std::uint64_t>(count); }, 10000))
        << router.Handled();
    // The datagrams carry their index as their only byte, so after all of them slot 0 holds count
    // - 1, narrowed the same way Bytes narrows it.
    EXPECT_EQ(UdpSlot(0)->Data[0], static_cast<std::uint8_t>(count - 1));
}

TEST_F(UdpRoutingTest, AnInvalidPatternIsReportedOnceAndDropsNoDatagram)
{
    CreateSlots();
    TUdpRouter router;
    // "$G" is no number, so pattern 0 matches nothing, while pattern 1 still works.
    ASSERT_TRUE(SetUdpPattern(0, "$G ?"));
    ASSERT_TRUE(SetUdpPattern(1, "$01"));
    router.HandleDatagram(Bytes({0x01, 0x11}));
    router.HandleDatagram(Bytes({0x02, 0x22}));
    router.HandleDatagram(Bytes({0x03, 0x33}));
    // 01 11 matches pattern 1; 02 22 and 03 33 match nothing and go to slot 0, where the later one
    // wins.
    EXPECT_EQ(UdpSlot(1)->Data[1], 0x11);
    // Not matched by the broken pattern 0: the default slot (which happens to be 0 too) gets it.
    EXPECT_EQ(UdpSlot(0)->Data[1], 0x33);
    const QStringList warnings = AppLines().filter(QStringLiteral("invalid byte token"));
    // Three datagrams pass the broken pattern, yet the warning appears only once.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("[WARN]"))) << warnings[0].toStdString();
    EXPECT_TRUE(
        warnings[0].contains(QStringLiteral("UDP pattern 0 \"$G ?\" has the invalid byte token \"$G\"")))
        << warnings[0].toStdString();
}

TEST_F(UdpRoutingTest, DatagramForAMissingSlotIsDropped)
{
    TUdpRouter router;
    // No slots were created, and handling a datagram must not create one.
    ASSERT_EQ(UdpSlot(0), nullptr);
    router.HandleDatagram(Bytes({0x01}));
    EXPECT_EQ(UdpSlot(0), nullptr);
}

TEST_F(UdpRoutingTest, AnExistingSmallerBlockIsGrownNotOverrun)
{
    const QByteArray name = BlockName(QStringLiteral("$XQZUDP2"));
    // A block of only 100 bytes already exists under the slot name before the slot is created.
    const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100), 0);
    ::close(fd);

    ASSERT_TRUE(TTelemetry<TTmBytes>::CreateSharedData(QStringLiteral("$XQZUDP"), 2, 2048, true));
    ASSERT_TRUE(SetUdpPattern(2, "$5A"));
    TUdpRouter router;
    // 2048 bytes of 5A go to slot 2 through "$5A"; with the block still at 100 bytes this write
    // would reach past its end.
    router.HandleDatagram(QByteArray(2048, '\x5A'));

    const int again = ::shm_open(name.constData(), O_RDONLY, 0);
    ASSERT_GE(again, 0);
    struct stat info
    {
    };
    ASSERT_EQ(::fstat(again, &info), 0);
    // CreateSharedData grew the existing block to the requested 2048 bytes.
    EXPECT_EQ(info.st_size, 2048);
    ::close(again);
    EXPECT_EQ(ReadFromPython(QStringLiteral("$XQZUDP2"), 2048), QByteArray(2048, '\x5A'));
}

TEST_F(UdpRoutingTest, ABlockCutShortByAnotherProgramIsGrownBackAndNeverFaults)
{
    CreateSlots();
    ASSERT_TRUE(SetUdpPattern(3, "$33"));
    // Truncates a block from outside, the way another process could.
    const auto cut = [this](const QString &Name, off_t Size) {
        const int fd = ::shm_open(BlockName(Name).constData(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, Size), 0);
        ::close(fd);
    };
    // Reports a block's current size through fstat.
    const auto size = [this](const QString &Name) {
        struct stat info
        {
        };
        const int fd = ::shm_open(BlockName(Name).constData(), O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::fstat(fd, &info), 0);
        ::close(fd);
        return info.st_size;
    };
    TUdpRouter router;
    // Any process of the same user may do this; the next datagram used to end the program with
    // SIGBUS.
    for (const off_t to : {off_t{0}, off_t{100}}) {
        SCOPED_TRACE(to);
        cut(QStringLiteral("$XQZUDP0"), to);
        cut(QStringLiteral("$XQZUDP3"), to);
        // 3000 bytes of 42 match no pattern, so slot 0 receives its first 2048; 33 34 matches
        // "$33" and goes to slot 3.
        router.HandleDatagram(QByteArray(3000, '\x42'));
        router.HandleDatagram(Bytes({0x33, 0x34}));
        EXPECT_EQ(size(QStringLiteral("$XQZUDP0")), 2048);
        EXPECT_EQ(size(QStringLiteral("$XQZUDP3")), 2048);
        EXPECT_EQ(ReadFromPython(QStringLiteral("$XQZUDP0"), 2048), QByteArray(2048, '\x42'));
        // Bytes past 33 34 read as zeros in both rounds: the 100 bytes left by the cut to 100 hold
        // only 33 34 and zeros, and regrown bytes read as zero.
        EXPECT_EQ(ReadFromPython(QStringLiteral("$XQZUDP3"), 2048),
                  Bytes({0x33, 0x34}) + QByteArray(2046, '\0'));
    }
    // Told once per block.
    const QString told =
        QStringLiteral("[WARN] [main]Shared memory ") + FPrefix +
        QStringLiteral("$XQZUDP0 was cut to 0 bytes by another program; it is grown back to 2048");
    // The cut to 0 is reported once; the cut to 100 in the second round adds no further line for
    // slot 0.
    EXPECT_EQ(AppLines().filter(told).size(), 1);
    // Both slot 0 and slot 3 were cut twice, but there is one line per block, two in all.
    EXPECT_EQ(AppLines().filter(QStringLiteral("was cut to")).size(), 2);
}

TEST_F(UdpRoutingTest, ABlockIsReusedWithWhatItHolds)
{
    CreateSlots();
    // Writes directly through the slot's mapping before the block is opened again.
    UdpSlot(6)->Data[0] = 0x66;
    // A second start of the program opens the same block.
    ASSERT_TRUE(TTelemetry<TTmBytes>::CreateSharedData(QStringLiteral("$XQZUDP"), 6, 2048, true));
    // Opening an existing block keeps its contents instead of clearing them.
    EXPECT_EQ(UdpSlot(6)->Data[0], 0x66);
}

TEST_F(UdpRoutingTest, ABlockTooSmallForItsViewIsRefused)
{
    // 1024 bytes are refused for a slot view, and the slot stays unmapped.
    EXPECT_FALSE(TTelemetry<TTmBytes>::CreateSharedData(QStringLiteral("$XQZUDP"), 1, 1024, true));
    EXPECT_EQ(UdpSlot(1), nullptr);
    // An id past the slot table: the block is made but not mapped.
    EXPECT_TRUE(TTelemetry<TTmBytes>::CreateSharedData(QStringLiteral("$XQZUDP"), 12, 2048, true));
    ::shm_unlink(BlockName(QStringLiteral("$XQZUDP12")).constData());
}

TEST_F(UdpRoutingTest, TestBlockHoldsATelemetryReport)
{
    ASSERT_TRUE(CreateTestSharedMemory());
    ASSERT_NE(TestSharedReport(), nullptr);
    TestSharedReport()->RPM = 5000.0f;
    TestSharedReport()->Gear = 3;
    // RPM is the float at byte 24 of the report, Gear the byte at 16.
    const QByteArray seen = ReadFromPython(QStringLiteral("$XQZ0"), 1024);
    ASSERT_EQ(seen.size(), 1024);
    float rpm = 0;
    // memcpy reads the float from a byte offset without an unaligned or type-punned pointer
    // access.
    std::memcpy(&rpm, seen.constData() + 24, sizeof(rpm));
    EXPECT_EQ(rpm, 5000.0f);
    EXPECT_EQ(seen[16], 3);
}

TEST_F(UdpRoutingTest, StartWithPortZeroMakesNothing)
{
    QObject owner;
    // Only the low 16 bits count: 65536 is port 0.
    EXPECT_EQ(StartUdpRouting(0, &owner), nullptr);
    EXPECT_EQ(StartUdpRouting(65536, &owner), nullptr);
    // and no slots are created either.
    EXPECT_EQ(UdpSlot(0), nullptr);
}

TEST_F(UdpRoutingTest, AnUnbindablePortIsLoggedAndTheStartGoesOn)
{
    QUdpSocket holder;
    // DontShareAddress holds the port exclusively, so the router's bind on the same port fails.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    QObject owner;
    PostedLogRecorder posted;
    // Binding fails, yet StartUdpRouting still returns a router.
    TUdpRouter *router = StartUdpRouting(static_cast<int>(holder.localPort()), &owner);
    ASSERT_NE(router, nullptr);
    EXPECT_FALSE(router->IsListening());
    // The slots are there for plugins all the same.
    for (int id = 0; id < UdpSlotCount; ++id)
        EXPECT_NE(UdpSlot(id), nullptr) << id;
    const QString unable = QStringLiteral("Unable to listen on UDP port %1: ").arg(holder.localPort());
    const QStringList errors = AppLines().filter(QStringLiteral("[ERROR] [main]") + unable);
    // The bind error is in application.log exactly once.
    EXPECT_EQ(errors.size(), 1);
    // The log window shows it too: plugins that wait for datagrams get none, and the user sees why.
    ASSERT_EQ(posted.Lines.size(), 1u);
    EXPECT_TRUE(posted.Lines[0].Text.startsWith(unable)) << posted.Lines[0].Text.toStdString();
    EXPECT_GT(posted.Lines[0].Text.size(), unable.size()) << "the reason is missing";

    // Port wrapped into the low 16 bits: 65536 + port is the same port.
    TUdpRouter *wrapped = StartUdpRouting(65536 + static_cast<int>(holder.localPort()), &owner);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_FALSE(wrapped->IsListening());
}

TEST_F(UdpRoutingTest, SlotsThatCannotBeCreatedAreLogged)
{
    // A name the system refuses: a prefix with a slash inside the name.
    SetSharedMemoryPrefix(QStringLiteral("/no/such/folder/"));
    QObject owner;
    PostedLogRecorder posted;
    const auto postedUnable = [&posted] {
        return std::count_if(posted.Lines.begin(), posted.Lines.end(),
                             [](const PostedLogRecorder::TLine &Line) {
                                 return Line.Text == QStringLiteral("Unable to create test shared memory");
                             });
    };
    // 0x10000 + 1 reduces to port 1, which is not 0, so routing starts and tries to create the
    // slots.
    TUdpRouter *router = StartUdpRouting(0x10000 + 1, &owner);
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(UdpSlot(0), nullptr);
    // Ten creation failures are logged, and no slot is mapped.
    EXPECT_EQ(AppLines().filter(QStringLiteral("[ERROR] [main]Unable to create test shared memory")).size(),
              10);
    // Each one in the log window as well.
    EXPECT_EQ(postedUnable(), 10);
    // The test block fails under the same prefix and adds an eleventh line to both the log file
    // and the log window.
    EXPECT_FALSE(CreateTestSharedMemory());
    EXPECT_EQ(AppLines().filter(QStringLiteral("[ERROR] [main]Unable to create test shared memory")).size(),
              11);
    EXPECT_EQ(postedUnable(), 11);
}

} // namespace
