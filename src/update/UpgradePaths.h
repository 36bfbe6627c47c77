#pragma once
// Where the files of an upgrade go: the executable and its folder, the external updater beside it,
// the queue file in the temporary folder, and the folders that a destination's tokens ("%current%",
// "%desktop%"...) stand for.

#include "update/UpdateInfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct TUpgradePaths
{
    // The running executable, and its folder with a trailing "/".
    QString AppFileName;
    QString AppDir;
    // The external updater, written beside the executable for the hand-over.
    QString UpgraderPath;
    // The list of downloads that have a destination, read by the external updater.
    QString QueueFile;
    // The record of the swap, beside the executable (tools/updater/SwapJournal.h).
    QString JournalFile;
    // Token (lower case, with its "%" signs) -> folder with a trailing "/". Tokens that name
    // folders this system does not have ("%windows%", "%system%"...) are absent.
    QMap<QString, QString> Folders;

    // The paths of the executable AppFileName, with this user's folders.
    static TUpgradePaths ForExecutable(const QString &AppFileName);
};

// The file name of the external updater.
inline const QString UpgraderFileName = QStringLiteral("xqz-updater");
// The file name of the queue file in the temporary folder.
inline const QString QueueFileName = QStringLiteral("UpgraderQueue.txt");
// Downloads are written under their destination's name with this suffix until the updater moves
// them into place.
inline const QString TempSuffix = QStringLiteral(".uTMP");

// The full path a queue entry's download is meant for (without the suffix): the destination below
// the folder of the token it starts with ("%current%", "%desktop%"...), or below AppDir when it
// starts with none; without a destination, AppDir + the address's file name. The path must stay
// in that folder after "..", and after every symbolic link on its way. Nothing (and the reason in
// Why, naming the destination) when it leaves the folder, is absolute without a token, has a token
// anywhere but at its start, names a folder this system does not have, or names no file.
std::optional<QString> ResolveDestination(const TUpgradeEntry &Entry, const TUpgradePaths &Paths,
                                          QString *Why = nullptr);

// The queue file's bytes: each path followed by CR LF, UTF-16 little-endian without a byte-order
// mark.
QByteArray QueueFileBytes(const QStringList &Destinations);

// The folder that a file at Path would be written into, or the nearest one above it that exists,
// accepts a new file: checked by creating and removing one there.
bool FolderAcceptsFiles(const QString &Path);
