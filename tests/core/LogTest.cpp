// The front logging routine, the two file loggers, their line format, header and rotation.

#include "LogTestSupport.h"

#include "core/BrixFileLoggerProvider.h"
#include "core/LogEventBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <thread>
#include <vector>

using namespace logtest;

namespace {

// The line of 70 dashes that opens and closes every header; tests find a header's end, or count
// headers in a file, by looking for this exact line.
const QString Dashes = QString(70, QLatin1Char('-'));

// Collects the events posted on the bus, delivered the way the log window receives them.
class TPostedEvents
{
public:
    // The connection is queued and bound to FContext, so a lambda posted from any thread runs only
    // when this thread's event loop is pumped, and it is dropped with the collector.
    TPostedEvents()
    {
        QObject::connect(
            &TLogEventBus::Global(), &TLogEventBus::EventPosted, &FContext,
            [this](const ILogEventPtr &Event) { FEvents.push_back(Event); }, Qt::QueuedConnection);
    }

    // processEvents delivers the queued posts before the vector is returned. The reference is to
    // the live vector, so a later Take adds to what an earlier one returned.
    const std::vector<ILogEventPtr> &Take()
    {
        QCoreApplication::processEvents();
        return FEvents;
    }

private:
    // Context object for the connection: destroying it with the collector breaks the connection,
    // so no queued lambda can reach a freed this.
    QObject FContext;
    std::vector<ILogEventPtr> FEvents;
};

using TLogFrontTest = TLogFilesTest;

// One row of the level table: the level given to LogMessage, whether it is posted to the window,
// and the file line's expected prefix.
struct TLevelCase
{
    TEventType Level;
    bool Post;
    const char *FilePrefix; // level and prefix of the file line; nullptr: no file line
};

// Each case's text carries its index, so lines and events can be matched back to their row. Events
// are expected in table order, one for each row whose Post is true, and nextEvent walks them.
TEST_F(TLogFrontTest, EachLevelReachesTheFileAndTheWindowAsItsTableSays)
{
    // A row with Post true expects an event even when no file line is written, as for etHeader or
    // etCritical. etCustom1 is filed as INFO with a plugin prefix.
    const TLevelCase cases[] = {
        {etInfo, true, "[INFO] [main]"},
        {etInfo, false, "[INFO] [main]"},
        {etWarning, true, "[WARN] [main]"},
        {etError, false, "[ERROR] [main]"},
        {etDebug, true, "[DEBUG] [main]"},
        {etCustom1, false, "[INFO] [plugin]"},
        {etCustom1, true, "[INFO] [plugin]"},
        {etHeader, true, nullptr},
        {etSuccess, true, nullptr},
        {etSuccess, false, nullptr},
        {etCritical, true, nullptr},
        {etException, true, nullptr},
        {etException, false, nullptr},
        {etTrace, true, nullptr},
        {etDone, false, nullptr},
        {etCustom2, true, nullptr},
    };
    TPostedEvents posted;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        LogMessage(cases[i].Level, QStringLiteral("Checking for updates %1").arg(i), cases[i].Post);
    // All checks below read the files back from disk, and they do so only after this flush.
    FlushLogs();

    const std::vector<ILogEventPtr> &events = posted.Take();
    const QStringList lines = AppLines();
    std::size_t nextEvent = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        const QString text = QStringLiteral("Checking for updates %1").arg(i);
        if (cases[i].Post) {
            // Stops the row before indexing past the end when fewer events arrived than the rows
            // with Post true.
            ASSERT_LT(nextEvent, events.size());
            const ILogEventPtr &event = events[nextEvent++];
            // The posted text gains a CR LF. LogMessage offers no colour or continuation, so every
            // event it posts carries this one colour and is not continuous.
            EXPECT_EQ(event->GetText(), text + QStringLiteral("\r\n"));
            EXPECT_EQ(event->GetColor(), 0x00C0C0C0u);
            EXPECT_FALSE(event->GetContinuous());
        }
        // The word boundary keeps case 1's text from also matching the lines of cases 10 to 15,
        // which begin with the same characters.
        const QStringList matching =
            lines.filter(QRegularExpression(QRegularExpression::escape(text) + "\\b"));
        if (cases[i].FilePrefix) {
            ASSERT_EQ(matching.size(), 1);
            // No virtual time is set, so the stamp is the fixture's start. The prefix runs
            // straight into the text with no space, and the thread and process ids follow.
            EXPECT_EQ(matching[0], Stamp + QLatin1String(cases[i].FilePrefix) + text + Ids());
        } else {
            EXPECT_TRUE(matching.isEmpty()) << matching.join('\n').toStdString();
        }
    }
    // Catches any event posted for a row whose Post is false, which the loop above never looks at.
    EXPECT_EQ(nextEvent, events.size()) << "an event was posted without Post";
}

