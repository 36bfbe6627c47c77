// The plugin store's index and the rules that keep its files inside the plugins folder.
#include "telemetry/PluginIndex.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

TEST(PluginIndex, IndexParsesOrGivesAnEmptyList)
{
    // Two entries, the second without a version, so an absent field comes back as an empty string
    // and the entry is still kept.
    const TPluginMetas metas = ParsePluginIndex(QStringLiteral(
        R"({"plugins": [{"name": "Racer", "path": "plugins/racer.xqp", "version": "1.2"},
                        {"name": "Bare", "path": "plugins/x/bare.xqp"}]})"));
    ASSERT_EQ(metas.plugins.size(), 2u);
    EXPECT_EQ(metas.plugins[0].name, QStringLiteral("Racer"));
    EXPECT_EQ(metas.plugins[0].path, QStringLiteral("plugins/racer.xqp"));
    EXPECT_EQ(metas.plugins[0].version, QStringLiteral("1.2"));
    EXPECT_EQ(metas.plugins[1].version, QString()); // a missing text is empty

    // Empty text, invalid JSON, a top-level array, a non-array plugins value, a non-object entry
    // and truncated JSON all give an empty list rather than an error.
    for (const char *text :
         {"", "not json", "[]", R"({"plugins": 5})", R"({"plugins": [7]})", "{\"plugins\": ["}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ParsePluginIndex(QString::fromLatin1(text)).plugins.empty());
    }
}

TEST(PluginIndex, OnlyMetaScriptsBelowThePluginsFolderAreStorePaths)
{
    struct TCase
    {
        const char *Path;
        bool Accepted;
    };
    // Accepted paths start with the lowercase plugins/ folder, end in .xqp or .xqe in any case and
    // have a non-empty name. Absolute paths, other folders, . and .. segments, empty segments,
    // backslashes and line breaks are refused.
    const std::vector<TCase> cases{
        {"plugins/abc.xqp", true},
        {"plugins/x/y.xqp", true},
        {"plugins/Up.XQP", true},
        {"plugins/abc.xqe", true},
        {"plugins/abc.py", false},
        {"plugins/.xqp", false},
        {"plugins", false},
        {"abc.xqp", false},
        {"other/abc.xqp", false},
        {"Plugins/abc.xqp", false},
        {"/plugins/abc.xqp", false},
        {"/etc/abc.xqp", false},
        {"plugins/../abc.xqp", false},
        {"plugins/x/../../abc.xqp", false},
        {"plugins/./abc.xqp", false},
        {"plugins//abc.xqp", false},
        {"plugins\\..\\abc.xqp", false},
        {"plugins/a\nb.xqp", false},
        {"", false},
        // Controls of the writing direction: "plugins/\u202Egpj.xqp" shows as "plugins/pqx.jpg".
        {"plugins/\xE2\x80\xAEgpj.xqp", false},
        {"plugins/a\xE2\x81\xA6"
         "b.xqp",
         false},
        {"plugins/\xE2\x80\x8F.xqp", false},
        {"plugins/gr\xC3\xBC\xC3\x9F.xqp", true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Path);
        QString why;
        EXPECT_EQ(IsStorePluginPath(QString::fromUtf8(c.Path), &why), c.Accepted);
        // The reason is filled exactly when the path is refused, so an empty reason means
        // acceptance.
        EXPECT_EQ(why.isEmpty(), c.Accepted);
    }
    // An index entry names the meta script.
    EXPECT_TRUE(IsStoreIndexPath(QStringLiteral("plugins/x/abc.XQP")));
    QString why;
    EXPECT_FALSE(IsStoreIndexPath(QStringLiteral("plugins/abc.xqe"), &why));
    EXPECT_EQ(why, QStringLiteral("names no meta script (.xqp)"));
    EXPECT_FALSE(IsStoreIndexPath(QStringLiteral("../abc.xqp")));
    // Only the final extension is swapped; the dot in the folder name x.y is left alone.
    EXPECT_EQ(MainScriptPath(QStringLiteral("plugins/x.y/abc.xqp")), QStringLiteral("plugins/x.y/abc.xqe"));
}

