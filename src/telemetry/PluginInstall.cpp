#include "telemetry/PluginInstall.h"

#include "core/Functions.h"
#include "core/Log.h"
#include "telemetry/PluginIndex.h"
#include "telemetry/ScriptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString PluginsFolderOf(const QString &AppFolder)
{
    QString folder = AppFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("plugins");
}

// The folder entry of a rename or removal must reach the disk, or a power cut can bring back what
// was there before.
void SyncFolderOf(const QString &File)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(File).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes File; true when it is gone (also when it was never there).
bool RemoveFile(const QString &File, QString *Why = nullptr)
{
    if (::unlink(QFile::encodeName(File).constData()) == 0 || errno == ENOENT)
        return true;
    if (Why != nullptr)
        *Why = ErrnoText(errno);
    return false;
}

// Bytes to File, whole and on the disk; a link in its place is replaced, never followed.
bool WriteSynced(const QString &File, const QByteArray &Bytes, QString &Why)
{
    const QByteArray name = QFile::encodeName(File);
    if (!RemoveFile(File, &Why))
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        Why = ErrnoText(errno);
        return false;
    }
    qsizetype done = 0;
    while (done < Bytes.size()) {
        const ssize_t n =
            ::write(fd, Bytes.constData() + done, static_cast<std::size_t>(Bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Why = n < 0 ? ErrnoText(errno) : QStringLiteral("nothing could be written");
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Why = ErrnoText(errno);
        ::unlink(name.constData());
        return false;
    }
    return true;
}

// The meta script the journal names, when the journal can be read and names one that stays inside
// the plugins folder.
std::optional<QString> JournalPath(const QString &AppFolder)
{
    const TRegularFileRead read = ReadRegularFile(TPluginInstall::JournalFile(AppFolder), 4096);
    if (read.Failure != TRegularFileRead::None)
        return std::nullopt;
    const QString path =
        QString::fromUtf8(read.Bytes.data(), static_cast<qsizetype>(read.Bytes.size())).trimmed();
    if (!IsStoreIndexPath(path))
        return std::nullopt;
    return path;
}

// Undoes what an install or uninstall of the meta script Path had begun: its temporary files go,
// and so does the main script when the meta script is not in place (the plugin is absent then, and
// a main script there belongs to the change that was cut short). The names removed.
QStringList Undo(const QString &AppFolder, const QString &Path)
{
    QStringList removed;
    const std::optional<QString> meta = StorePluginFile(AppFolder, Path);
    const std::optional<QString> main = StorePluginFile(AppFolder, MainScriptPath(Path));
    if (!meta || !main)
        return removed;
    for (const QString &file : {TPluginInstall::TemporaryFile(*meta), TPluginInstall::TemporaryFile(*main)})
        if (QFileInfo::exists(file) && RemoveFile(file))
            removed << QFileInfo(file).fileName();
    if (!QFileInfo::exists(*meta) && QFileInfo::exists(*main) && RemoveFile(*main))
        removed << MainScriptPath(Path);
    SyncFolderOf(*meta);
    return removed;
}

} // namespace

TPluginInstall::TPluginInstall(const QString &AppFolder, const QString &MetaPath)
    : FAppFolder(AppFolder), FMetaPath(MetaPath), FMainPath(MainScriptPath(MetaPath))
{
}

TPluginInstall::~TPluginInstall()
{
    if (FOpen)
        Abandon();
}

QString TPluginInstall::JournalFile(const QString &AppFolder)
{
    return PluginsFolderOf(AppFolder) + QStringLiteral("/.store-install");
}

QString TPluginInstall::TemporaryFile(const QString &File)
{
    const QFileInfo info(File);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".store-part");
}

bool TPluginInstall::Begin(QString &Why)
{
    QString why;
    if (!IsStoreIndexPath(FMetaPath, &why)) {
        Why = FMetaPath + QLatin1Char(' ') + why;
        return false;
    }
    const std::optional<QString> meta = StorePluginFile(FAppFolder, FMetaPath, &why);
    const std::optional<QString> main = meta ? StorePluginFile(FAppFolder, FMainPath, &why) : std::nullopt;
    if (!meta || !main) {
        Why = (meta ? FMainPath : FMetaPath) + QLatin1Char(' ') + why;
        return false;
    }
    if (!QDir().mkpath(QFileInfo(*meta).absolutePath())) {
        Why = QStringLiteral("the folder of %1 cannot be made").arg(FMetaPath);
        return false;
    }
    // The journal's name names it: nothing else lives under it.
    if (!SaveFileAtomically(JournalFile(FAppFolder), FMetaPath.toUtf8() + '\n', &why)) {
        Why = QStringLiteral("the plugins folder cannot be written (%1)").arg(why);
        return false;
    }
    FMetaFile = *meta;
    FMainFile = *main;
    FOpen = true;
    return true;
}

