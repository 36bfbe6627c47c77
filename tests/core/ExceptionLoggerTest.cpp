// The exception logger: every raise is logged where it happens, caught or not.

#include "LogTestSupport.h"

#include "core/ExceptionLogger.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>

using namespace logtest;

namespace {

// A logger that keeps what the notifier writes, each line tagged with its level.
class TRecordingLogger final : public TFileLogger
{
public:
    // Info carries the memory line, the first line of each entry. Throwing here makes the notifier
    // raise while it is logging.
    void Info(const QString &Text) override
    {
        Add('I', Text);
        if (ThrowOnInfo)
            throw std::runtime_error("the logger itself failed");
    }
    // Error is tagged 'R' so that it stays apart from Except, which is tagged 'E'.
    void Warn(const QString &Text) override { Add('W', Text); }
    void Error(const QString &Text) override { Add('R', Text); }
    void Debug(const QString &Text) override { Add('D', Text); }
    void Except(const QString &Text) override { Add('E', Text); }

    // Returns a copy taken under the lock, so the caller can read it while another thread logs.
    std::vector<std::pair<char, QString>> Lines()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }

    bool ThrowOnInfo = false;

private:
    // Locked because the notifier may log from the thread that raised, which the worker-thread
    // test uses.
    void Add(char Level, const QString &Text)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLines.emplace_back(Level, Text);
    }

    std::mutex FLock;
    std::vector<std::pair<char, QString>> FLines;
};

// The memory figure must be a positive integer of megabytes with no leading zero.
const QRegularExpression MemoryLine(QStringLiteral("^Current Memory Usage: ([1-9]\\d*) MB$"));
// Captures 1 to 4 are module, procedure, unit and line. The address after "$" is 16 uppercase hex
// digits. The procedure capture is greedy because a demangled name may hold quotes and
// parentheses.
const QRegularExpression
    LocationLine(QStringLiteral("^Exception occured at \\$[0-9A-F]{16} \\(Module \"([^\"]*)\", Procedure "
                                "\"(.*)\", Unit \"([^\"]*)\", Line (\\d+)\\)$"));
const QRegularExpression CodeLine(QStringLiteral("^Code at \\$[0-9A-F]{16}$"));
// The same four captures as LocationLine, without the address part.
const QRegularExpression
    FrameLine(QStringLiteral("^Module \"([^\"]*)\", Procedure \"(.*)\", Unit \"([^\"]*)\", Line (\\d+)$"));

class TExceptionLoggerTest : public ::testing::Test
{
protected:
    // Every test starts with FLog as the notifier's target. TearDown also clears the filter, so
    // quiet rules set by one test do not reach the next.
    void SetUp() override { RegisterExceptionNotifier(&FLog); }
    void TearDown() override
    {
        UnregisterExceptionNotifier();
        SetExceptionLogFilter({});
    }

    // Checks the entry of one raise: memory line, optional class line, optional location line,
    // then the frame dump as "Code at" / "Module" pairs. Returns the frame lines.
    QStringList ExpectEntry(const std::vector<std::pair<char, QString>> &Lines, const QString &ClassLine,
                            bool WithLocation = true)
    {
        QStringList frames;
        std::size_t i = 0;
        // The shortest entry is four lines: memory, dump header, then one Code and Module pair.
        // The early return keeps the indexing below in range.
        EXPECT_GE(Lines.size(), 4u);
        if (Lines.size() < 4)
            return frames;
        EXPECT_EQ(Lines[i].first, 'I');
        EXPECT_TRUE(MemoryLine.match(Lines[i].second).hasMatch()) << Lines[i].second.toStdString();
        ++i;
        if (!ClassLine.isEmpty()) {
            EXPECT_EQ(Lines[i].first, 'E');
            EXPECT_EQ(Lines[i].second, ClassLine);
            ++i;
        }
        if (WithLocation) {
            EXPECT_EQ(Lines[i].first, 'E');
            EXPECT_TRUE(LocationLine.match(Lines[i].second).hasMatch()) << Lines[i].second.toStdString();
            ++i;
        }
        // Only the text of the header is checked, not its level.
        EXPECT_EQ(Lines[i].second, QStringLiteral("Exception frame-dump:"));
        ++i;
        EXPECT_GE(Lines.size() - i, 2u) << "at least one frame";
        // After the header the lines must come in Code and Module pairs.
        EXPECT_EQ((Lines.size() - i) % 2, 0u);
        for (; i + 1 < Lines.size(); i += 2) {
            EXPECT_EQ(Lines[i].first, 'E');
            EXPECT_TRUE(CodeLine.match(Lines[i].second).hasMatch()) << Lines[i].second.toStdString();
            EXPECT_TRUE(FrameLine.match(Lines[i + 1].second).hasMatch()) << Lines[i + 1].second.toStdString();
            frames << Lines[i + 1].second;
        }
        return frames;
    }

