/*
 * Reads the store's index into the entries it keeps and the ones it skips, and checks each named
 * path against the plugins folder rules: syntax first, then where it really lands on disk once
 * symbolic links are followed. It also works out the main script beside a meta script, and turns
 * what is on disk into a state and a menu caption. The window and the install both use these
 * checks, so their wording ends up in the log.
 */
#include "telemetry/PluginIndex.h"

#include "core/BrixJson.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

TPluginIndexRead ReadPluginIndex(const QString &Text)
{
    TPluginIndexRead read;
    // An empty text is an empty index with no Error, not a failure.
    if (Text.isEmpty())
        return read;
    nlohmann::json json;
    if (!BrixJsonDetail::ParseLenient(Text, json, &read.Error))
        return read;
    if (!json.is_object()) {
        read.Error = QStringLiteral("it is not a JSON object");
        return read;
    }
    const auto list = json.find("plugins");
    if (list == json.end() || !list->is_array()) {
        read.Error = QStringLiteral("it has no \"plugins\" list");
        return read;
    }
    // Every item is counted, skipped or kept, so a Skipped number is the entry's place in the
    // list: with [1, {...}] the first is skipped as number 1.
    int number = 0;
    for (const nlohmann::json &item : *list) {
        ++number;
        TPluginMeta meta;
        QString why;
        if (!item.is_object())
            read.Skipped.push_back({number, QStringLiteral("it is not an object")});
        else if (!BrixJsonDetail::ReadRecord(item, meta, std::string(), &why))
            read.Skipped.push_back({number, why});
        else
            read.Metas.plugins.push_back(std::move(meta));
    }
    return read;
}

TPluginMetas ParsePluginIndex(const QString &Text)
{
    return ReadPluginIndex(Text).Metas;
}

bool HasBidiControl(const QString &Text)
{
    // Each listed control lies below U+FFFF, so checking single UTF-16 units finds them all.
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

bool IsStorePluginPath(const QString &Path, QString *Why)
{
    const auto fail = [Why](const QString &Reason) {
        if (Why != nullptr)
            *Why = Reason;
        return false;
    };
    // The order of the checks decides which reason is given when a path breaks several rules.
    for (const QChar c : Path) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return fail(QStringLiteral("has a control character"));
        if (c == QLatin1Char('\\'))
            return fail(QStringLiteral("has a backslash"));
    }
    if (HasBidiControl(Path))
        return fail(QStringLiteral("has a Unicode control of the writing direction"));
    const QStringList parts = Path.split(QLatin1Char('/'));
    // "plugins" alone splits into one part; "/plugins/a.xqp" starts with an empty part, so it is
    // refused here as not in the plugins folder.
    if (parts.size() < 2 || parts.front() != QLatin1String("plugins"))
        return fail(QStringLiteral("is not in the plugins folder"));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return fail(QStringLiteral("has an empty, \".\" or \"..\" part"));
    }
    const QString name = parts.back();
    // A name of exactly four characters is the bare extension, such as ".xqp", with no plugin name
    // in front.
    if ((!name.endsWith(QLatin1String(".xqp"), Qt::CaseInsensitive) &&
         !name.endsWith(QLatin1String(".xqe"), Qt::CaseInsensitive)) ||
        name.size() == 4)
        return fail(QStringLiteral("names no plugin script (.xqp or .xqe)"));
    return true;
}

QString MainScriptPath(const QString &Path)
{
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    // Only a dot after the last slash is an extension: "plugins/a.b/c" becomes
    // "plugins/a.b/c.xqe", and "plugins/abc.xqp" becomes "plugins/abc.xqe".
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? Path.left(dot) : Path) + QStringLiteral(".xqe");
}

bool IsStoreIndexPath(const QString &Path, QString *Why)
{
    if (!IsStorePluginPath(Path, Why))
        return false;
    if (!Path.endsWith(QLatin1String(".xqp"), Qt::CaseInsensitive)) {
        if (Why != nullptr)
            *Why = QStringLiteral("names no meta script (.xqp)");
        return false;
    }
    return true;
}

std::optional<QString> StorePluginFile(const QString &AppFolder, const QString &Path, QString *Why)
{
    if (!IsStorePluginPath(Path, Why))
        return std::nullopt;
    QString folder = AppFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString file = folder + Path;
    // The plugins folder as it really is (it may itself be a link the user made).
    const QString plugins = folder + QStringLiteral("plugins");
    QString root = QFileInfo(plugins).canonicalFilePath();
    // The canonical path is empty while the plugins folder does not exist, so the real program
    // folder plus "/plugins" stands in for it.
    if (root.isEmpty())
        root = QDir(folder).canonicalPath() + QStringLiteral("/plugins");
    // A link in the file's place is written through, so it must lead somewhere inside. Otherwise the
    // deepest part of the path that exists decides where the rest will be made.
    QString existing = file;
    if (!QFileInfo(file).isSymLink()) {
        // Climbs to the deepest existing ancestor but never above the plugins folder: for
        // "plugins/new/x.xqp" with no "new", it stops at "plugins".
        while (!QFileInfo::exists(existing) && existing.size() > plugins.size())
            existing = QFileInfo(existing).absolutePath();
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    // An empty canonical path from a symbolic link means a dangling link and is refused; an empty
    // one otherwise means nothing exists yet and is accepted.
    if ((real.isEmpty() && QFileInfo(existing).isSymLink()) ||
        (!real.isEmpty() && real != root && !real.startsWith(root + QLatin1Char('/')))) {
        if (Why != nullptr)
            *Why = QStringLiteral("leads out of the plugins folder");
        return std::nullopt;
    }
    return file;
}

QString GetPluginStatus(const QString &AppFolder, const QString &Path)
{
    // AppFolder is joined to Path with no separator, so it must end with '/'.
    if (!QFileInfo::exists(AppFolder + Path))
        return StatusNotInstalled;
    return QFileInfo::exists(AppFolder + MainScriptPath(Path)) ? StatusInstalled : StatusBroken;
}

std::uint8_t PluginStatusIndex(const QString &Status)
{
    if (Status == StatusNotInstalled)
        return 0;
    if (Status == StatusInstalled)
        return 1;
    if (Status == StatusBroken)
        return 2;
    if (Status == StatusLocal)
        return 3;
    return 255;
}

QString PluginActionCaption(const QString &Status)
{
    // "Local" and unknown states both fall to the default, so they offer no action.
    switch (PluginStatusIndex(Status)) {
    case 0:
        return QStringLiteral("Install");
    case 1:
        return QStringLiteral("Uninstall");
    case 2:
        return QStringLiteral("Re-Install");
    default:
        return QStringLiteral("Not Available");
    }
}
