/*
 * Holds the application and plugins folders as file-level strings and implements the
 * case-insensitive name=value list. The folders are set either by SetAppFolder or at start by
 * InitAppFolder, which runs ChooseAppFolder and logs its outcome. ChooseAppFolder takes the
 * executable's folder when it is writable, else the per-user folder. On a first start there it
 * carries "profiles", "presets" and then the settings file across, stopping at the first failure.
 */
#include "core/Consts.h"

#include "core/Functions.h"
#include "core/IniFile.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString gAppFolder;
// What InitAppFolder found; SetAppFolder resets it to empty.
TAppFolderChoice gChoice;
QString gPluginsFolder;

// Makes a folder absolute against the current directory, drops "." and ".." parts and ends it in
// "/", so names can simply be appended. For example, "a/b/../c" from "/home/u" gives
// "/home/u/a/c/".
QString WithSlash(QString folder)
{
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    // cleanPath strips a trailing slash except on the root "/", which therefore gets no second
    // one.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

// A linear scan that returns the first case-insensitive match, or an empty string when the name is
// absent.
QString TNameValueList::Value(const QString &name) const
{
    for (const auto &[key, value] : FItems)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// An existing entry keeps its position and its first spelling; only a new name is appended at the
// end.
void TNameValueList::SetValue(const QString &name, const QString &value)
{
    for (auto &[key, current] : FItems)
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            current = value;
            return;
        }
    FItems.emplace_back(name, value);
}

bool TNameValueList::Contains(const QString &name) const
{
    for (const auto &item : FItems)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TNameValueList::Remove(const QString &name)
{
    // Removes every entry that matches, although SetValue never creates two.
    std::erase_if(FItems, [&](const auto &item) { return item.first.compare(name, Qt::CaseInsensitive) == 0; });
}

const QString &AppFolder() { return gAppFolder; }

const QString &PluginsFolder() { return gPluginsFolder; }

void SetAppFolder(const QString &folder)
{
    // Cleared first because InitAppFolder calls this and then stores its own choice, so the
    // assignment there must come after.
    gChoice = TAppFolderChoice{};
    gAppFolder = WithSlash(folder);
    gPluginsFolder = gAppFolder + QStringLiteral("plugins/");
}

namespace {
// Copies folder From into To (which must not exist) through a temporary name beside To, so that To
// appears whole or not at all.
bool CopyFolder(const QString &From, const QString &To, QString &Error)
{
    // For To "/x/profiles" the partial folder is "/x/.profiles.copying"; a leftover from an
    // interrupted copy is removed before starting.
    const QString partial = QFileInfo(To).absolutePath() + QStringLiteral("/.") + QFileInfo(To).fileName() +
                            QStringLiteral(".copying");
    if (QFileInfo::exists(partial) && !QDir(partial).removeRecursively()) {
        Error = QStringLiteral("%1 is in the way").arg(partial);
        return false;
    }
    QDirIterator it(From, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    if (!QDir().mkpath(partial)) {
        Error = QStringLiteral("cannot create %1").arg(partial);
        return false;
    }
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = partial + QLatin1Char('/') + QDir(From).relativeFilePath(source);
        // Links are not followed out of the folder: only what lies in it is the user's.
        if (info.isSymLink())
            continue;
        if (info.isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target)) {
            Error = QStringLiteral("cannot copy %1").arg(source);
            // A failed entry discards the whole partial folder, so no half copy is left under
            // either name.
            QDir(partial).removeRecursively();
            return false;
        }
    }
    // To appears only here, after every entry has been copied.
    if (!QDir().rename(partial, To)) {
        Error = QStringLiteral("cannot create %1").arg(To);
        QDir(partial).removeRecursively();
        return false;
    }
    return true;
}
} // namespace

TAppFolderChoice ChooseAppFolder(const QString &ExeFolder, bool ExeFolderWritable, const QString &UserFolder,
                                 const QString &SettingsFileName)
{
    TAppFolderChoice choice;
    choice.ExeFolder = WithSlash(ExeFolder);
    choice.ExeFolderWritable = ExeFolderWritable;
    // A writable executable folder is used as it is, and nothing is copied.
    if (ExeFolderWritable) {
        choice.Folder = choice.ExeFolder;
        return choice;
    }
    choice.Folder = WithSlash(UserFolder);
    QDir().mkpath(choice.Folder);
    // When both paths name the same folder there is nothing to copy from.
    if (choice.Folder == choice.ExeFolder)
        return choice;
    const QString settings = choice.Folder + SettingsFileName;
    const QString oldSettings = choice.ExeFolder + SettingsFileName;
    // Because the settings file is copied last, its presence in Folder marks a finished first
    // start. Without an old settings file there is nothing to carry over.
    if (QFileInfo::exists(settings) || !QFileInfo(oldSettings).isFile())
        return choice;
    for (const QString &name : {QStringLiteral("profiles"), QStringLiteral("presets")}) {
        const QFileInfo from(choice.ExeFolder + name);
        // A folder already present in Folder is skipped, so a rerun after an interrupted start
        // copies only what is still missing.
        if (!from.isDir() || QFileInfo::exists(choice.Folder + name))
            continue;
        // The first failure stops here, before the settings file, so the next start tries again.
        if (!CopyFolder(from.filePath(), choice.Folder + name, choice.CopyError))
            return choice;
        choice.Copied << name;
    }
    // No more than the settings store reads is carried over: a larger file would be refused there
    // at every start (and no setting saved), and read whole it would hold up the start for as long
    // as copying it takes, gigabytes even.
    QFile file(oldSettings);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(TIniFile::MaxFileSize + 1);
    // isOpen is false when open failed; error() catches a failed read.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        choice.CopyError = QStringLiteral("cannot read %1: %2").arg(oldSettings, file.errorString());
        return choice;
    }
    if (bytes.size() > TIniFile::MaxFileSize) {
        choice.CopyError =
            QStringLiteral("%1 is larger than %2 bytes").arg(oldSettings).arg(TIniFile::MaxFileSize);
        return choice;
    }
    if (!SaveFileAtomically(settings, bytes, &choice.CopyError))
        return choice;
    choice.Copied << SettingsFileName;
    return choice;
}

