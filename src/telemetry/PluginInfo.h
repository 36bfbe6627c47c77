#pragma once
// A plugin is a pair of Python files in the plugins folder: a meta script ("abc.xqp") that leaves
// an object PluginInfo in "__main__" describing the plugin, and a main script of the same name
// ("abc.xqe"): the tick script of a telemetry plugin, or a script run once at every scan for a
// generic one.

#include <QString>

// What a meta script says about its plugin, as the last scan found it.
struct TPluginInfo
{
    // The meta script relative to the program folder, "/" separated: "plugins/abc.xqp". The key of
    // the plugin cache and of the plugin store's local list.
    QString Path;
    QString Name;
    QString Author;
    QString PluginType; // "telemetry" or "generic"
    QString Description;
    QString Version;
    QString MetaScript; // the meta script's text
};

// A plugin as the manager keeps it: both texts are read once, at the scan.
struct TPluginData
{
    QString FileName; // full path of the main script
    QString Hash;     // Base64 of FileName
    QString Script;   // the main script's text
    QString MetaScript;
};

// The type and name part of a plugin's validity (the main script must exist too): the type is
// "telemetry" or "generic" in any capitalisation, and the name is not empty.
inline bool IsValidPlugin(const TPluginInfo &Info)
{
    return !Info.Name.isEmpty() &&
           (Info.PluginType.compare(QLatin1String("telemetry"), Qt::CaseInsensitive) == 0 ||
            Info.PluginType.compare(QLatin1String("generic"), Qt::CaseInsensitive) == 0);
}
