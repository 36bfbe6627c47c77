/*
 * Checks TThreadFileLog, which appends lines stamped with the time of day to the file named in
 * each call, using files in a fresh temporary folder. Every test frees the log before reading, so
 * the checks depend on destruction writing out each queued line. Lines then requires CR LF
 * endings, and Stamped requires a "[hh:mm:ss] " prefix before the text.
 */
#include "core/ThreadFileLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

class ThreadFileLogTest : public ::testing::Test
{
protected:
    // Names resolve inside FDir, which goes away with the fixture, so no two tests share a file.
    QString Path(const QString &name) const { return FDir.filePath(name); }
    static QByteArray Read(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened reads as a marker text rather than as empty bytes. A
        // missing file then fails the comparisons with a visible value instead of matching an
        // expected empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Splits at CR LF; the file must end with one and hold no other line break.
    static QList<QByteArray> Lines(const QByteArray &bytes)
    {
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // Example: "a\r\nb\r\n" splits at LF into "a\r", "b\r" and a trailing empty piece. The
        // empty piece is dropped and each CR chopped, giving "a" and "b". A bare LF inside a line
        // leaves a piece without CR and fails the check below.
        QList<QByteArray> lines = bytes.split('\n');
        EXPECT_TRUE(lines.takeLast().isEmpty());
        for (QByteArray &line : lines) {
            EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
            line.chop(1);
            EXPECT_FALSE(line.contains('\r')) << line.toStdString();
        }
        return lines;
    }

    QTemporaryDir FDir;
};

// The hour runs 00 to 23, and minutes and seconds 00 to 59, inside brackets, then one space. The
// text after that is group 2, and group 1 is only the hour.
const QRegularExpression Stamped(QStringLiteral(R"(^\[([01]\d|2[0-3]):[0-5]\d:[0-5]\d\] (.*)$)"));

TEST_F(ThreadFileLogTest, ThousandLinesArriveInCallOrderWhenFreedRightAway)
{
    const QString file = Path(QStringLiteral("TestShifter.txt"));
    {
        TThreadFileLog log;
        // Each text carries its index, "0/1000" first and "999/1" last, so a line out of order
        // shows as a mismatch at its own position.
        for (int i = 0; i < 1000; ++i)
            log.Log(file, QStringLiteral("%1/%2").arg(i).arg(1000 - i));
    } // freed at once: nothing may be lost

    const QList<QByteArray> lines = Lines(Read(file));
    // Exactly 1000: a lost line or a line written twice changes the count.
    ASSERT_EQ(lines.size(), 1000);
    for (int i = 0; i < 1000; ++i) {
        const QRegularExpressionMatch match = Stamped.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        ASSERT_EQ(match.captured(2), QStringLiteral("%1/%2").arg(i).arg(1000 - i));
    }
}

TEST_F(ThreadFileLogTest, OneLineThenFreedIsWritten)
{
    // The shifter's test log: create, one line, free.
    const QString file = Path(QStringLiteral("TestShifter.txt"));
    // reset frees the log straight after its only line, the shortest life a log can have.
    auto log = std::make_unique<TThreadFileLog>();
    log->Log(file, QStringLiteral("12/7"));
    log.reset();

    const QList<QByteArray> lines = Lines(Read(file));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(Stamped.match(QString::fromUtf8(lines[0])).captured(2), QStringLiteral("12/7"));
}

TEST_F(ThreadFileLogTest, AppendsToAnExistingFileInLocalEncoding)
{
    const QString file = Path(QStringLiteral("log.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Content already present, which the log must append after rather than replace.
        f.write("earlier\r\n");
    }
    {
        TThreadFileLog log;
        log.Log(file, QStringLiteral("Gang \u00fc"));
    }
    const QByteArray bytes = Read(file);
    ASSERT_TRUE(bytes.startsWith("earlier\r\n["));
    // The u with diaeresis must arrive as its two UTF-8 bytes, C3 BC, right after the stamp's
    // closing bracket.
    EXPECT_TRUE(bytes.endsWith("] Gang \xC3\xBC\r\n"));
    EXPECT_EQ(Lines(bytes).size(), 2);
}

TEST_F(ThreadFileLogTest, AnUnwritableLineIsLostButLaterLinesAreWritten)
{
    const QString first = Path(QStringLiteral("first.txt"));
    const QString second = Path(QStringLiteral("second.txt"));
    {
        TThreadFileLog log;
        log.Log(first, QStringLiteral("a"));
        // The folder "missing" is never made. This line is dropped, and the lines to the other
        // files before and after it still arrive in order per file.
        log.Log(Path(QStringLiteral("missing/folder.txt")), QStringLiteral("lost"));
        log.Log(second, QStringLiteral("b"));
        log.Log(first, QStringLiteral("c"));
        log.Log(second, QStringLiteral("d"));
    }
    auto texts = [](const QString &file) {
        QStringList out;
        for (const QByteArray &line : Lines(Read(file)))
            out << Stamped.match(QString::fromUtf8(line)).captured(2);
        return out;
    };
    EXPECT_EQ(texts(first), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(texts(second), (QStringList{QStringLiteral("b"), QStringLiteral("d")}));
    // The log makes no folders for a path it cannot open.
    EXPECT_FALSE(QDir(Path(QStringLiteral("missing"))).exists());
}

TEST_F(ThreadFileLogTest, RelativeNamesAreTakenFromTheCurrentFolder)
{
    const QString previous = QDir::currentPath();
    // The log is freed before the previous folder is restored, so whenever it resolves the
    // relative name, FDir is the current folder.
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    {
        TThreadFileLog log;
        log.Log(QStringLiteral("relative.txt"), QStringLiteral("here"));
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(Read(Path(QStringLiteral("relative.txt"))).endsWith("] here\r\n"));
}

} // namespace
