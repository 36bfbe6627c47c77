#pragma once
// The plugin manager: owns the embedded Python engine that plugins, the tick script and the script
// editor share; gives scripts the variables Report and Datas of "__main__" and the host modules
// plugins and utils; runs the tick script on every telemetry tick; finds the plugins in the plugins
// folder, lists the telemetry plugins in the game selector and makes the chosen game's main script
// the tick script.
//
// Everything here runs on the GUI thread. Scripts may start threads of their own; what those reach
// of the host (the variables, utils) hands its effect over to the GUI thread, so the global report,
// the raw packet and the UDP patterns are only ever written there.

#include "device/DeviceStats.h"
#include "telemetry/PluginInfo.h"
#include "telemetry/PyObject.h"
#include "telemetry/PythonEngine.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

class IPluginHost;
class QComboBox;
class TBrixConfig;
class TPyObjectWrapper;
class TPythonModule;
class TPythonOutput;
class TPythonVariable;

// The engine settings, filled at start by the main window from Python/Version and
// Python/DLLFileName (mapped to this system's runtime by ResolvePythonLibrary).
inline std::string PythonVersion = "3.8";
inline std::string PythonDllFileName = "python38.dll";

// The value stored under Key in a Python dict: 0 when Dict is no dict or has no such key, and when
// the item is of no plain type (None, bool, int, float and str are).
TPyVariant GetDictValue(const TPyObject &Dict, std::string_view Key);

// The Hash of a plugin: Base64 of the UTF-8 bytes of FileName, on one line.
QString PluginHash(const QString &FileName);

// What a failed run says in one line: the last line of its traceback ("NameError: name 'x' is not
// defined"); the whole traceback goes to the output pane.
QString ScriptErrorMessage(const TPyResult &Result);

class TPluginManager : public QObject
{
    Q_OBJECT
public:
    // How long a script may run before the watchdog stops it (TPyTimeLimit): a meta script (with
    // the reading of its PluginInfo), a generic plugin's main script and the meta script of a
    // chosen game each DefaultScriptLimitMs, one run of the tick script DefaultTickLimitMs.
    static constexpr int DefaultScriptLimitMs = 5000;
    static constexpr int DefaultTickLimitMs = 2000;

    // AEnabled (Plugins/Enabled) is fixed for the manager's life; when set, the engine is created
    // at once with IO as its output. Settings holds Telemetry/LastPlayedGameID; Host is the main
    // window. Both must outlive the manager, and IO the engines that use it.
    TPluginManager(QObject *AOwner, TBrixConfig &Settings, IPluginHost &Host, bool AEnabled,
                   TPythonOutput *IO);
    ~TPluginManager() override;

    // Ends the current engine (with everything scripts made in it) and starts a new one with the
    // host modules and variables; then the current game's meta script runs again and its main
    // script becomes the tick script. True when the new engine is initialised. Refused (false)
    // while a script of this manager runs.
    bool CreateEngine(TPythonOutput *IO);
    // Runs the tick script once, as compiled code (compiled again only after the script or the
    // engine changed), for at most the tick limit. A failure logs two error lines (its message,
    // then "Stopping telemetry engine."), stops the telemetry engine and clears the Telemetry
    // switch; the result carries the error. A run stopped because the program is ending only stops
    // the engine: the switch and its stored state stay. Does nothing (success) while disabled or
    // without an initialised engine.
    TPyResult Exec();
    // Empties the tick script.
    void Clear();
    // Runs Text once in "__main__" of the current engine (the script editor's Execute and command
    // line), for at most LimitMs (0: no limit). The engine is not re-created while it runs.
    TPyResult RunScript(const QString &Text, int LimitMs = 0);
    // The limits above, for tests that cannot wait seconds for the watchdog.
    void SetScriptLimits(int ScriptMs, int TickMs);
    // Copies the fifteen report keys of Props into the global report (a missing key gives 0, and so
    // does an item that cannot be read or converted: see BuildReport). False, leaving the report as
    // it was, when a value is not a number (None, text that is no number, a byte field that is not
    // finite); Error then says which.
    bool UpdateReport(const TPyObject &Props, std::string *Error = nullptr);