TEST_F(TLogFrontTest, PostedEventCarriesColourAndContinuation)
{
    TPostedEvents posted;
    // The same call both posts to the window and writes an ERROR line with the main prefix, as the
    // check after the flush shows.
    LogEventMessage(etError, QStringLiteral("Device lost"), 0x000000FF, true, true);
    const std::vector<ILogEventPtr> &events = posted.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->GetText(), QStringLiteral("Device lost\r\n"));
    EXPECT_EQ(events[0]->GetColor(), 0x000000FFu);
    EXPECT_TRUE(events[0]->GetContinuous());
    FlushLogs();
    EXPECT_TRUE(AppLines().contains(Stamp + QStringLiteral("[ERROR] [main]Device lost") + Ids()));
}

// The Closing flag silences only the front routines, both for the window and for the file.
// TearDown sets the flag back to false so later tests are not affected.
TEST_F(TLogFrontTest, NothingIsPostedOrWrittenWhileClosing)
{
    TPostedEvents posted;
    Closing.store(true);
    LogMessage(etInfo, QStringLiteral("front while closing"), true);
    LogEventMessage(etError, QStringLiteral("event while closing"), clSilver, false, true);
    // Direct logger calls do not look at the flag...
    AppLogger().Info(QStringLiteral("direct while closing"));
    DebugLogger().Debug(QStringLiteral("dump while closing"));
    FlushLogs();
    EXPECT_TRUE(posted.Take().empty());
    const QString all = AppLines().join('\n');
    EXPECT_FALSE(all.contains(QStringLiteral("front while closing")));
    EXPECT_FALSE(all.contains(QStringLiteral("event while closing")));
    EXPECT_TRUE(all.contains(QStringLiteral("[INFO] direct while closing")));
    EXPECT_TRUE(DebugLines().join('\n').contains(QStringLiteral("[DEBUG] dump while closing")));

    // ...but reach no file once the providers are switched off.
    SetLogFilesEnabled(false);
    AppLogger().Info(QStringLiteral("direct after disable"));
    DebugLogger().Debug(QStringLiteral("dump after disable"));
    // Logging is switched back on before the flush, so the missing lines show that nothing given
    // while it was off was kept for later.
    SetLogFilesEnabled(true);
    FlushLogs();
    EXPECT_FALSE(AppLines().join('\n').contains(QStringLiteral("after disable")));
    EXPECT_FALSE(DebugLines().join('\n').contains(QStringLiteral("after disable")));
}

// After CloseLogFiles, lines from both the loggers and the front routine are lost, and reopening
// does not bring them back.
TEST_F(TLogFrontTest, LinesBeforeTheFilesAreOpenGoNowhere)
{
    CloseLogFiles();
    AppLogger().Info(QStringLiteral("too early"));
    LogMessage(etInfo, QStringLiteral("too early as well"));
    ASSERT_TRUE(OpenLogFiles());
    AppLogger().Info(QStringLiteral("in time"));
    FlushLogs();
    const QString all = AppLines().join('\n');
    // "too early" is a substring of "too early as well", so this one check covers both lost lines.
    EXPECT_FALSE(all.contains(QStringLiteral("too early")));
    EXPECT_TRUE(all.contains(QStringLiteral("in time")));
}

