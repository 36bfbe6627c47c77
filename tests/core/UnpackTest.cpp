/*
 * Checks the unpacking of bundled resources into the application folder. ExtractHelpFile writes
 * each help page from the ":/help/" resources into AppFolder()/help, and ExtractResourceToFile
 * copies one resource to one path. SetUp points the application folder at a new temporary folder
 * for each test, so Entries sees every file left behind, temporary ones included.
 */
#include "core/Unpack.h"

#include "core/Consts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Listed in name order, as Entries returns them, so one equality shows nothing missing and nothing
// extra.
const QStringList HelpPages{QStringLiteral("adapter.html"),  QStringLiteral("base.html"),
                            QStringLiteral("debug.html"),    QStringLiteral("handbrake.html"),
                            QStringLiteral("hardware.html"), QStringLiteral("intro.html"),
                            QStringLiteral("pedal.html"),    QStringLiteral("scripting.html"),
                            QStringLiteral("shifter.html"),  QStringLiteral("style.css")};

class UnpackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Set before the resources are loaded. AppFolder() has "help/" appended directly, so it
        // ends with a separator.
        SetAppFolder(FDir.path());
        InitCoreResources();
    }

    QString Help(const QString &name = QString()) const
    {
        return AppFolder() + QStringLiteral("help/") + name;
    }
    static QStringList Entries(const QString &folder)
    {
        // Hidden and system entries count too, so a leftover dot file would show; only "." and
        // ".." are left out.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    static QByteArray Read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void Write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir FDir;
};

TEST_F(UnpackTest, HelpPagesAreWrittenWhenMissing)
{
    ExtractHelpFile();

    EXPECT_EQ(Entries(Help()), HelpPages) << "every page, and no temporary file left over";
    for (const QString &page : HelpPages) {
        const QByteArray bytes = Read(Help(page));
        EXPECT_FALSE(bytes.isEmpty()) << page.toStdString();
        // Each page must equal its resource byte for byte.
        EXPECT_EQ(bytes, Read(QStringLiteral(":/help/") + page)) << page.toStdString();
        // Others must be able to read each written page.
        EXPECT_TRUE(QFileInfo(Help(page)).permissions() & QFileDevice::ReadOther) << page.toStdString();
    }
    EXPECT_TRUE(Read(Help(QStringLiteral("intro.html"))).contains("XQZ Configuration"));
}

TEST_F(UnpackTest, PresentFilesAreNeverReplaced)
{
    // mkpath makes a folder named like a page, which extraction must not touch.
    ASSERT_TRUE(QDir().mkpath(Help(QStringLiteral("base.html"))));
    Write(Help(QStringLiteral("intro.html")), QByteArray());
    Write(Help(QStringLiteral("pedal.html")), "damaged");
    // shifter.html becomes a symbolic link to "nowhere", a name that does not exist.
    ASSERT_TRUE(QFile::link(Help(QStringLiteral("nowhere")), Help(QStringLiteral("shifter.html"))));

    ExtractHelpFile();

    EXPECT_TRUE(QFileInfo(Help(QStringLiteral("base.html"))).isDir());
    EXPECT_EQ(Read(Help(QStringLiteral("intro.html"))), QByteArray());
    EXPECT_EQ(Read(Help(QStringLiteral("pedal.html"))), QByteArray("damaged"));
    EXPECT_TRUE(QFileInfo(Help(QStringLiteral("shifter.html"))).isSymLink());
    // Writing through the link would have created "nowhere".
    EXPECT_FALSE(QFileInfo::exists(Help(QStringLiteral("nowhere")))) << "a dangling link is not followed";
    // The missing ones are still written.
    EXPECT_EQ(Read(Help(QStringLiteral("handbrake.html"))), Read(QStringLiteral(":/help/handbrake.html")));
    // Still exactly the listed names: no temporary file and no "nowhere".
    EXPECT_EQ(Entries(Help()), HelpPages);

    // A second start finds everything present and changes nothing.
    ExtractHelpFile();
    // A second run still leaves the empty page empty.
    EXPECT_EQ(Read(Help(QStringLiteral("intro.html"))), QByteArray());
}

TEST_F(UnpackTest, AHelpFileInPlaceOfTheFolderIsLeftAlone)
{
    // A plain file takes the place the help folder would have.
    Write(AppFolder() + QStringLiteral("help"), "not a folder");
    ExtractHelpFile();
    EXPECT_EQ(Read(AppFolder() + QStringLiteral("help")), QByteArray("not a folder"));
    // Nothing else was made beside it, not even a temporary file.
    EXPECT_EQ(Entries(AppFolder()), QStringList{QStringLiteral("help")});
}

TEST_F(UnpackTest, AMissingResourceLeavesNoFileBehind)
{
    const QString target = AppFolder() + QStringLiteral("XQZUpdater");
    // A resource that does not exist gives false and leaves the folder empty.
    EXPECT_FALSE(ExtractResourceToFile(QStringLiteral(":/no/such/resource"), target));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(Entries(AppFolder()).isEmpty());

    // Once the resource is there, the next attempt writes the file.
    EXPECT_TRUE(ExtractResourceToFile(QStringLiteral(":/help/intro.html"), target));
    EXPECT_EQ(Read(target), Read(QStringLiteral(":/help/intro.html")));
}

TEST_F(UnpackTest, AnUnwritableTargetIsSkipped)
{
    const QString target = AppFolder() + QStringLiteral("missing/intro.html");
    // The missing folder is not created, and the call gives false.
    EXPECT_FALSE(ExtractResourceToFile(QStringLiteral(":/help/intro.html"), target));
    EXPECT_TRUE(Entries(AppFolder()).isEmpty());
}

TEST_F(UnpackTest, RuntimeUnpackingTouchesNothingOnLinux)
{
    // On Linux both runtime unpackers leave the folder empty.
    ExtractSSLLibraries();
    ExtractPythonRuntime();
    EXPECT_TRUE(Entries(AppFolder()).isEmpty());
}

} // namespace