    // Scans the plugins folder: fills the plugin cache, the plugin table and the selector (items are
    // appended; the selector should hold only "Select Plugin"). Generic plugins run once. Each meta
    // script is logged as "Loading plugin: ..." and then "Plugin: ... loaded" or "... not loaded".
    void LoadPlugins(QComboBox &cbb);
    // Appends the full path of every file of Folder whose name ends in ".xqp" (any case) to List,
    // ordered by name ignoring case. False when List is null or the manager is disabled; otherwise
    // true when List is not empty afterwards.
    bool FindPluginFiles(const QString &Folder, QStringList *List);
    // Runs the meta script FileName and fills Info from its PluginInfo. True for a valid plugin.
    bool ReadPluginInfo(const QString &FileName, TPluginInfo &Info);
    // Keeps a valid plugin: a telemetry one goes into the plugin table under the selector's next
    // index and its name into the selector (true); a generic one's main script runs once now.
    bool AddPlugin(QComboBox &cbb, const QString &FileName, const TPluginInfo &Info);
    // Runs the meta script of the plugin under GameID and makes its main script the tick script.
    // False, with the tick script unchanged, when there is no such plugin or its meta script fails.
    bool LoadGameScript(int GameID);

    // The user chose ItemIndex in the game selector: with the switch on, the engine stops and the
    // statistics start again; the game becomes the current one and its script is loaded (a failure
    // ends the choice here); then the ten UDP patterns are emptied, the engine starts for the game
    // whatever the switch shows and Telemetry/LastPlayedGameID is written.
    void GameSelectorChange(int ItemIndex);
    // The "Reload" command: stop, scan again into cbb, start on the empty tick script.
    void ReloadPlugins(QComboBox &cbb);
    // The main window's first show, after LoadPlugins: the selector and the current game from
    // Telemetry/LastPlayedGameID, and that game's script.
    void RestoreLastGame(QComboBox &cbb);

    bool Enabled() const { return FEnabled; }
    bool Initialized() const { return FInitialized; }
    int CurrentGameID() const { return FCurrentGameID; }
    // The tick script (UTF-8).
    const std::string &TickScript() const { return FScript; }
    const QMap<QString, TPluginInfo> &PluginCache() const { return FPluginCache; }
    const QMap<int, TPluginData> &Plugins() const { return FPlugins; }
    // Count and rate of successful tick-script runs.
    TDeviceStats &Stats() { return FStats; }
    // The engine, null while none was created.
    TPythonEngine *Engine() const { return PyEngine.get(); }

private:
    void FreeEngine();
    void AddHostModules();
    void WrapMainForm();
    // The assignment handlers of Report and Datas.
    void ReportChanged();
    void DatasChanged();
    // Runs Work now on the GUI thread, or hands it over to the GUI thread from any other.
    template <typename TWork> void OnGuiThread(TWork &&Work);

    TBrixConfig &FSettings;
    IPluginHost &FHost;

    int FCurrentGameID = 0;
    QMap<int, TPluginData> FPlugins;
    QMap<QString, TPluginInfo> FPluginCache;
    std::string FScript;
    TPyCodeCache FTickCode;

    std::unique_ptr<TPythonEngine> PyEngine;
    std::unique_ptr<TPythonVariable> PyVar1; // Report
    std::unique_ptr<TPythonVariable> PyVar2; // Datas
    std::unique_ptr<TPythonModule> PluginModule;
    std::unique_ptr<TPythonModule> UtilModule;
    std::unique_ptr<TPyObjectWrapper> MainFormWrapper;
    // The Report and Datas dictionaries; they belong to the current engine.
    TPyObject FReportDict;
    TPyObject FDatasDict;
    // The Report dict's fifteen keys as Python strings, made once per engine.
    TPyDictKeys FReportKeys;

    TDeviceStats FStats;
    const bool FEnabled;
    bool FInitialized = false;
    // Scripts of this manager running now (a script may reach code that runs another).
    int FRunDepth = 0;
    int FScriptLimitMs = DefaultScriptLimitMs;
    int FTickLimitMs = DefaultTickLimitMs;
};
