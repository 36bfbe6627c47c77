#pragma once
// What the plugin-install kill test and its child agree on: the store's one plugin and the bytes of
// its scripts in each generation.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace PluginInstallKillFiles {

inline const QString MetaPath = QStringLiteral("plugins/kill/k.xqp");
inline const QString MainPath = QStringLiteral("plugins/kill/k.xqe");

inline QByteArray Index()
{
    return R"({"plugins": [{"name": "Killed", "path": "plugins/kill/k.xqp", "version": "1"}]})";
}

// A script of generation G: its first line names the generation and which script it is, then
// 64 KiB of lines that say the same, so that a cut-off or mixed file shows.
inline QByteArray Script(std::uint32_t G, const char *Which)
{
    const QByteArray line = "# " + QByteArray(Which) + " of generation " + QByteArray::number(G) + "\n";
    QByteArray bytes;
    while (bytes.size() < 64 * 1024)
        bytes += line;
    return bytes;
}

// The generation a script's first line names; nothing when it names none.
inline std::optional<std::uint32_t> Generation(const QByteArray &Bytes)
{
    const qsizetype at = Bytes.indexOf(" of generation ");
    const qsizetype end = Bytes.indexOf('\n');
    if (at < 0 || end < at)
        return std::nullopt;
    bool ok = false;
    const std::uint32_t g = Bytes.mid(at + 15, end - at - 15).toUInt(&ok);
    return ok ? std::optional<std::uint32_t>(g) : std::nullopt;
}

} // namespace PluginInstallKillFiles
