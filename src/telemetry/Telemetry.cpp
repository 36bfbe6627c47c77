#include "telemetry/Telemetry.h"

#include "core/BrixConfig.h"
#include "core/Log.h"
#include "device/Device.h"
#include "telemetry/PluginInstall.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutputRelay.h"
#include "telemetry/ScriptEditForm.h"
#include "telemetry/TelemetryPanel.h"
#include "telemetry/TelemetryTestForm.h"
#include "ui/FormMemoryUsage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

TTelemetry::TTelemetry(QWidget &Window, TBrixConfig &Settings, std::function<int()> ShownPage,
                       QObject *ScriptMainForm, QAction *MenuItem, std::unique_ptr<ITelemetryClock> Clock,
                       TWindowAnimator *Animator)
    : QObject(&Window), FWindow(Window), FSettings(Settings), FShownPage(std::move(ShownPage)),
      FScriptMainForm(ScriptMainForm)
{
    FEngine = new TTelemetryEngine(*this, FSettings, std::move(Clock), this);
    // What the embedded Python engine prints; the plugin manager hands it to every engine it
    // creates, so it lives as long as the window.
    FPythonOutput = new TPythonOutputRelay(this);

    FPanel = new TTelemetryPanel(*FEngine, *this, FSettings, &FWindow, Animator);
    FPanel->cGameSelector()->setMinimumWidth(220);
    FPanel->adjustSize();
    // The shortcut (Ctrl+T) works while the panel is hidden only when the window holds it.
    FWindow.addAction(FPanel->TelemetryAction());
    FPanel->SetMenuItem(MenuItem);
    if (MenuItem != nullptr)
        connect(MenuItem, &QAction::toggled, FPanel, [this](bool shown) {
            FPanel->setVisible(shown);
            if (shown)
                FPanel->raise();
        });
    // The telemetry test window, opened by the panel's button.
    FTestForm = new TTelemetryTestForm(&FWindow);
    FPanel->sButton1()->setToolTip(QStringLiteral("Telemetry Test"));

    FButton = new QToolButton(&FWindow);
    FButton->setObjectName(QStringLiteral("TmSettings"));
    FButton->setText(QStringLiteral("T"));
    FButton->setFixedSize(24, 24);
    FButton->setAutoRaise(true);
    connect(FButton, &QToolButton::clicked, FPanel->TelemetryAction(), &QAction::trigger);
    PlaceButton();
}

TTelemetry::~TTelemetry()
{
    // The engine writes to the devices and runs the plugins' scripts: it stops, and the Python
    // engine ends, before any device goes. The panel's switch drives the engine, so the panel goes
    // first.
    FEngine->Stop();
    delete FPanel;
    // The editor works with the plugin manager and prints what the Python engine says.
    delete FScriptEditor;
    delete FTestForm;
    delete FPluginManager;
    delete FEngine;
    delete FPythonOutput;
    delete FButton;
}

void TTelemetry::HidePanel()
{
    FPanel->hide();
    FPanel->move(FWindow.width() - FPanel->width() - 40, ButtonTop);
}

void TTelemetry::PlaceButton()
{
    FButton->move(FWindow.width() - FButton->width() - ButtonRightMargin, ButtonTop);
    FButton->raise();
}

void TTelemetry::StartPlugins()
{
    // What an install of the plugin store that a kill cut short had begun goes before the scan, so
    // that no half of a plugin is ever loaded.
    FinishInterruptedInstall(AppFolder());
    const bool enabled = FSettings.ReadBool(QStringLiteral("Plugins"), QStringLiteral("Enabled"), true);
    // An engine that cannot start is logged by the plugin manager; the rest of the program, the
    // Telemetry switch included, works without it.
    FPluginManager = new TPluginManager(&FWindow, FSettings, *this, enabled, &FPythonOutput->Output());
    QComboBox &selector = *FPanel->cGameSelector();
    FPluginManager->LoadPlugins(selector);
    FPluginManager->RestoreLastGame(selector);
    // Set by code, the switch runs its handler: a stored True starts the engine now.
    FPanel->chkEnableTelemetry()->setChecked(
        FSettings.ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), false));
}

void TTelemetry::ReloadPlugins()
{
    if (FPluginManager == nullptr)
        return;
    FPluginManager->ReloadPlugins(*FPanel->cGameSelector());
}

void TTelemetry::Stop()
{
    FEngine->Stop();
}

void TTelemetry::PageChanged()
{
    FEngine->ShownPageChanged();
}

void TTelemetry::SetSwitchAvailability(bool Enabled)
{
    FPanel->chkEnableTelemetry()->setEnabled(Enabled);
}

// ---- the engine's host -----------------------------------------------------------------------

int TTelemetry::ShownPage() const
{
    return FShownPage ? FShownPage() : 0;
}

TvDevice &TTelemetry::WheelBaseRecord()
{
    return WheelBaseDev;
}

TvDevice &TTelemetry::AdapterRecord()
{
    return AdapterDev;
}

void TTelemetry::ShowTelemetryTestWindow()
{
    // Shown without waiting for it; a window shown already comes to the front.
    FTestForm->show();
    FTestForm->raise();
    FTestForm->activateWindow();
}

void TTelemetry::ThemeChanged(TThemeTyp Theme)
{
    if (FScriptEditor != nullptr)
        FScriptEditor->ApplyTheme(Theme);
}

void TTelemetry::CreateScriptEditor(QWidget &Page)
{
    FScriptEditor = new TScriptEditForm(
        *FPythonOutput, FSettings, [this] { return FPluginManager; }, &Page);
    auto *layout = new QVBoxLayout(&Page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FScriptEditor);
}

// ---- the plugin manager's host -----------------------------------------------------------------

void TTelemetry::StartTelemetry()
{
    FEngine->Start();
}

void TTelemetry::StopTelemetry()
{
    FEngine->Stop();
}

void TTelemetry::SetTelemetryGameID(int GameID)
{
    FEngine->SetGameID(GameID);
}

bool TTelemetry::TelemetrySwitchOn() const
{
    return FPanel->chkEnableTelemetry()->isChecked();
}

void TTelemetry::ClearTelemetrySwitch()
{
    // Runs the switch's handler when it was on: the engine stops and Telemetry/Enabled := False.
    FPanel->chkEnableTelemetry()->setChecked(false);
}

void TTelemetry::ShowMemTracker()
{
    TFormMemoryUsage::ShowNew(&FWindow);
}
