#include "core/Unpack.h"

#include "core/Consts.h"
#include "core/Functions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterCoreResources()
{
    Q_INIT_RESOURCE(core);
}

void InitCoreResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterCoreResources);
}

bool ExtractResourceToFile(const QString &ResName, const QString &FileName)
{
    InitCoreResources();
    // exists() follows links; a dangling link still occupies the name.
    const QFileInfo target(FileName);
    if (target.exists() || target.isSymLink())
        return false;

    // Look the resource up before anything is created on disk.
    QFile resource(ResName);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = resource.readAll();
    if (resource.error() != QFileDevice::NoError)
        return false;

    QTemporaryFile temp(WriteTempTemplate(FileName));
    if (!temp.open())
        return false;
    // Held until the file has its name: the start's clean-up never takes a file being written.
    LockWriteTemp(temp.handle());
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return false; // the temporary file removes itself
    // Temporary files are created private to the user; an unpacked file gets the usual rights.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    temp.close();

    // QFile::rename never replaces an existing file, so a target that appeared meanwhile stays.
    const QString tempName = temp.fileName();
    temp.setAutoRemove(false);
    if (!QFile::rename(tempName, FileName)) {
        QFile::remove(tempName);
        return false;
    }
    return true;
}

void ExtractHelpFile()
{
    InitCoreResources();
    if (AppFolder().isEmpty())
        return;
    const QString source = QStringLiteral(":/help");
    const QString folder = AppFolder() + QStringLiteral("help");
    if (!QDir().mkpath(folder))
        return;
    // What an unpacking cut short left behind (the help folder is ours alone).
    RemoveStaleWriteTemps(folder);
    QDirIterator folders(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext())
        RemoveStaleWriteTemps(folders.next());
    QDirIterator pages(source, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString page = pages.next();
        const QString relative = QDir(source).relativeFilePath(page);
        const QString target = folder + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            continue;
        ExtractResourceToFile(page, target);
    }
}

void ExtractSSLLibraries()
{
    // The network layer uses the system's OpenSSL through Qt's TLS plugin; the program carries no
    // TLS libraries of its own on Linux.
}

void ExtractPythonRuntime()
{
    // The embedded interpreter is the system's libpython (python3 package); the program carries no
    // runtime of its own on Linux.
}