    TRecordingLogger FLog;
};

// True when any frame names this test file with a resolved source line greater than 0.
bool AnyFrameInThisFile(const QStringList &Frames)
{
    for (const QString &frame : Frames) {
        const auto m = FrameLine.match(frame);
        if (m.captured(3) == QStringLiteral("ExceptionLoggerTest.cpp") && m.captured(4).toInt() > 0)
            return true;
    }
    return false;
}

TEST_F(TExceptionLoggerTest, RaiseInsideTheStandardLibraryIsLoggedWithClassMessageAndFrames)
{
    struct TCase
    {
        const char *Name;
        std::function<void()> Raise;
        QString ClassLine;
    };
    // The class lines hold libstdc++'s own what() texts; vector::at is called with index 3 on an
    // empty vector.
    const TCase cases[] = {
        {"vector::at",
         [] {
             std::vector<int> empty;
             (void)empty.at(3);
         },
         QStringLiteral("Exception std::out_of_range: vector::_M_range_check: __n (which is 3) >= "
                        "this->size() (which is 0)")},
        {"stoi", [] { (void)std::stoi("x"); }, QStringLiteral("Exception std::invalid_argument: stoi")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingLogger log;
        // A fresh logger per case, registered in place of FLog, so each case's entry is read on
        // its own.
        RegisterExceptionNotifier(&log);
        bool caught = false;
        try {
            // std::out_of_range and std::invalid_argument both derive from std::logic_error. The
            // entry is still expected although the raise is caught, because logging happens where
            // the raise occurs.
            c.Raise();
        } catch (const std::logic_error &) {
            caught = true;
        }
        EXPECT_TRUE(caught);
        const auto lines = log.Lines();
        const QStringList frames = ExpectEntry(lines, c.ClassLine);
        // Raised in the C++ runtime library...
        ASSERT_GE(lines.size(), 3u);
        // lines[2] is the location line, after the memory line and the class line.
        EXPECT_TRUE(LocationLine.match(lines[2].second).captured(1).startsWith(QStringLiteral("libstdc++")))
            << lines[2].second.toStdString();
        // ...on behalf of this test, whose frame the dump shows with its source line.
        EXPECT_TRUE(AnyFrameInThisFile(frames)) << frames.join('\n').toStdString();
    }
}

// Kept out of line so that it has its own frame; Line receives the source line of the throw below
// it.
[[gnu::noinline]] void RaiseHere(int &Line)
{
    Line = __LINE__ + 1;
    throw std::runtime_error("raised here");
}

TEST_F(TExceptionLoggerTest, LocationNamesTheRaisingProcedureUnitAndLine)
{
    int line = 0;
    EXPECT_THROW(RaiseHere(line), std::runtime_error);
    const auto lines = FLog.Lines();
    ExpectEntry(lines, QStringLiteral("Exception std::runtime_error: raised here"));
    ASSERT_GE(lines.size(), 3u);
    const auto where = LocationLine.match(lines[2].second);
    ASSERT_TRUE(where.hasMatch()) << lines[2].second.toStdString();
    // The module is the test executable itself.
    EXPECT_EQ(where.captured(1), QStringLiteral("xqz_tests_core"));
    EXPECT_TRUE(where.captured(2).contains(QStringLiteral("RaiseHere"))) << where.captured(2).toStdString();
    EXPECT_EQ(where.captured(3), QStringLiteral("ExceptionLoggerTest.cpp"));
    EXPECT_EQ(where.captured(4).toInt(), line);
    // The dump starts at the raising procedure, not inside the logger.
    ASSERT_GE(lines.size(), 6u);
    // Index 5 is the first Module line: memory, class, location, header, Code, then Module.
    EXPECT_TRUE(FrameLine.match(lines[5].second).captured(2).contains(QStringLiteral("RaiseHere")))
        << lines[5].second.toStdString();
}

struct TNotAnException
{
    int Code = 7;
};

// An int, a plain struct and a pointer to an exception each give an entry without a class line;
// the location line is still expected.
TEST_F(TExceptionLoggerTest, ObjectThatIsNoExceptionGetsNoClassLine)
{
    try {
        throw 42;
    } catch (int) {
    }
    ExpectEntry(FLog.Lines(), QString());

    TRecordingLogger second;
    RegisterExceptionNotifier(&second);
    try {
        throw TNotAnException{};
    } catch (const TNotAnException &) {
    }
    ExpectEntry(second.Lines(), QString());

    TRecordingLogger third;
    RegisterExceptionNotifier(&third);
    std::runtime_error error("only a pointer");
    try {
        throw &error;
    } catch (std::runtime_error *) {
    }
    ExpectEntry(third.Lines(), QString());
}

TEST_F(TExceptionLoggerTest, DerivedClassIsNamedAsRaised)
{
    try {
        // std::system_error derives from std::runtime_error. The class line must name the type as
        // it was thrown, and the message is its full what().
        throw std::system_error(std::make_error_code(std::errc::timed_out), "read");
    } catch (const std::exception &) {
    }
    const auto lines = FLog.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].second,
              QStringLiteral("Exception std::system_error: read: ") +
                  QString::fromStdString(std::make_error_code(std::errc::timed_out).message()));
}