// At start the settings are read, and warn, before the main window opens the logs: those lines
// wait and reach the files when they first open, with the time they were given, after the header.
// Lines past the limit are counted in one line of their own.
TEST_F(TLogFrontTest, LinesGivenBeforeTheLogsFirstOpenAreWrittenWhenTheyOpen)
{
    CloseLogFiles();
    // Holding is set up only after the close, so the lines below are kept to be written at the
    // next opening.
    HoldEarlyLogLines();
    SetVirtualTime(LocalTime(2024, 3, 5, 9, 0, 1, 5));
    LogMessage(etWarning, QStringLiteral("Base/WheelMaxAngle 5 is outside 90..3600"));
    DebugLogger().Debug(QStringLiteral("[IN][FWVER] early"));
    SetVirtualTime(LocalTime(2024, 3, 5, 9, 0, 2));
    for (std::size_t i = 1; i < EarlyLogLineLimit + 3; ++i)
        AppLogger().Info(QStringLiteral("line %1").arg(i));
    SetVirtualTime(LocalTime(2024, 3, 5, 10, 0, 0));
    ASSERT_TRUE(OpenLogFiles());
    AppLogger().Info(QStringLiteral("after opening"));
    FlushLogs();

    const QStringList app = AppLines();
    // The warning was the first held line, so it must come straight after the header's closing
    // dashes.
    const int warning = IndexOfMatch(app, QStringLiteral("WheelMaxAngle"));
    ASSERT_GE(warning, 0);
    // After the header (its closing line of dashes is the one before the first log line).
    EXPECT_EQ(app[warning - 1], Dashes);
    EXPECT_EQ(app[warning],
              QStringLiteral("2024-03-05 09:00:01.005 [WARN] [main]Base/WheelMaxAngle 5 is outside "
                             "90..3600") +
                  Ids());
    EXPECT_EQ(app[warning + 1], QStringLiteral("2024-03-05 09:00:02.000 [INFO] line 1") + Ids());
    // The limit counts both logs' lines: 998 of ours are kept, 4 are not.
    EXPECT_EQ(IndexOfMatch(app, QStringLiteral("\\] line 999 ")), -1);
    EXPECT_GE(IndexOfMatch(app, QStringLiteral("\\] line 998 ")), 0);
    EXPECT_GE(
        IndexOfMatch(app, QStringLiteral("\\[WARN\\] \\[main\\]4 more lines given before the log opened "
                                         "were not kept")),
        0);
    // Held lines are written before any line given after the opening.
    EXPECT_LT(IndexOfMatch(app, QStringLiteral("line 998")),
              IndexOfMatch(app, QStringLiteral("after opening")));
    // The held debug line reaches the debug log with the stamp it was given.
    EXPECT_GE(
        IndexOfMatch(DebugLines(), QStringLiteral("09:00:01.005 \\[DEBUG\\] \\[IN\\]\\[FWVER\\] early")), 0);

    // Only the first opening: lines between a close and the next opening still go nowhere.
    CloseLogFiles();
    // Holding ends at the first opening, so this line given while closed is lost like any other.
    AppLogger().Info(QStringLiteral("between two openings"));
    ASSERT_TRUE(OpenLogFiles());
    FlushLogs();
    EXPECT_EQ(IndexOfMatch(AppLines(), QStringLiteral("between two openings")), -1);
}

using TLogLineTest = TLogFilesTest;

