#include "core/Consts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString gAppFolder;
QString gPluginsFolder;

QString WithSlash(QString folder)
{
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

QString TNameValueList::Value(const QString &name) const
{
    for (const auto &[key, value] : FItems)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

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
    std::erase_if(FItems, [&](const auto &item) { return item.first.compare(name, Qt::CaseInsensitive) == 0; });
}

const QString &AppFolder() { return gAppFolder; }

const QString &PluginsFolder() { return gPluginsFolder; }

void SetAppFolder(const QString &folder)
{
    gAppFolder = WithSlash(folder);
    gPluginsFolder = gAppFolder + QStringLiteral("plugins/");
}

const QString &InitAppFolder()
{
    // Installed system-wide the executable's folder is read-only; settings, logs and profiles
    // then live in the per-user data folder.
    QString folder = QCoreApplication::applicationDirPath();
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || !info.isWritable()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(folder);
    }
    SetAppFolder(folder);
    return gAppFolder;
}
