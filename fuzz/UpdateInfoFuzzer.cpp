// The update information file as a web server delivers it (UTF-8 text of "#key=value" lines).
// Besides not crashing, the reader must hold its own rules: a version is never newer than itself,
// the comparison is antisymmetric, every queued file has an address without "=", a destination
// that resolves is an absolute, clean path inside the folder it belongs to, and no update of more
// than the cap is allowed. For short texts the one-pass reader must give what looking each key up
// in the whole text gives (the reader it replaced).

#include "FuzzSupport.h"

#include "update/UpdateInfo.h"
#include "update/UpgradePaths.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

int SignOf(int Value)
{
    return (Value > 0) - (Value < 0);
}

// The queue as key-by-key look-ups build it.
std::vector<TUpgradeEntry> ReferenceQueue(const QString &Text)
{
    std::vector<TUpgradeEntry> queue;
    const auto add = [&](const QString &Value) {
        const TUpgradeEntry entry = SplitQueueEntry(Value);
        if (!entry.Address.isEmpty())
            queue.push_back(entry);
    };
    add(GetInfoValue(Text, QStringLiteral("#url")));
    add(GetInfoValue(Text, QStringLiteral("#url1")));
    for (int n = 2;; ++n) {
        const QString value = GetInfoValue(Text, QStringLiteral("#url") + QString::number(n));
        if (value.isEmpty())
            break;
        add(value);
    }
    return queue;
}

bool Below(const QString &Path, QString Folder)
{
    Folder = QDir::cleanPath(Folder);
    return Path.startsWith(Folder + QLatin1Char('/')) && Path.size() > Folder.size() + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const QString current = QStringLiteral("3.2.0.3");
    const TUpdateInfo info = ParseUpdateInfo(text, current);

    XQZ_FUZZ_CHECK(CompareVersions(info.Version, info.Version) == 0, "a version differs from itself");
    XQZ_FUZZ_CHECK(SignOf(CompareVersions(info.Version, current)) ==
                       -SignOf(CompareVersions(current, info.Version)),
                   "the comparison is not antisymmetric");
    XQZ_FUZZ_CHECK(!ParseUpdateInfo(text, info.Version).Newer, "a version is newer than itself");
    XQZ_FUZZ_CHECK(info.Queue.size() <=
                       static_cast<std::size_t>(text.count(QStringLiteral("#url"), Qt::CaseInsensitive)),
                   "more files than #url keys");

    XQZ_FUZZ_CHECK(info.Queue.size() <= static_cast<std::size_t>(TUpdateInfo::MaxFiles) || !info.CanUpgrade(),
                   "an update of more files than the cap is allowed");
    if (text.size() <= 4096) {
        XQZ_FUZZ_CHECK(info.Version == GetInfoValue(text, QStringLiteral("#version")),
                       "another version than the look-up");
        const std::vector<TUpgradeEntry> reference = ReferenceQueue(text);
        const std::size_t count = std::min(reference.size(), info.Queue.size());
        XQZ_FUZZ_CHECK(info.Queue.size() == reference.size() ||
                           (info.Queue.size() == static_cast<std::size_t>(TUpdateInfo::MaxFiles) + 1 &&
                            reference.size() > info.Queue.size()),
                       "another number of files than the look-ups");
        for (std::size_t i = 0; i < count; ++i) {
            XQZ_FUZZ_CHECK(info.Queue[i].Address == reference[i].Address &&
                               info.Queue[i].Destination == reference[i].Destination,
                           "another file than the look-ups");
        }
    }

    TUpgradePaths paths = TUpgradePaths::ForExecutable(QStringLiteral("/opt/xqz/xqz-config"));
    for (const TUpgradeEntry &entry : info.Queue) {
        XQZ_FUZZ_CHECK(!entry.Address.isEmpty(), "a file without an address");
        XQZ_FUZZ_CHECK(!entry.Address.contains(QLatin1Char('=')), "an address holds '='");
        for (const QChar c : entry.Address + entry.Destination)
            XQZ_FUZZ_CHECK(c.unicode() >= 32, "a value runs past a control character");
        const std::optional<QString> target = ResolveDestination(entry, paths);
        if (target) {
            XQZ_FUZZ_CHECK(QDir::isAbsolutePath(*target), "a destination is not absolute");
            XQZ_FUZZ_CHECK(entry.Destination.isEmpty() || *target == QDir::cleanPath(*target),
                           "a destination is not clean");
            XQZ_FUZZ_CHECK(!target->endsWith(QLatin1Char('/')), "a destination names a folder");
            bool inside = Below(*target, paths.AppDir);
            for (const QString &folder : paths.Folders)
                inside = inside || Below(*target, folder);
            XQZ_FUZZ_CHECK(inside, "a destination leaves the folders a file may go to");
        }
    }
    return 0;
}