// Direct logger calls write the stamp, the level in brackets, the text and the ids, with no
// prefix. One table of member pointers drives both loggers.
TEST_F(TLogLineTest, DirectCallsWriteStampLevelTextAndIds)
{
    SetVirtualTime(LocalTime(2024, 3, 5, 7, 8, 9, 12));
    struct TCase
    {
        // Pointer to one of TFileLogger's level methods, each taking the text.
        void (TFileLogger::*Call)(const QString &);
        const char *Level;
    };
    const TCase cases[] = {{&TFileLogger::Info, "INFO"},
                           {&TFileLogger::Warn, "WARN"},
                           {&TFileLogger::Error, "ERROR"},
                           {&TFileLogger::Debug, "DEBUG"},
                           {&TFileLogger::Except, "EXCEPT"}};
    for (const TCase &c : cases) {
        (AppLogger().*c.Call)(QStringLiteral("app %1").arg(c.Level));
        (DebugLogger().*c.Call)(QStringLiteral("dbg %1").arg(c.Level));
    }
    FlushLogs();
    const QStringList app = AppLines();
    const QStringList debug = DebugLines();
    for (const TCase &c : cases) {
        const QString level = QLatin1String(c.Level);
        // arg fills both %1 placeholders with the same level, e.g. "[WARN] app WARN".
        EXPECT_TRUE(app.contains(QStringLiteral("2024-03-05 07:08:09.012 [%1] app %1").arg(level) + Ids()))
            << c.Level;
        EXPECT_TRUE(debug.contains(QStringLiteral("2024-03-05 07:08:09.012 [%1] dbg %1").arg(level) + Ids()))
            << c.Level;
    }
    // Direct lines carry no prefix.
    EXPECT_FALSE(app.join('\n').contains(QStringLiteral("[main]")));
}

TEST_F(TLogLineTest, ThreadIdIsThatOfTheLoggingThread)
{
    long long workerId = 0;
    // workerId is read only after join, which makes the worker's write visible to this thread.
    std::thread worker([&] {
        workerId = ThisThreadId();
        LogMessage(etWarning, QStringLiteral("from the worker"));
    });
    worker.join();
    FlushLogs();
    // Checked first so that a match on the ids really shows the worker's own thread id.
    ASSERT_NE(workerId, ThisThreadId());
    EXPECT_TRUE(AppLines().contains(Stamp + QStringLiteral("[WARN] [main]from the worker") + Ids(workerId)));
}

// The raw file is read because AppLines splits on '\n' and would cut this line at its embedded CR
// LF. Reading it as UTF-8 keeps the degree sign intact.
TEST_F(TLogLineTest, TextKeepsItsCharactersAndLineBreaks)
{
    LogMessage(etInfo, QStringLiteral("Starting up XQZ UI\r\nVersion:1.2 \u00b0C"));
    FlushLogs();
    QFile file(LogPath(QStringLiteral("application.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(all.contains(Stamp +
                             QStringLiteral("[INFO] [main]Starting up XQZ UI\r\nVersion:1.2 \u00b0C") +
                             Ids() + QStringLiteral("\n")));
}

// ----------------------------------------------------------------------------------------------

using TLogHeaderTest = TLogFilesTest;

// Checks the header's order: dashes, Application, PID, Build (only if WithBuild), Path, CPU cores,
// OS version, Host, Started, an optional Debug mode line, then dashes. That makes 9 or 10 lines at
// least, as the size guard requires.
void ExpectHeader(const QStringList &Lines, bool WithBuild)
{
    ASSERT_GE(Lines.size(), WithBuild ? 10 : 9);
    int i = 0;
    EXPECT_EQ(Lines[i++], Dashes);
    // The failure message prints Lines[i - 1] because i was already moved past the line under
    // test.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Application : xqz-config-tests \\d+\\.\\d+\\.\\d+\\.\\d+$"))
            .match(Lines[i++])
            .hasMatch())
        << Lines[i - 1].toStdString();
    EXPECT_EQ(Lines[i++], QStringLiteral("PID         : %1").arg(::getpid()));
    if (WithBuild) {
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Build       : \\d+\\.\\d+\\.\\d+\\.\\d+@[0-9a-f]{7}$"))
                .match(Lines[i++])
                .hasMatch())
            << Lines[i - 1].toStdString();
    }
    EXPECT_EQ(Lines[i++], QStringLiteral("Path        : ") + QCoreApplication::applicationDirPath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CPU cores   : [1-9]\\d*$")).match(Lines[i++]).hasMatch());
    EXPECT_TRUE(Lines[i++].startsWith(QStringLiteral("OS version  : ")));
    EXPECT_TRUE(Lines[i++].startsWith(QStringLiteral("Host        : ")));
    // Started shows the virtual clock at the fixture's start, in whole seconds.
    EXPECT_EQ(Lines[i++], QStringLiteral("Started     : 2024-03-05 10:00:00"));
    if (Lines[i] == QStringLiteral("Debug mode  : On"))
        ++i; // only under a debugger
    EXPECT_EQ(Lines[i++], Dashes);
    // No other line of the header may claim the build.
    EXPECT_EQ(Lines.mid(0, i).filter(QStringLiteral("Build")).size(), WithBuild ? 1 : 0);
}

