// The update information file as a web server delivers it (UTF-8 text of "#key=value" lines).
// Besides not crashing, the reader must hold its own rules: a version is never newer than itself,
// the comparison is antisymmetric, every queued file has an address without "=", and a destination
// that resolves is an absolute, clean path.

#include "FuzzSupport.h"

#include "shell/UpdateInfo.h"
#include "shell/UpgradePaths.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

int SignOf(int Value)
{
    return (Value > 0) - (Value < 0);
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
        }
    }
    return 0;
}
