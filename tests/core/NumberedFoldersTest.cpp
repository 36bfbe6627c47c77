// The folders of a numbered list (user profiles, curve presets) against a delete cut short at any
// step. A delete is run once to the end while the kernel reports every rename and new folder in the
// list's folder (inotify); then, for every prefix of those steps (every moment a kill can come,
// since each step is atomic), the folder is built again, the prefix replayed, and the next start's
// repair run with the count the settings held at that moment. The folders must come out as before
// the delete when the list was not written yet, and as after the whole delete once it was.
#include "core/NumberedFolders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <climits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A step of the delete: a rename From -> To, or (From empty) a new folder To.
struct TStep
{
    QString From;
    QString To;
};

// Folder name -> the tag file it holds ("" for an empty folder).
using TFolders = std::map<QString, QByteArray>;

// The steps made in a folder, as the kernel reports them.
class StepRecorder
{
public:
    explicit StepRecorder(const QString &Folder) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (FFd >= 0)
            ::inotify_add_watch(FFd, QFile::encodeName(Folder).constData(),
                                IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE);
    }
    ~StepRecorder()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    StepRecorder(const StepRecorder &) = delete;
    StepRecorder &operator=(const StepRecorder &) = delete;

    bool Valid() const { return FFd >= 0; }

    std::vector<TStep> Take()
    {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(FFd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                if ((event->mask & IN_MOVED_FROM) != 0)
                    FMovedFrom[event->cookie] = name;
                else if ((event->mask & IN_MOVED_TO) != 0)
                    FSteps.push_back({FMovedFrom[event->cookie], name});
                else if ((event->mask & IN_CREATE) != 0 && (event->mask & IN_ISDIR) != 0)
                    FSteps.push_back({QString(), name});
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return FSteps;
    }

private:
    int FFd;
    std::map<std::uint32_t, QString> FMovedFrom;
    std::vector<TStep> FSteps;
};

class NumberedFoldersTest : public ::testing::Test
{
protected:
    QString Base() const { return FDir.path() + QStringLiteral("/list/"); }