bool TPluginInstall::Stage(const QString &Path, const QByteArray &Body, QString &Why)
{
    const bool meta = Path == FMetaPath;
    if (!FOpen || (!meta && Path != FMainPath)) {
        Why = QStringLiteral("%1 is no file of this install").arg(Path);
        return false;
    }
    if (Body.size() > MaxScriptFileSize) {
        Why = QStringLiteral("%1 has %2 bytes, more than a plugin script may have (%3 MiB)")
                  .arg(Path)
                  .arg(Body.size())
                  .arg(MaxScriptFileSize / (1024 * 1024));
        return false;
    }
    // A link may have appeared on the way since Begin: the file is placed where it was checked, or not
    // at all.
    QString why;
    const std::optional<QString> file = StorePluginFile(FAppFolder, Path, &why);
    if (!file || *file != (meta ? FMetaFile : FMainFile)) {
        Why = Path + QLatin1Char(' ') + why;
        return false;
    }
    if (!WriteSynced(TemporaryFile(*file), Body, why)) {
        Why = QStringLiteral("%1 could not be written (%2)").arg(Path, why);
        return false;
    }
    (meta ? FStagedMeta : FStagedMain) = true;
    return true;
}

bool TPluginInstall::Commit(QString &Why)
{
    if (!FOpen || !FStagedMeta || !FStagedMain) {
        Why = QStringLiteral("the download of %1 is not complete").arg(FStagedMeta ? FMainPath : FMetaPath);
        Abandon();
        return false;
    }
    const auto fail = [&](const QString &Text) {
        Why = Text;
        // Its meta script is gone by now: the plugin is left absent, not half there.
        Undo(FAppFolder, FMetaPath);
        RemoveFile(JournalFile(FAppFolder));
        FOpen = false;
        return false;
    };
    QString why;
    // From here on the plugin is absent until its new meta script is in place.
    if (!RemoveFile(FMetaFile, &why))
        return fail(QStringLiteral("%1 could not be replaced (%2)").arg(FMetaPath, why));
    if (std::rename(QFile::encodeName(TemporaryFile(FMainFile)).constData(),
                    QFile::encodeName(FMainFile).constData()) != 0)
        return fail(QStringLiteral("%1 could not be put in place (%2)").arg(FMainPath, ErrnoText(errno)));
    SyncFolderOf(FMainFile);
    if (std::rename(QFile::encodeName(TemporaryFile(FMetaFile)).constData(),
                    QFile::encodeName(FMetaFile).constData()) != 0)
        return fail(QStringLiteral("%1 could not be put in place (%2)").arg(FMetaPath, ErrnoText(errno)));
    SyncFolderOf(FMetaFile);
    RemoveFile(JournalFile(FAppFolder));
    FOpen = false;
    return true;
}

void TPluginInstall::Abandon()
{
    if (!FOpen)
        return;
    RemoveFile(TemporaryFile(FMetaFile));
    RemoveFile(TemporaryFile(FMainFile));
    RemoveFile(JournalFile(FAppFolder));
    FOpen = false;
}

bool TPluginInstall::Uninstall(const QString &AppFolder, const QString &MetaPath, QString &Why)
{
    QString why;
    const std::optional<QString> meta = StorePluginFile(AppFolder, MetaPath, &why);
    const std::optional<QString> main =
        meta ? StorePluginFile(AppFolder, MainScriptPath(MetaPath), &why) : std::nullopt;
    if (!meta || !main) {
        Why = (meta ? MainScriptPath(MetaPath) : MetaPath) + QLatin1Char(' ') + why;
        return false;
    }
    if (!SaveFileAtomically(JournalFile(AppFolder), MetaPath.toUtf8() + '\n', &why)) {
        Why = QStringLiteral("the plugins folder cannot be written (%1)").arg(why);
        return false;
    }
    // The meta script first: from then on the plugin is absent, whatever follows.
    const bool removed = RemoveFile(*meta, &why) && RemoveFile(*main, &why);
    if (!removed)
        Why = QStringLiteral("%1 could not be removed (%2)")
                  .arg(QFileInfo::exists(*meta) ? MetaPath : MainScriptPath(MetaPath), why);
    SyncFolderOf(*meta);
    RemoveFile(JournalFile(AppFolder));
    return removed;
}

void FinishInterruptedInstall(const QString &AppFolder)
{
    const QString journal = TPluginInstall::JournalFile(AppFolder);
    if (!QFileInfo(journal).isFile())
        return;
    if (const std::optional<QString> path = JournalPath(AppFolder)) {
        const QStringList removed = Undo(AppFolder, *path);
        LogMessage(etWarning, QStringLiteral("Plugin store: the install or removal of %1 was cut short; %2")
                                  .arg(*path, removed.isEmpty() ? QStringLiteral("nothing was left to remove")
                                                                : QStringLiteral("removed ") +
                                                                      removed.join(QStringLiteral(", "))));
    } else {
        LogMessage(etWarning,
                   QStringLiteral("Plugin store: the install or removal of a plugin was cut short, and its "
                                  "journal names no plugin file; only the journal was removed"));
    }
    RemoveFile(journal);
    SyncFolderOf(journal);
}
