#pragma once
// The telemetry panel: a small panel over the main window with the title "Telemetry Settings", the
// game selector, the Telemetry switch that starts and stops the engine, a button that opens the
// telemetry test window and "Close".
// TelemetryAction (Ctrl+T) slides it in from above and away again; the user drags it anywhere by its body.
//
// The main window creates it (hidden) as its child, adds TelemetryAction() to itself so that the
// shortcut works while the panel is hidden, runs the action from its floating "T" button, and
// gives the panel its Telemetry menu item, whose check mark follows the panel (that item may show
// Ctrl+T but must not hold it as a shortcut of its own: Qt ignores a shortcut that two actions of
// one window hold). The main window's plugin host forwards to the switch here: TelemetrySwitchOn
// reads it, ClearTelemetrySwitch unchecks it (which runs its handler).

#include <QFrame>
#include <QPoint>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QToolButton;
class TBrixConfig;
class TTelemetryEngine;
class TWindowAnimator;
class ITelemetryHost;

class TTelemetryPanel : public QFrame
{
    Q_OBJECT

public:
    // The panel's slides take this long.
    static constexpr int SlideMs = 500;

    // Animator null: the program's default animator. Everything given must outlive the panel.
    TTelemetryPanel(TTelemetryEngine &Engine, ITelemetryHost &Host, TBrixConfig &Settings, QWidget *Parent,
                    TWindowAnimator *Animator = nullptr);

    QComboBox *cGameSelector() const { return FGameSelector; }
    QCheckBox *chkEnableTelemetry() const { return FSwitch; }
    QToolButton *sButton1() const { return FTestWindowButton; }
    QPushButton *sButton2() const { return FCloseButton; }
    QAction *TelemetryAction() const { return FTelemetryAction; }
    // The main window's Telemetry menu item (made checkable); may be null. Its check mark follows
    // the panel, and the panel counts as shown while it is checked.
    void SetMenuItem(QAction *mnuTelemetry);

    // The Telemetry switch changed, by the user or by code: on resets the plugin statistics, takes
    // the selector's index as the engine's game and starts the engine; off stops it. Either way
    // Telemetry/Enabled follows the switch and the switch gives up the keyboard focus.
    void chkEnableTelemetryClick();
    // Shows the panel, sliding in from above, or slides it away upwards; the menu item's check
    // mark follows.
    void TelemetryActionExecute();
    // The panel is shown (or sliding in).
    bool Shown() const { return FShown; }

protected:
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    void GameSelectorActivated(int Index);
    TWindowAnimator &Animator() const;

    TTelemetryEngine &FEngine;
    ITelemetryHost &FHost;
    TBrixConfig &FSettings;
    TWindowAnimator *FAnimator;

    QLabel *FTitle;
    QComboBox *FGameSelector;
    QCheckBox *FSwitch;
    QToolButton *FTestWindowButton;
    QPushButton *FCloseButton;
    QAction *FTelemetryAction;
    QAction *FMenuItem = nullptr;

    bool FShown = false;
    // Where the panel rests while shown: where it was placed, or where the user dragged it.
    QPoint FHome;
    bool FHomeKnown = false;
    // A drag by the panel's body: the grab point within the panel.
    bool FDragging = false;
    QPoint FGrab;
};
