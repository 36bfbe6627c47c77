#pragma once
// The telemetry side of the main window: the engine, its panel with the floating "T" button that
// slides it in, the plugin manager and what the embedded Python engine prints. It is the engine's
// and the plugin manager's host; of the main window it takes only the shown page, the object that
// scripts see as plugins.MainForm, and the window it places its panel and button on.
//
// The main window creates it during its creation (engine stopped, panel hidden) and starts the
// plugins at its first show.

#include "core/Consts.h"
#include "telemetry/PluginHost.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryEngine.h"

#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QToolButton;
class QWidget;
class TBrixConfig;
class TPluginManager;
class TPythonOutputRelay;
class TScriptEditForm;
class TTelemetryPanel;
class TTelemetryTestForm;
class TWindowAnimator;

class TTelemetry final : public QObject, public ITelemetryHost, public IPluginHost
{
public:
    // The floating "T" button stands this far from the window's top right corner.
    static constexpr int ButtonRightMargin = 8;
    static constexpr int ButtonTop = 30;

    // Window holds the panel and the "T" button (and the panel's shortcut, Ctrl+T); MenuItem is
    // the window's Telemetry menu entry, whose check mark follows the panel and whose toggle shows
    // or hides it. ShownPage tells the window's page on screen. Clock null: the real clock thread;
    // Animator null: the program's default animator. Window, Settings and MenuItem must outlive
    // this object.
    TTelemetry(QWidget &Window, TBrixConfig &Settings, std::function<int()> ShownPage,
               QObject *ScriptMainForm, QAction *MenuItem, std::unique_ptr<ITelemetryClock> Clock = {},
               TWindowAnimator *Animator = nullptr);
    // The engine stops, and the Python engine ends, before anything it uses goes.
    ~TTelemetry() override;

    // The panel waits hidden at the top right of the window beside the "T" button.
    void HidePanel();
    // The "T" button keeps to the window's top right corner.
    void PlaceButton();
    // The window's first show: the plugin manager with the plugins in the game selector, the last
    // game and the stored Telemetry switch (a stored True starts the engine).
    void StartPlugins();
    // The "Reload" command (Plugins, Reload; Ctrl+F5): scans the plugins folder again. Nothing
    // before the first show.
    void ReloadPlugins();
    // The script editor, filling Page (the Scripting page); its output pane shows what the Python
    // engine prints, and it works with the plugin manager once StartPlugins made it.
    void CreateScriptEditor(QWidget &Page);
    // The program's theme changed: the script editor's colours follow.
    void ThemeChanged(TThemeTyp Theme);
    // No telemetry report goes out from now on (the orderly exit).
    void Stop();
    // The window shows another page: the report goes where that page sends it from now on.
    void PageChanged();
    // The UI-state timer's word on the Telemetry switch: enabled or not.
    void SetSwitchAvailability(bool Enabled);

    TTelemetryEngine *Engine() const { return FEngine; }
    TTelemetryPanel *Panel() const { return FPanel; }
    TPluginManager *Plugins() const { return FPluginManager; }
    // Everything the embedded Python engine prints, for the script editor's output pane.
    TPythonOutputRelay *PythonOutputRelay() const { return FPythonOutput; }
    QToolButton *TelemetryButton() const { return FButton; }
    TScriptEditForm *ScriptEditor() const { return FScriptEditor; }
    TTelemetryTestForm *TelemetryTestForm() const { return FTestForm; }

    // ---- ITelemetryHost
    int ShownPage() const override;
    TvDevice &WheelBaseRecord() override;
    TvDevice &AdapterRecord() override;
    TPluginManager *PluginManager() override { return FPluginManager; }
    void ShowTelemetryTestWindow() override;

    // ---- IPluginHost
    void StartTelemetry() override;
    void StopTelemetry() override;
    void SetTelemetryGameID(int GameID) override;
    bool TelemetrySwitchOn() const override;
    void ClearTelemetrySwitch() override;
    void ShowMemTracker() override;
    QObject *ScriptMainForm() override { return FScriptMainForm; }

private:
    QWidget &FWindow;
    TBrixConfig &FSettings;
    std::function<int()> FShownPage;
    QObject *FScriptMainForm;
    TTelemetryEngine *FEngine = nullptr;
    TPythonOutputRelay *FPythonOutput = nullptr;
    TTelemetryPanel *FPanel = nullptr;
    TPluginManager *FPluginManager = nullptr;
    QToolButton *FButton = nullptr;
    TTelemetryTestForm *FTestForm = nullptr;
    TScriptEditForm *FScriptEditor = nullptr;
};