// Kept out of line so that the location names it; the filter below uses its demangled name.
[[gnu::noinline]] void RaiseQuietly()
{
    throw std::runtime_error("quiet place");
}

TEST_F(TExceptionLoggerTest, FilterDropsClassOrLocationLineOnly)
{
    // Each quiet rule removes only its own line. A quiet class or message drops the class line,
    // and a quiet procedure drops the location line; the memory line and the frames stay.
    TExceptionLogFilter filter;
    filter.QuietClasses << QStringLiteral("std::length_error");
    filter.QuietMessages << QStringLiteral("HTTP/1.1 302 Found");
    filter.QuietProcedures << QStringLiteral("(anonymous namespace)::RaiseQuietly()");
    SetExceptionLogFilter(filter);

    struct TCase
    {
        const char *Name;
        std::function<void()> Raise;
        QString ClassLine;
        bool WithLocation;
    };
    const TCase cases[] = {
        {"quiet class", [] { throw std::length_error("too long"); }, QString(), true},
        {"quiet message", [] { throw std::runtime_error("HTTP/1.1 302 Found"); }, QString(), true},
        {"message only nearly quiet", [] { throw std::runtime_error("HTTP/1.1 302 Found "); },
         QStringLiteral("Exception std::runtime_error: HTTP/1.1 302 Found "), true},
        {"quiet procedure", [] { RaiseQuietly(); },
         QStringLiteral("Exception std::runtime_error: quiet place"), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingLogger log;
        RegisterExceptionNotifier(&log);
        EXPECT_ANY_THROW(c.Raise());
        ExpectEntry(log.Lines(), c.ClassLine, c.WithLocation);
    }
}

TEST_F(TExceptionLoggerTest, RaiseInsideTheNotifierIsNotLoggedAgain)
{
    // The logger raises while the notifier writes the first line of an entry: without the re-entry
    // guard that raise would be logged, raising again, until the stack ran out.
    FLog.ThrowOnInfo = true;
    std::string caught;
    try {
        throw std::invalid_argument("outer");
    } catch (const std::invalid_argument &error) {
        caught = error.what();
    }
    EXPECT_EQ(caught, "outer") << "the raise itself goes on unchanged";
    const auto lines = FLog.Lines();
    // Only the memory line is kept, because Add runs before the throw; the rest of that entry is
    // lost.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(MemoryLine.match(lines[0].second).hasMatch());

    // The guard is released afterwards: the next raise is logged again.
    FLog.ThrowOnInfo = false;
    EXPECT_THROW(throw std::domain_error("next"), std::domain_error);
    const auto after = FLog.Lines();
    ASSERT_GE(after.size(), 3u);
    // Index 0 is the old memory line and index 1 the new one, so the class line of the next raise
    // is at 2.
    EXPECT_EQ(after[2].second, QStringLiteral("Exception std::domain_error: next"));
}

TEST_F(TExceptionLoggerTest, NothingIsLoggedWhileUnregistered)
{
    // TearDown unregisters again, so unregistering twice must be accepted.
    UnregisterExceptionNotifier();
    EXPECT_FALSE(ExceptionNotifierRegistered());
    EXPECT_THROW((void)std::stoi("x"), std::invalid_argument);
    EXPECT_TRUE(FLog.Lines().empty());
}

TEST_F(TExceptionLoggerTest, RaiseOnAnotherThreadIsLogged)
{
    // The notifier registered on the main thread also logs raises made on this worker thread.
    std::thread worker([] {
        try {
            throw std::runtime_error("on a worker");
        } catch (const std::exception &) {
        }
    });
    worker.join();
    ExpectEntry(FLog.Lines(), QStringLiteral("Exception std::runtime_error: on a worker"));
}

// ----------------------------------------------------------------------------------------------

class TExceptionLogFileTest : public TLogFilesTest
{
protected:
    // Unregisters the notifier before the base teardown runs.
    void TearDown() override
    {
        UnregisterExceptionNotifier();
        TLogFilesTest::TearDown();
    }
};

TEST_F(TExceptionLogFileTest, EntryGoesToTheApplicationLog)
{
    // With no argument the entry goes to the application log file.
    RegisterExceptionNotifier();
    EXPECT_THROW((void)std::stoi("x"), std::invalid_argument);
    // Flushes first, so the file holds the entry before it is read.
    FlushLogs();
    const QStringList lines = AppLines();
    const int memory =
        IndexOfMatch(lines, QStringLiteral("^") + QRegularExpression::escape(Stamp) +
                                QStringLiteral("\\[INFO\\] Current Memory Usage: [1-9]\\d* MB "));
    ASSERT_GE(memory, 0) << lines.join('\n').toStdString();
    // The memory line must be followed by the class, location, header, Code and Module lines.
    ASSERT_GT(lines.size(), memory + 5);
    EXPECT_EQ(lines[memory + 1],
              Stamp + QStringLiteral("[EXCEPT] Exception std::invalid_argument: stoi") + Ids());
    EXPECT_TRUE(lines[memory + 2].startsWith(Stamp + QStringLiteral("[EXCEPT] Exception occured at $")));
    EXPECT_EQ(lines[memory + 3], Stamp + QStringLiteral("[EXCEPT] Exception frame-dump:") + Ids());
    EXPECT_TRUE(lines[memory + 4].startsWith(Stamp + QStringLiteral("[EXCEPT] Code at $")));
    EXPECT_TRUE(lines[memory + 5].startsWith(Stamp + QStringLiteral("[EXCEPT] Module \"")));
}

// ----------------------------------------------------------------------------------------------
// A fatal signal: the test runs itself in a child process that crashes, then reads its log.

const char *const CrashDirVar = "XQZ_TEST_CRASH_DIR";
const char *const CrashSignalVar = "XQZ_TEST_CRASH_SIGNAL";

// Turns off core dumps, then dies of the given signal. SIGSEGV comes from a store into a read-only
// page, SIGABRT from std::abort, and any other signal from raise.
[[noreturn]] void CrashWith(int Signal)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (Signal == SIGSEGV) {
        // A real fault: a store into a read-only page.
        void *page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int *>(page) = 1;
    } else if (Signal == SIGABRT) {
        std::abort();
    }
    ::raise(Signal);
    // Exit code 3 would show a signal that failed to kill the process.
    std::_Exit(3); // not reached
}