    void Build(const TFolders &Folders)
    {
        ASSERT_TRUE(QDir(Base()).removeRecursively() || !QFileInfo::exists(Base()));
        ASSERT_TRUE(QDir().mkpath(Base()));
        for (const auto &[name, tag] : Folders) {
            ASSERT_TRUE(QDir().mkpath(Base() + name));
            if (tag.isEmpty())
                continue;
            QFile file(Base() + name + QStringLiteral("/tag"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(tag);
        }
    }

    TFolders Snapshot() const
    {
        TFolders folders;
        for (const QString &name :
             QDir(Base()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile file(Base() + name + QStringLiteral("/tag"));
            folders[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        return folders;
    }

    TNumberedFolders Folders() const
    {
        return TNumberedFolders(Base(), QStringLiteral("Entry"), QStringLiteral("entries"));
    }

    QTemporaryDir FDir;
};

TFolders Numbered(const std::map<int, QByteArray> &Tags)
{
    TFolders folders;
    for (const auto &[number, tag] : Tags)
        folders[QString::number(number)] = tag;
    return folders;
}

// The folders after deleting Number: those above it one number down.
TFolders AfterDelete(const std::map<int, QByteArray> &Tags, int Number)
{
    std::map<int, QByteArray> after;
    for (const auto &[number, tag] : Tags)
        if (number != Number)
            after[number > Number ? number - 1 : number] = tag;
    return Numbered(after);
}

TEST_F(NumberedFoldersTest, ADeleteCutShortAtAnyStepIsUndoneOrFinishedAtTheNextStart)
{
    struct TCase
    {
        const char *Name;
        std::map<int, QByteArray> Tags; // the folders before the delete (a number missing has none)
        int Total;
        int Number;
    };
    const TCase cases[] = {
        {"every entry with its folder", {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}}, 5, 1},
        // An entry without a folder leaves a free number that looks like a move that happened.
        {"entries without folders among the later ones",
         {{0, "a"}, {1, "b"}, {2, "c"}, {4, "e"}, {5, "f"}, {8, "i"}, {9, "j"}},
         11,
         1},
        {"the deleted entry without a folder", {{0, "a"}, {2, "c"}, {4, "e"}, {5, "f"}}, 6, 1},
        {"the last entry", {{0, "a"}, {1, "b"}, {2, "c"}}, 3, 2},
        {"an empty folder among them", {{0, "a"}, {1, ""}, {3, "d"}, {4, "e"}}, 5, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TFolders before = Numbered(c.Tags);
        const TFolders after = AfterDelete(c.Tags, c.Number);

        // The whole delete once, its steps recorded.
        Build(before);
        StepRecorder recorder(Base());
        ASSERT_TRUE(recorder.Valid());
        std::optional<std::size_t> committedAfter;
        ASSERT_TRUE(Folders().Delete(c.Number, c.Total, [&] {
            committedAfter = recorder.Take().size();
            return true;
        }));
        const std::vector<TStep> steps = recorder.Take();
        ASSERT_TRUE(committedAfter.has_value());
        EXPECT_EQ(Snapshot(), after);

        // Every moment a kill can come: the steps made so far, with the list stored or not yet.
        for (std::size_t made = 0; made <= steps.size(); ++made) {
            for (const bool listStored : {false, true}) {
                if (listStored != (made >= *committedAfter) && made != *committedAfter)
                    continue;
                SCOPED_TRACE(::testing::Message()
                             << made << " of " << steps.size() << " steps made, the list "
                             << (listStored ? "stored" : "not stored"));
                Build(before);
                for (std::size_t s = 0; s < made; ++s) {
                    const TStep &step = steps[s];
                    ASSERT_TRUE(step.From.isEmpty() ? QDir().mkdir(Base() + step.To)
                                                    : QDir().rename(Base() + step.From, Base() + step.To))
                        << step.From.toStdString() << " -> " << step.To.toStdString();
                }
                Folders().FinishInterruptedDelete(listStored ? c.Total - 1 : c.Total);
                EXPECT_EQ(Snapshot(), listStored ? after : before);
                // A second start finds nothing more to do.
                Folders().FinishInterruptedDelete(listStored ? c.Total - 1 : c.Total);
                EXPECT_EQ(Snapshot(), listStored ? after : before);
            }
        }
    }
}

// A folder set aside by a delete whose count fits neither the old list nor the new one (the list
// changed since) is kept as it is: nothing tells where it belongs.
TEST_F(NumberedFoldersTest, AFolderSetAsideForAnotherListIsLeftAlone)
{
    const TFolders folders{{QStringLiteral("0"), "a"}, {QStringLiteral(".deleted-1-of-4-at-3"), "b"}};
    Build(folders);
    Folders().FinishInterruptedDelete(1);
    EXPECT_EQ(Snapshot(), folders);
}

TEST(NumberedFolderNames, SayWhichEntryOfHowManyAndWhereTheMovesStand)
{
    EXPECT_EQ(TNumberedFolders::AsideName(1, 4), QStringLiteral(".deleted-1-of-4"));
    EXPECT_EQ(TNumberedFolders::AsideName(1, 4, 2), QStringLiteral(".deleted-1-of-4"));
    EXPECT_EQ(TNumberedFolders::AsideName(1, 40, 7), QStringLiteral(".deleted-1-of-40-at-7"));
    struct TCase
    {
        const char *Name;
        bool Parses;
        int Number, Total, From;
    };
    const TCase cases[] = {
        {".deleted-1-of-4", true, 1, 4, 2},
        {".deleted-0-of-300-at-17", true, 0, 300, 17},
        {".deleted-3-of-3", false, 0, 0, 0},
        {".deleted-1-of-4-at-1", false, 0, 0, 0},
        {".deleted-1-of-4-at-5", false, 0, 0, 0},
        {".deleted--1-of-4", false, 0, 0, 0},
        {".deleted-1-of- 4", false, 0, 0, 0},
        {".deleted-2", false, 0, 0, 0},
        {"2", false, 0, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        int number = -1;
        int total = -1;
        int from = -1;
        ASSERT_EQ(TNumberedFolders::ParseAsideName(QString::fromLatin1(c.Name), number, total, from),
                  c.Parses);
        if (c.Parses) {
            EXPECT_EQ(number, c.Number);
            EXPECT_EQ(total, c.Total);
            EXPECT_EQ(from, c.From);
        }
    }
}

} // namespace
