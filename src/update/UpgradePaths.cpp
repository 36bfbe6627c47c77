/*
 * Works out where upgrade files go and whether they may go there. ForExecutable derives every path
 * from the executable and maps folder tokens to this user's folders. ResolveDestination turns a
 * queue entry into a full path with that map, and refuses one that would leave its folder,
 * comparing paths after Resolved and Inside have followed their links. QueueFileBytes encodes the
 * accepted paths for the external updater, and FolderAcceptsFiles probes whether a file can be
 * created where one is due.
 */
#include "update/UpgradePaths.h"

#include "updater/SwapJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryFile>

namespace {

QString WithSlash(QString Folder)
{
    // A trailing "/" lets callers append a file name directly: "/opt/app" becomes "/opt/app/".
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

// Path with every symbolic link of its existing part resolved: the deepest folder (or file) of it
// that exists, as the system finds it, followed by the rest unchanged.
QString Resolved(const QString &Path)
{
    QString existing = QDir::cleanPath(Path);
    QString rest;
    // Walks up one part at a time until something exists, counting a dangling link as existing,
    // and keeps the cut-off tail in rest: "/opt/app/new/x" with only "/opt/app" present gives
    // existing "/opt/app" and rest "/new/x".
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // When nothing exists down to the first slash, the cleaned path is returned without
        // resolving.
        if (slash <= 0)
            return QDir::cleanPath(Path);
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // A link that leads nowhere stays as it is: the check below then compares its own path.
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

// Path lies below Folder, both with their links resolved.
bool Inside(const QString &Path, const QString &Folder)
{
    const QString folder = Resolved(Folder);
    const QString path = Resolved(Path);
    // The prefix is the folder plus "/", so "/opt/app2" is not inside "/opt/app". The root already
    // ends in "/", and the folder itself does not count as inside.
    return path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) &&
           path != folder;
}

} // namespace

TUpgradePaths TUpgradePaths::ForExecutable(const QString &AppFileName)
{
    TUpgradePaths paths;
    paths.AppFileName = AppFileName;
    // absolutePath drops the file name, and WithSlash then ends the folder with "/".
    paths.AppDir = WithSlash(QFileInfo(AppFileName).absolutePath());
    paths.UpgraderPath = paths.AppDir + UpgraderFileName;
    paths.QueueFile = WithSlash(QDir::tempPath()) + QueueFileName;
    paths.JournalFile = paths.AppDir + QLatin1String(SwapJournal::FileName);
    paths.Folders.insert(QStringLiteral("%current%"), paths.AppDir);
    const auto add = [&paths](const QString &Token, QStandardPaths::StandardLocation Location) {
        const QString folder = QStandardPaths::writableLocation(Location);
        // A location the system does not report is left out of the map.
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
    // The folder a destination must stay in, and how the user knows it.
    QString folder = Paths.AppDir;
    QString token; // empty: no token, the program's folder
    QString path;
    if (Entry.Destination.isEmpty()) {
        QString address = Entry.Address;
        address.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The name is what follows the last slash once backslashes have become slashes:
        // "a/b/app.zip" gives "app.zip", while an address ending in "/" gives an empty name and is
        // refused.
        const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return fail(QStringLiteral("the address %1 names no file").arg(Entry.Address));
        path = Paths.AppDir + name;
    } else {
        QString rest = Entry.Destination;
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A foreign token anywhere in the destination refuses it, before the known tokens are
        // tried.
        for (const QString &foreign : ForeignTokens()) {
            if (rest.contains(foreign, Qt::CaseInsensitive))
                return fail(QStringLiteral("%1 names a folder this system does not have").arg(foreign));
        }
        // A token says which folder the file goes to, so it can only start a destination.
        for (auto it = Paths.Folders.cbegin(); it != Paths.Folders.cend(); ++it) {
            // Matching ignores case, and the first key in map order that matches wins; it is cut
            // off, so "%Desktop%/notes.txt" leaves rest "/notes.txt" below the desktop folder.
            if (rest.startsWith(it.key(), Qt::CaseInsensitive)) {
                folder = it.value();
                token = it.key();
                rest = rest.mid(it.key().size());
                break;
            }
        }
        // Once the leading token is removed, a second token anywhere in the rest refuses the
        // entry.
        for (auto it = Paths.Folders.cbegin(); it != Paths.Folders.cend(); ++it) {
            if (rest.contains(it.key(), Qt::CaseInsensitive))
                return fail(QStringLiteral("the destination %1 has %2 after its start")
                                .arg(Entry.Destination, it.key()));
        }
        // After a token, rest may begin with "/" because it is joined to that token's folder;
        // without a token, an absolute rest would not be below the program's folder.
        if (token.isEmpty() && QDir::isAbsolutePath(rest))
            return fail(QStringLiteral("the destination %1 is an absolute path").arg(Entry.Destination));
        // A rest that is empty, ends in "/" or ends in "." or ".." names a folder rather than a
        // file.
        if (rest.isEmpty() || rest.endsWith(QLatin1Char('/')) || rest == QLatin1String(".") ||
            rest == QLatin1String("..") || rest.endsWith(QLatin1String("/.")) ||
            rest.endsWith(QLatin1String("/..")))
            return fail(QStringLiteral("the destination %1 names no file").arg(Entry.Destination));
        path = WithSlash(folder) + rest;
    }
    // cleanPath collapses "//", "." and ".." before the check below: AppDir "/opt/app/" with rest
    // "../etc/x" becomes "/opt/etc/x", which Inside then refuses.
    path = QDir::cleanPath(path);
    if (QFileInfo(path).fileName().isEmpty())
        return fail(QStringLiteral("the destination %1 names no file").arg(Entry.Destination));
    // After "..", and after the links on the way, the file must still be in its folder.
    if (!Inside(path, folder)) {
        const QString named = Entry.Destination.isEmpty() ? Entry.Address : Entry.Destination;
        const QString where = token.isEmpty()
                                  ? QStringLiteral("the program's folder %1").arg(QDir::cleanPath(folder))
                                  : QStringLiteral("%1 (%2)").arg(token, QDir::cleanPath(folder));
        return fail(QStringLiteral("the destination %1 leaves %2").arg(named, where));
    }
    return path;
}

QByteArray QueueFileBytes(const QStringList &Destinations)
{
    QString text;
    for (const QString &path : Destinations)
        text += path + QStringLiteral("\r\n");
    // Each line ends in CR LF.
    return QStringEncoder(QStringConverter::Utf16LE).encode(text); // without a byte-order mark
}

bool FolderAcceptsFiles(const QString &Path)
{
    QString folder = QFileInfo(Path).absolutePath();
    // Climbs to the nearest existing folder above Path; reaching the top without finding one gives
    // false.
    while (!QFileInfo(folder).exists()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return false;
        folder = parent;
    }
    // An existing file where a folder is due cannot take new files.
    if (!QFileInfo(folder).isDir())
        return false;
    // The probe gets a random suffix and is removed when it goes out of scope, so success leaves
    // nothing behind.
    QTemporaryFile probe(WithSlash(folder) + QStringLiteral(".xqz-write-probe-XXXXXX"));
    return probe.open();
}