TEST_F(TLogHeaderTest, ApplicationLogHeaderHasNoBuildLine)
{
    const QStringList lines = AppLines();
    ExpectHeader(lines, false);
}

TEST_F(TLogHeaderTest, DebugLogHeaderNamesVersionAndBuild)
{
    const QStringList lines = DebugLines();
    ExpectHeader(lines, true);
}

// Reopening appends to the same file rather than replacing it: each opening adds a header, so two
// openings give four dashes lines, and two of them lie between the two runs' lines.
TEST_F(TLogHeaderTest, EveryOpeningStartsWithAHeader)
{
    AppLogger().Info(QStringLiteral("first run"));
    CloseLogFiles();
    ASSERT_TRUE(OpenLogFiles());
    AppLogger().Info(QStringLiteral("second run"));
    FlushLogs();
    const QStringList lines = AppLines();
    ASSERT_EQ(lines.filter(QStringLiteral("run")).size(), 2) << "the first run's line must be kept";
    EXPECT_EQ(lines.count(Dashes), 4);
    const int first = IndexOfMatch(lines, QStringLiteral("first run"));
    const int second = IndexOfMatch(lines, QStringLiteral("second run"));
    ASSERT_LT(first, second);
    EXPECT_EQ(lines.mid(first, second - first).count(Dashes), 2);
}

// ----------------------------------------------------------------------------------------------

class TLogRotationTest : public TLogFilesTest
{
protected:
    // Path of the Index-th rotated copy of the application log.
    QString Rotated(int Index) const { return LogPath(QStringLiteral("application.%1.log").arg(Index)); }
    // The lines of a file that are not part of a header.
    QStringList Body(const QString &Path) const
    {
        // Only log lines start with a date, so the dashes and the labelled header lines, including
        // Started, are left out.
        return ReadLines(Path).filter(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d ")));
    }
};

TEST_F(TLogRotationTest, SizeLimitRotatesAndKeepsTenCopiesEachWithHeader)
{
    // With a limit smaller than any line every line after the first in a file starts a new file.
    GlobalLogProvider().SetMaxFileSize(1);
    for (int i = 1; i <= 13; ++i)
        AppLogger().Info(QStringLiteral("Line %1").arg(i));
    FlushLogs();

    const QStringList current = Body(LogPath(QStringLiteral("application.log")));
    ASSERT_EQ(current.size(), 1);
    EXPECT_TRUE(current[0].contains(QStringLiteral("[INFO] Line 13 ")));
    for (int copy = 1; copy <= 10; ++copy) {
        SCOPED_TRACE(copy);
        const QStringList lines = ReadLines(Rotated(copy));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), Dashes) << "every file starts with its header";
        const QStringList body = Body(Rotated(copy));
        ASSERT_EQ(body.size(), 1);
        EXPECT_TRUE(body[0].contains(QStringLiteral("[INFO] Line %1 ").arg(13 - copy)));
    }
    EXPECT_FALSE(QFile::exists(Rotated(11)));
    // An empty name gives the logs folder itself: the two current logs plus ten copies.
    EXPECT_EQ(QDir(LogPath(QString())).entryList(QDir::Files).size(), 12)
        << "application, debug and ten copies";
    // The debug log has its own limit and was not touched.
    EXPECT_FALSE(QFile::exists(LogPath(QStringLiteral("debug.1.log"))));
}