TEST(PluginIndex, SymbolicLinksMayNotLeadOutOfThePluginsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString app = dir.path() + QStringLiteral("/app/");
    const QString outside = dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("plugins/inner")));
    ASSERT_TRUE(QDir().mkpath(outside));
    // Three links: away leads outside the plugins folder, within leads to a folder inside it, and
    // dangling points at a missing file outside.
    ASSERT_TRUE(QFile::link(outside, app + QStringLiteral("plugins/away")));
    ASSERT_TRUE(QFile::link(app + QStringLiteral("plugins/inner"), app + QStringLiteral("plugins/within")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/target.xqp"), app + QStringLiteral("plugins/dangling.xqp")));

    // Folders that do not exist yet are accepted, and the answer is the app folder joined with the
    // relative path unchanged.
    EXPECT_EQ(StorePluginFile(app, QStringLiteral("plugins/new/deep/a.xqp")),
              app + QStringLiteral("plugins/new/deep/a.xqp"));
    // A link that stays inside the plugins folder is accepted, and the returned path keeps the
    // link's name.
    EXPECT_EQ(StorePluginFile(app, QStringLiteral("plugins/within/a.xqp")),
              app + QStringLiteral("plugins/within/a.xqp"));
    QString why;
    EXPECT_FALSE(StorePluginFile(app, QStringLiteral("plugins/away/a.xqp"), &why));
    EXPECT_EQ(why, QStringLiteral("leads out of the plugins folder"));
    // Refused at any depth below the outward link, not only when it is the file's direct parent.
    EXPECT_FALSE(StorePluginFile(app, QStringLiteral("plugins/away/sub/a.xqp")));
    // A link in the file's place that leads nowhere would be written through.
    EXPECT_FALSE(StorePluginFile(app, QStringLiteral("plugins/dangling.xqp")));
    // A .. segment is refused even though this one would resolve back into the same plugins
    // folder.
    EXPECT_FALSE(StorePluginFile(app, QStringLiteral("plugins/../app/plugins/a.xqp")));

    // A plugins folder that is itself a link (the user's choice) is the folder it leads to.
    const QString linked = dir.path() + QStringLiteral("/linked/");
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(app + QStringLiteral("plugins"), linked + QStringLiteral("plugins")));
    EXPECT_EQ(StorePluginFile(linked, QStringLiteral("plugins/inner/a.xqp")),
              linked + QStringLiteral("plugins/inner/a.xqp"));
    // Through the linked folder, the away link still leads out and is refused.
    EXPECT_FALSE(StorePluginFile(linked, QStringLiteral("plugins/away/a.xqp")));
}

TEST(PluginIndex, StatusFollowsTheFilesAndNamesTheAction)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString app = dir.path() + QStringLiteral("/");
    ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("plugins")));
    // The files stay empty; these cases depend only on which files exist.
    const auto touch = [&](const QString &Name) {
        QFile file(app + Name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("plugins/both.xqp"));
    touch(QStringLiteral("plugins/both.xqe"));
    touch(QStringLiteral("plugins/meta.xqp"));
    touch(QStringLiteral("plugins/main.xqe"));

    struct TCase
    {
        QString Status;
        int Index;
        const char *Action;
    };
    // Meta and main script together read as installed, the meta script alone as broken, and the
    // main script alone or neither as not installed. StatusLocal and an unknown text have no
    // action, with indexes 3 and 255.
    const std::vector<TCase> cases{
        {GetPluginStatus(app, QStringLiteral("plugins/both.xqp")), 1, "Uninstall"},
        {GetPluginStatus(app, QStringLiteral("plugins/meta.xqp")), 2, "Re-Install"},
        {GetPluginStatus(app, QStringLiteral("plugins/main.xqp")), 0, "Install"},
        {GetPluginStatus(app, QStringLiteral("plugins/none.xqp")), 0, "Install"},
        {StatusLocal, 3, "Not Available"},
        {QStringLiteral("Something"), 255, "Not Available"},
    };
    const QStringList expectedStatus{StatusInstalled, StatusBroken, StatusNotInstalled, StatusNotInstalled};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Status.toStdString());
        // Only the first four cases come from GetPluginStatus, so only they have an expected
        // status to compare.
        if (i < static_cast<std::size_t>(expectedStatus.size())) {
            EXPECT_EQ(cases[i].Status, expectedStatus[static_cast<qsizetype>(i)]);
        }
        EXPECT_EQ(PluginStatusIndex(cases[i].Status), cases[i].Index);
        EXPECT_EQ(PluginActionCaption(cases[i].Status), QString::fromLatin1(cases[i].Action));
    }
}

} // namespace
