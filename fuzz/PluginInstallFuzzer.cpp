// The plugin store's install path: what the index names and what the server sends, in any order
// of steps. The input's first line is the meta script's path as an index names it; the rest is a
// list of steps, one byte each, some followed by a length byte and that many bytes of body:
//   0 Begin, 1 Stage the meta script, 2 Stage the main script, 3 Stage a file of no plugin,
//   4 Commit, 5 Abandon, 6 Uninstall.
// After every step a kill is taken there: the plugins folder is copied as it stands and the next
// start (FinishInterruptedInstall) runs on the copy. Properties, in the copy: no journal and no
// temporary file stays; the plugin is the last one committed (both scripts as they were sent) or
// absent, never a meta script without its main script or with another one's. Nothing is ever
// written outside the plugins folder, and a path the index may not name is never installed.

#include "FuzzSupport.h"

#include "core/Consts.h"
#include "core/Log.h"
#include "telemetry/PluginIndex.h"
#include "telemetry/PluginInstall.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace {

using TFiles = std::map<QString, QByteArray>; // path under the folder -> bytes

struct TRig
{
    std::unique_ptr<QTemporaryDir> Root;
};

TRig &Rig()
{
    static TRig *rig = [] {
        EnsureCoreApplication();
        DropEarlyLogLines();
        auto *r = new TRig;
        const QString shm = QStringLiteral("/dev/shm");
        r->Root = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                                  QStringLiteral("/xqz-fuzz-install-XXXXXX"));
        if (!r->Root->isValid())
            std::abort();
        return r;
    }();
    return *rig;
}

TFiles Files(const QString &Folder)
{
    TFiles found;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        found[QDir(Folder).relativeFilePath(path)] =
            file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return found;
}

// Every entry under Folder, folders too, links not followed.
QStringList Entries(const QString &Folder)
{
    QStringList found;
    QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(Folder).relativeFilePath(it.next());
    return found;
}

void Copy(const QString &From, const QString &To)
{
    QDir(To).removeRecursively();
    QDir().mkpath(To);
    for (const auto &[path, bytes] : Files(From)) {
        QDir().mkpath(QFileInfo(To + QLatin1Char('/') + path).absolutePath());
        QFile file(To + QLatin1Char('/') + path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
}

// The bytes of a step's body: a length byte and that many bytes (fewer at the input's end).
QByteArray Body(const std::uint8_t *&At, const std::uint8_t *End)
{
    if (At == End)
        return {};
    const std::size_t wanted = *At++;
    const std::size_t length = std::min<std::size_t>(wanted, static_cast<std::size_t>(End - At));
    const QByteArray body(reinterpret_cast<const char *>(At), static_cast<qsizetype>(length));
    At += length;
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TRig &rig = Rig();
    const std::uint8_t *end = Data + Size;
    const std::uint8_t *newline = std::find(Data, end, static_cast<std::uint8_t>('\n'));
    const QString metaPath = QString::fromUtf8(reinterpret_cast<const char *>(Data), newline - Data);
    const std::uint8_t *at = newline == end ? end : newline + 1;

    const QString root = rig.Root->path();
    const QString app = root + QStringLiteral("/app/");
    const QString copy = root + QStringLiteral("/copy/");
    QDir(app).removeRecursively();
    QDir(copy).removeRecursively();
    QDir().mkpath(app + QStringLiteral("plugins"));

    const bool installable = IsStoreIndexPath(metaPath);
    const QString mainPath = MainScriptPath(metaPath);
    // The plugin as the last successful commit left it; nothing while absent.
    std::optional<std::pair<QByteArray, QByteArray>> plugin;
    QByteArray staged[2];
    std::unique_ptr<TPluginInstall> install;
    QString why;
    while (at < end) {
        const std::uint8_t step = *at++ % 7;
        switch (step) {
        case 0:
            install = std::make_unique<TPluginInstall>(app, metaPath);
            if (!install->Begin(why))
                install.reset();
            staged[0] = staged[1] = QByteArray();
            break;
        case 1:
        case 2: {
            const QByteArray body = Body(at, end);
            if (install && install->Stage(step == 1 ? metaPath : mainPath, body, why))
                staged[step - 1] = body;
            break;
        }
        case 3: {
            const QByteArray body = Body(at, end);
            if (install)
                XQZ_FUZZ_CHECK(!install->Stage(mainPath + QLatin1Char('~'), body, why),
                               "a script of another plugin was staged");
            break;
        }
        case 4:
            if (install) {
                if (install->Commit(why))
                    plugin = std::make_pair(staged[0], staged[1]);
                else if (!QFile::exists(app + metaPath))
                    plugin.reset();
                install.reset();
            }
            break;
        case 5:
            if (install)
                install->Abandon();
            install.reset();
            break;
        case 6:
            if (install)
                break; // one change at a time, as in the store window
            if (TPluginInstall::Uninstall(app, metaPath, why))
                plugin.reset();
            break;
        }
        XQZ_FUZZ_CHECK(installable || !plugin, "a path the index may not name was installed");
        // Nothing outside the plugins folder (the copy is the kill's, below).
        for (const QString &entry : Entries(root))
            XQZ_FUZZ_CHECK(entry == QLatin1String("app") || entry.startsWith(QLatin1String("app/plugins")) ||
                               entry.startsWith(QLatin1String("copy")),
                           "something was written outside the plugins folder");

        // A kill now, and the next start.
        Copy(app, copy);
        FinishInterruptedInstall(copy);
        TFiles expected;
        if (plugin) {
            expected[metaPath] = plugin->first;
            expected[mainPath] = plugin->second;
        }
        XQZ_FUZZ_CHECK(Files(copy) == expected,
                       "after a kill the plugin is not the last one committed or absent");
    }
    install.reset();
    TFiles expected;
    if (plugin) {
        expected[metaPath] = plugin->first;
        expected[mainPath] = plugin->second;
    }
    XQZ_FUZZ_CHECK(Files(app) == expected, "the install left files behind");
    return 0;
}