TEST_F(TLogRotationTest, SizeLimitCountsTheWholeFile)
{
    // Taken before any line is written, so this is the size of the header alone.
    const qint64 header = QFile(LogPath(QStringLiteral("application.log"))).size();
    const QString text(60, QLatin1Char('x'));
    // QString::size counts UTF-16 units, which matches the written bytes here only because every
    // character is ASCII.
    const qint64 line =
        QString(Stamp + QStringLiteral("[INFO] ") + text + Ids() + QStringLiteral("\n")).size();
    // Room for the header and exactly two lines.
    GlobalLogProvider().SetMaxFileSize(header + 2 * line);
    AppLogger().Info(text);
    AppLogger().Info(text);
    AppLogger().Info(text);
    FlushLogs();
    EXPECT_EQ(Body(Rotated(1)).size(), 2);
    // Two lines fill the limit exactly, so the third goes to a new file instead of pushing this
    // one past the limit.
    EXPECT_EQ(QFile(Rotated(1)).size(), header + 2 * line) << "a file never grows past its limit";
    EXPECT_EQ(Body(LogPath(QStringLiteral("application.log"))).size(), 1);
}

TEST_F(TLogRotationTest, NewDayStartsNewFile)
{
    SetVirtualTime(LocalTime(2024, 3, 5, 8, 0, 0));
    AppLogger().Info(QStringLiteral("Morning"));
    // 23:59:59.500 is still the same day, so no rotation happens before the next line.
    SetVirtualTime(LocalTime(2024, 3, 5, 23, 59, 59, 500));
    AppLogger().Info(QStringLiteral("Before midnight"));
    SetVirtualTime(LocalTime(2024, 3, 6, 0, 0, 0, 250));
    AppLogger().Info(QStringLiteral("After midnight"));
    FlushLogs();

    const QStringList previous = Body(Rotated(1));
    ASSERT_EQ(previous.size(), 2);
    EXPECT_TRUE(previous[0].startsWith(QStringLiteral("2024-03-05 08:00:00.000 [INFO] Morning ")));
    EXPECT_TRUE(previous[1].startsWith(QStringLiteral("2024-03-05 23:59:59.500 [INFO] Before midnight ")));
    const QStringList lines = AppLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), Dashes);
    // The new file's header states the new day, in whole seconds, though the line that caused it
    // was given at .250.
    EXPECT_TRUE(lines.contains(QStringLiteral("Started     : 2024-03-06 00:00:00")));
    const QStringList today = Body(LogPath(QStringLiteral("application.log")));
    ASSERT_EQ(today.size(), 1);
    EXPECT_TRUE(today[0].startsWith(QStringLiteral("2024-03-06 00:00:00.250 [INFO] After midnight ")));
    // Crossing midnight causes exactly one rotation.
    EXPECT_FALSE(QFile::exists(Rotated(2)));
}

TEST_F(TLogRotationTest, FileFromAnEarlierDayIsRotatedWhenOpened)
{
    AppLogger().Info(QStringLiteral("Yesterday's line"));
    CloseLogFiles();
    // Two days after the file was really created.
    SetVirtualTime(std::chrono::system_clock::now() + std::chrono::hours(48));
    ASSERT_TRUE(OpenLogFiles());
    AppLogger().Info(QStringLiteral("Today's line"));
    FlushLogs();
    const QStringList previous = Body(Rotated(1));
    ASSERT_EQ(previous.size(), 1);
    EXPECT_TRUE(previous[0].contains(QStringLiteral("Yesterday's line")));
    const QStringList today = Body(LogPath(QStringLiteral("application.log")));
    ASSERT_EQ(today.size(), 1);
    EXPECT_TRUE(today[0].contains(QStringLiteral("Today's line")));
}

// A 300-character line in a file holding only its header is written anyway. Only "next" rotates,
// once, so the long line ends up alone in copy 1 and there is no copy 2.
TEST_F(TLogRotationTest, LongLineInAFreshFileDoesNotRotateForEver)
{
    GlobalLogProvider().SetMaxFileSize(100);
    AppLogger().Info(QString(300, QLatin1Char('y')));
    AppLogger().Info(QStringLiteral("next"));
    FlushLogs();
    EXPECT_EQ(Body(Rotated(1)).size(), 1);
    EXPECT_FALSE(QFile::exists(Rotated(2)));
    EXPECT_EQ(Body(LogPath(QStringLiteral("application.log"))).size(), 1);
}

} // namespace