const QString &InitAppFolder(const QString &SettingsFileName)
{
    // Installed system-wide the executable's folder is read-only; settings, logs and profiles
    // then live in the per-user data folder.
    const QString exeFolder = QCoreApplication::applicationDirPath();
    const QFileInfo info(exeFolder);
    // An empty path means the executable's folder could not be found, and it is then treated as
    // read-only.
    const bool writable = !exeFolder.isEmpty() && info.isDir() && info.isWritable();
    const TAppFolderChoice choice =
        ChooseAppFolder(exeFolder, writable,
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), SettingsFileName);
    SetAppFolder(choice.Folder);
    // Stored after SetAppFolder, which would otherwise wipe it.
    gChoice = choice;
    if (!gChoice.ExeFolderWritable)
        LogMessage(etInfo,
                   QStringLiteral("The program's folder %1 cannot be written: settings, profiles and logs "
                                  "are kept in %2")
                       .arg(gChoice.ExeFolder, gChoice.Folder));
    if (!gChoice.Copied.isEmpty())
        LogMessage(etInfo,
                   QStringLiteral("Copied %1 from %2 to %3")
                       .arg(gChoice.Copied.join(QStringLiteral(", ")), gChoice.ExeFolder, gChoice.Folder));
    if (!gChoice.CopyError.isEmpty())
        LogMessage(etWarning, QStringLiteral("Settings and profiles could not be copied from %1 to %2: %3")
                                  .arg(gChoice.ExeFolder, gChoice.Folder, gChoice.CopyError));
    return gAppFolder;
}

const TAppFolderChoice &AppFolderChoice()
{
    return gChoice;
}
