/*
 * Works out where an upgrade's files go and writes the queue the upgrader reads. ForExecutable
 * collects the program folder, the upgrader's path, the queue file in the temporary folder and the
 * folder tokens. ResolveDestination turns a queue entry into a file path using those tokens, or
 * gives a reason it cannot. QueueFileBytes encodes the resolved paths, and FolderAcceptsFiles
 * checks that a target folder can take a file.
 */
#include "shell/UpgradePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString WithSlash(QString Folder)
{
    if (!Folder.endsWith(QLatin1Char('/')))
        Folder += QLatin1Char('/');
    return Folder;
}

// Windows folders that a destination may name; there is nothing of the kind here.
const QStringList &ForeignTokens()
{
    static const QStringList Tokens{QStringLiteral("%programfiles%"), QStringLiteral("%windows%"),
                                    QStringLiteral("%system%"),       QStringLiteral("%help%"),
                                    QStringLiteral("%media%"),        QStringLiteral("%cursors%")};
    return Tokens;
}

} // namespace

TUpgradePaths TUpgradePaths::ForExecutable(const QString &AppFileName)
{
    TUpgradePaths paths;
    paths.AppFileName = AppFileName;
    paths.AppDir = WithSlash(QFileInfo(AppFileName).absolutePath());
    paths.UpgraderPath = paths.AppDir + UpgraderFileName;
    paths.QueueFile = WithSlash(QDir::tempPath()) + QueueFileName;
    paths.Folders.insert(QStringLiteral("%current%"), paths.AppDir);
    const auto add = [&paths](const QString &Token, QStandardPaths::StandardLocation Location) {
        const QString folder = QStandardPaths::writableLocation(Location);
        // When the platform reports no folder for a location, that token is left out of the map
        // and stays unreplaced in a destination.
        if (!folder.isEmpty())
            paths.Folders.insert(Token, WithSlash(folder));
    };
    add(QStringLiteral("%desktop%"), QStandardPaths::DesktopLocation);
    add(QStringLiteral("%mydocuments%"), QStandardPaths::DocumentsLocation);
    add(QStringLiteral("%mypictures%"), QStandardPaths::PicturesLocation);
    add(QStringLiteral("%appdata%"), QStandardPaths::GenericDataLocation);
    paths.Folders.insert(QStringLiteral("%temp%"), WithSlash(QDir::tempPath()));
    return paths;
}

std::optional<QString> ResolveDestination(const TUpgradeEntry &Entry, const TUpgradePaths &Paths,
                                          QString *Why)
{
    const auto fail = [Why](const QString &Reason) -> std::optional<QString> {
        if (Why != nullptr)
            *Why = Reason;
        return std::nullopt;
    };
    if (Entry.Destination.isEmpty()) {
        QString address = Entry.Address;
        address.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return fail(QStringLiteral("the address %1 names no file").arg(Entry.Address));
        return Paths.AppDir + name;
    }
    QString path = Entry.Destination;
    // Windows-only tokens are refused before substitution, so they never pass through as literal
    // path text.
    for (const QString &token : ForeignTokens()) {
        if (path.contains(token, Qt::CaseInsensitive))
            return fail(QStringLiteral("%1 names a folder this system does not have").arg(token));
    }
    for (auto it = Paths.Folders.cbegin(); it != Paths.Folders.cend(); ++it)
        path.replace(it.key(), it.value(), Qt::CaseInsensitive);
    // Example: "%desktop%\readme.txt" becomes the desktop folder with its slash, then
    // "/readme.txt"; cleanPath below removes the doubled slash.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QDir::isAbsolutePath(path))
        path = Paths.AppDir + path;
    // This check comes before cleanPath, which would strip a trailing "/" or fold "/.." into the
    // parent and leave a folder looking like a file.
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1String("/.")) ||
        path.endsWith(QLatin1String("/..")))
        return fail(QStringLiteral("the destination %1 names no file").arg(Entry.Destination));
    path = QDir::cleanPath(path);
    if (QFileInfo(path).fileName().isEmpty())
        return fail(QStringLiteral("the destination %1 names no file").arg(Entry.Destination));
    return path;
}

QByteArray QueueFileBytes(const QStringList &Destinations)
{
    QByteArray bytes;
    for (const QString &path : Destinations) {
        // Each path is one line ended by CR LF, written as UTF-16 little-endian with no byte-order
        // mark: "a" gives 61 00 0D 00 0A 00.
        const QString line = path + QStringLiteral("\r\n");
        for (const QChar c : line) {
            const char16_t unit = c.unicode();
            bytes.append(static_cast<char>(unit & 0xFF));
            bytes.append(static_cast<char>(unit >> 8));
        }
    }
    return bytes;
}

bool FolderAcceptsFiles(const QString &Path)
{
    QString folder = QFileInfo(Path).absolutePath();
    // The target folder may not exist yet, so this climbs to the nearest folder that does; if it
    // reaches a root that does not exist, the result is false.
    while (!QFileInfo(folder).exists()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return false;
        folder = parent;
    }
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(WithSlash(folder) + QStringLiteral(".xqz-write-probe-XXXXXX"));
    // A probe file is created in that folder; QTemporaryFile removes it by default when probe goes
    // out of scope.
    return probe.open();
}
