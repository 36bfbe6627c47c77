// The choice of the application folder, and what moves with it when the program's folder cannot be
// written: the user's settings and profiles sitting there are carried into the per-user folder
// once, and never over files already there.
#include "core/Consts.h"
#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace {

using TTree = std::map<QString, QByteArray>; // relative file name -> contents

void Plant(const QString &Root, const TTree &Files)
{
    for (const auto &[name, bytes] : Files) {
        const QString path = Root + QLatin1Char('/') + name;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
}

TTree Harvest(const QString &Root)
{
    TTree files;
    QDirIterator it(Root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files[QDir(Root).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

const TTree kProgramFolder = {
    {"xqz-config.ini", "[UserProfiles]\nTotal=1\nName0=Rally\n"},
    {"profiles/0/wheelbase.json", "{\"MaxForce\": 9000}"},
    {"profiles/0/usereffects.json", "{}"},
    {"presets/handbrake/0/handbrake.json", "{}"},
    {"xqz-config", "the program"},
};

TEST(AppFolderTest, AReadOnlyProgramFolderHandsItsSettingsAndProfilesOverOnce)
{
    struct TCase
    {
        const char *Name;
        bool Writable;
        TTree InProgramFolder;
        TTree InUserFolderBefore;
        bool ChoosesUserFolder;
        QStringList Copied;
        TTree InUserFolderAfter;
    };
    const TTree copied = {
        {"xqz-config.ini", "[UserProfiles]\nTotal=1\nName0=Rally\n"},
        {"profiles/0/wheelbase.json", "{\"MaxForce\": 9000}"},
        {"profiles/0/usereffects.json", "{}"},
        {"presets/handbrake/0/handbrake.json", "{}"},
    };
    const TCase cases[] = {
        {"writable program folder", true, kProgramFolder, {}, false, {}, {}},
        {"first start elsewhere",
         false,
         kProgramFolder,
         {},
         true,
         {"profiles", "presets", "xqz-config.ini"},
         copied},
        {"the user folder has its own settings",
         false,
         kProgramFolder,
         {{"xqz-config.ini", "[Mine]\n"}},
         true,
         {},
         {{"xqz-config.ini", "[Mine]\n"}}},
        {"a start cut short after the profiles",
         false,
         kProgramFolder,
         {{"profiles/0/wheelbase.json", "{\"MaxForce\": 9000}"},
          {"profiles/0/usereffects.json", "{}"},
          {".presets.copying/handbrake/0/handbr", "{"}},
         true,
         {"presets", "xqz-config.ini"},
         copied},
        {"nothing of the user's in the program folder",
         false,
         {{"xqz-config", "the program"}},
         {},
         true,
         {},
         {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir program;
        QTemporaryDir home;
        ASSERT_TRUE(program.isValid() && home.isValid());
        const QString user = home.filePath(QStringLiteral("share/xqz-config"));
        Plant(program.path(), c.InProgramFolder);
        Plant(user, c.InUserFolderBefore);

        const TAppFolderChoice choice =
            ChooseAppFolder(program.path(), c.Writable, user, QStringLiteral("xqz-config.ini"));

        EXPECT_EQ(choice.Folder, (c.ChoosesUserFolder ? user : program.path()) + QLatin1Char('/'));
        EXPECT_EQ(choice.ExeFolder, program.path() + QLatin1Char('/'));
        EXPECT_EQ(choice.ExeFolderWritable, c.Writable);
        EXPECT_EQ(choice.Copied, c.Copied);
        EXPECT_EQ(choice.CopyError, QString());
        if (c.ChoosesUserFolder) {
            EXPECT_EQ(Harvest(user), c.InUserFolderAfter);
        }
        // The program's folder is only read.
        EXPECT_EQ(Harvest(program.path()), c.InProgramFolder);

        // Once: the next start finds the settings there and copies nothing.
        const TAppFolderChoice again =
            ChooseAppFolder(program.path(), c.Writable, user, QStringLiteral("xqz-config.ini"));
        EXPECT_TRUE(again.Copied.isEmpty());
    }
}

// A settings file the settings store would refuse as too large stays behind: copied, it would be
// refused at every start in the user's folder and no setting would ever be saved; read whole, a
// file of gigabytes held the start up for as long as copying it took. The profiles still come.
TEST(AppFolderTest, ASettingsFileLargerThanTheStoreReadsStaysBehind)
{
    struct TCase
    {
        const char *Name;
        qint64 Size;
        bool SettingsCopied;
    };
    const TCase cases[] = {
        {"as large as the store reads", TIniFile::MaxFileSize, true},
        {"one byte larger", TIniFile::MaxFileSize + 1, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString program = root.filePath(QStringLiteral("program"));
        const QString user = root.filePath(QStringLiteral("home/share/xqz-config"));
        Plant(program, {{"profiles/0/wheelbase.json", "{}"}});
        // Sparse: the size is what counts, not the bytes.
        QFile settings(program + QStringLiteral("/foo.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        ASSERT_TRUE(settings.resize(c.Size));
        settings.close();

        const TAppFolderChoice choice = ChooseAppFolder(program, false, user, QStringLiteral("foo.ini"));

        EXPECT_EQ(choice.Folder, user + QLatin1Char('/'));
        const QFileInfo copy(user + QStringLiteral("/foo.ini"));
        if (c.SettingsCopied) {
            EXPECT_EQ(choice.Copied, QStringList({"profiles", "foo.ini"}));
            EXPECT_EQ(choice.CopyError, QString());
            EXPECT_EQ(copy.size(), c.Size);
        } else {
            EXPECT_EQ(choice.Copied, QStringList({"profiles"}));
            EXPECT_EQ(choice.CopyError, QStringLiteral("%1/foo.ini is larger than 4194304 bytes").arg(program));
            EXPECT_FALSE(copy.exists());
        }
        EXPECT_TRUE(QFileInfo::exists(user + QStringLiteral("/profiles/0/wheelbase.json")));
        EXPECT_EQ(settings.size(), c.Size);
    }
}

} // namespace