TEST(TFatalSignalTest, CrashIsLoggedAndTheProcessDiesOfItsSignal)
{
    // The environment variable marks the child process started below. It logs a marker line, then
    // crashes.
    if (qEnvironmentVariableIsSet(CrashDirVar)) {
        // The child.
        SetAppFolder(qEnvironmentVariable(CrashDirVar));
        ASSERT_TRUE(OpenLogFiles());
        RegisterExceptionNotifier();
        // A marker, so the parent can find where the crash entry starts.
        AppLogger().Info(QStringLiteral("before the crash"));
        FlushLogs();
        CrashWith(qEnvironmentVariableIntValue(CrashSignalVar));
    }

    struct TCase
    {
        int Signal;
        const char *ClassLine;
    };
    const TCase cases[] = {
        {SIGSEGV, "Exception SIGSEGV: Segmentation fault at address $"},
        {SIGABRT, "Exception SIGABRT: Aborted (OS Exception)"},
        {SIGFPE, "Exception SIGFPE: Floating-point exception (OS Exception)"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.ClassLine);
        // Each case gets its own folder, which the child uses as its application folder.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(CrashDirVar), dir.path());
        env.insert(QLatin1String(CrashSignalVar), QString::number(c.Signal));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The test reruns its own executable, filtered to this one test.
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=TFatalSignalTest.CrashIsLoggedAndTheProcessDiesOfItsSignal")});
        ASSERT_TRUE(child.waitForStarted());
        const qint64 pid = child.processId();
        ASSERT_TRUE(child.waitForFinished(100000));
        // The child must die of its signal; its exit code is expected to equal the signal number.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(child.exitCode(), c.Signal);

        const QStringList lines = ReadLines(dir.path() + QStringLiteral("/logs/application.log"));
        const int before = IndexOfMatch(lines, QStringLiteral("before the crash"));
        ASSERT_GE(before, 0) << lines.join('\n').toStdString();
        const QStringList crash = lines.mid(before + 1);
        ASSERT_GE(crash.size(), 6) << lines.join('\n').toStdString();
        // The timestamp carries milliseconds. The PID must be the child's, so every line was
        // written by the crashing process.
        const QRegularExpression format(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[(INFO|EXCEPT)\\] "
                           "(.*) \\[ThreadId: \\d+\\] \\[PID: %1\\]$")
                .arg(pid));
        QStringList texts;
        for (const QString &line : crash) {
            const auto m = format.match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            texts << m.captured(2);
        }
        EXPECT_TRUE(crash[0].contains(QStringLiteral("[INFO] ")));
        EXPECT_TRUE(MemoryLine.match(texts[0]).hasMatch()) << texts[0].toStdString();
        // The SIGSEGV class line has the fault address after "$"; every class line ends with " (OS
        // Exception)".
        EXPECT_TRUE(texts[1].startsWith(QLatin1String(c.ClassLine))) << texts[1].toStdString();
        EXPECT_TRUE(texts[1].endsWith(QStringLiteral(" (OS Exception)")));
        const auto where = LocationLine.match(texts[2]);
        EXPECT_TRUE(where.hasMatch()) << texts[2].toStdString();
        // Only the SIGSEGV fault happens in the test's own code; the other two signals are sent
        // from library calls.
        if (c.Signal == SIGSEGV) {
            EXPECT_EQ(where.captured(1), QStringLiteral("xqz_tests_core"))
                << "the faulting code is the test's";
            EXPECT_FALSE(where.captured(2).isEmpty()) << "a name or an offset in the module";
        }
        EXPECT_EQ(texts[3], QStringLiteral("Exception frame-dump:"));
        EXPECT_TRUE(CodeLine.match(texts[4]).hasMatch()) << texts[4].toStdString();
        EXPECT_TRUE(FrameLine.match(texts[5]).hasMatch()) << texts[5].toStdString();
    }
}

} // namespace
