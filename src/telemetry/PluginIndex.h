#pragma once
// The plugin store's index "plugins.json" and the rules for the files it names.
//
// The index is {"plugins": [{"name": ..., "path": ..., "version": ...}, ...]}; a plugin's "path" is
// its meta script relative to the program folder and to the store's address, such as
// "plugins/abc.xqp", and its main script is the same path with ".xqe". Only paths below the
// plugins folder that end in ".xqp" are taken: no "..", no root, nothing that leads out of the
// plugins folder through a symbolic link.

#include "core/RecordReflection.h"
#include "telemetry/PluginInfo.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct TPluginMeta
{
    QString name;
    QString path;
    QString version;
};
XQZ_DESCRIBE_RECORD(TPluginMeta, (name, path, version));

struct TPluginMetas
{
    std::vector<TPluginMeta> plugins;
};
XQZ_DESCRIBE_RECORD(TPluginMetas, (plugins));

// What ReadPluginIndex made of an index.
struct TPluginIndexRead
{
    // The entries that read as entries, in order.
    TPluginMetas Metas;
    // Why the index as a whole could not be read ("invalid JSON text: ...", "it is not a JSON
    // object", "it has no \"plugins\" list"); empty when it could. An empty text is an empty index.
    QString Error;
    // The entries left out: their numbers from 1 and why ("it is not an object").
    struct TSkipped
    {
        int Number;
        QString Why;
    };
    std::vector<TSkipped> Skipped;
};

// The index as the store window lists it: an entry that does not read (not an object, a field that
// is no text) is left out and named, the others are kept.
TPluginIndexRead ReadPluginIndex(const QString &Text);
// The entries ReadPluginIndex keeps.
TPluginMetas ParsePluginIndex(const QString &Text);

// Text holds a Unicode control of the writing direction (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), which makes a name show as something else than it is: "plugins/\u202Egpj.xqp"
// shows as "plugins/pqx.jpg".
bool HasBidiControl(const QString &Text);

// Path has the form "plugins/[folder/...]name.xqp" (or ".xqe"): relative, "/"-separated, no empty,
// "." or ".." part, no backslash, control character or direction control. False with the reason
// otherwise, worded to follow "its path" ("has a backslash").
bool IsStorePluginPath(const QString &Path, QString *Why = nullptr);
// The same for an index entry, which names the meta script (".xqp").
bool IsStoreIndexPath(const QString &Path, QString *Why = nullptr);

// The main script of the meta script Path: its extension replaced by ".xqe".
QString MainScriptPath(const QString &Path);

// AppFolder + Path when Path is a store path that stays inside AppFolder's plugins folder once
// the symbolic links on the way are followed; nothing (and the reason) otherwise.
std::optional<QString> StorePluginFile(const QString &AppFolder, const QString &Path, QString *Why = nullptr);

// The states of a listed plugin.
inline const QString StatusInstalled = QStringLiteral("Installed");
inline const QString StatusBroken = QStringLiteral("Broken");
inline const QString StatusNotInstalled = QStringLiteral("Not Installed");
inline const QString StatusLocal = QStringLiteral("Local");

// From the files on disk: "Installed" (meta and main script), "Broken" (the meta script alone) or
// "Not Installed".
QString GetPluginStatus(const QString &AppFolder, const QString &Path);
// 0 "Not Installed", 1 "Installed", 2 "Broken", 3 "Local", 255 anything else.
std::uint8_t PluginStatusIndex(const QString &Status);
// What the context menu offers for a state: "Install", "Uninstall", "Re-Install", "Not Available".
QString PluginActionCaption(const QString &Status);
