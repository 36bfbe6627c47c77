#pragma once
// The main window's status bar: fourteen panels, the first the status line, then "Sel", the
// pages' free detail field (panel 2), the device count, one lamp per device kind with the count of
// that kind, and the firmware version of the shown page's device. The count and the four state
// panels are drawn here (a lamp and a number, read from the device registry when drawn); the
// state panels keep "Connected" or "Disconnected" as their text, which the drawing reads.
//
// The panel indexes are the program's globals (StatusTextPanel, DevCountPanel, ...), derived from
// the panel count by InitPanelIndexes.

#include "device/DeviceTypes.h"
#include "shell/StatusPanel.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

class QPainter;
class QRect;
class QScreen;
class QStatusBar;

class TStatusBar
{
public:
    static constexpr int PanelCount = 14;
    // The detail field the pages write.
    static constexpr int DetailPanel = 2;
    inline static const QString ConnectedText = QStringLiteral("Connected");
    inline static const QString DisconnectedText = QStringLiteral("Disconnected");

    // Builds the panels, as the window first shows them, into Bar.
    explicit TStatusBar(QStatusBar &Bar);

    // Sets the panel indexes from the panel count; the count and the state panels are drawn by
    // DrawPanel from now on.
    void InitPanelIndexes();
    // The widths for a screen of Ppi pixels per inch (the window's screen: its logical dots per
    // inch times its device pixel ratio). At 96 the first widths stand (the state panels 20, the
    // detail field 100); at any other density the panels take the widths laid out for it (the
    // count and the state panels 22, the detail field 90), which Qt then scales for the screen.
    void ApplyScreenDensity(int Ppi);
    // What a screen counts as for ApplyScreenDensity; 96 without a screen.
    static int ScreenPpi(const QScreen *Screen);

    // A panel's text; empty for an index outside the bar.
    QString PanelText(int Index) const;
    void SetPanelText(int Index, const QString &Text);
    TStatusPanel *Panel(int Index) const;

    // What an owner-drawn panel shows now (Image -1 for the other panels).
    TStatusPanelDrawing Drawing(int Panel) const;
    // Draws one owner-drawn panel; nothing while closing or suspended.
    void DrawPanel(int Panel, QPainter &Painter, const QRect &Rect);
    // The kind's state panel reads "Connected" or "Disconnected" (a kind without a panel changes
    // nothing); the lamps whose look changed are repainted.
    void ShowDeviceState(TDeviceType Kind, bool Connected);
    // The counts are read when a panel is drawn: repaints the count and the lamps that would now
    // look different (the registry changed).
    void RepaintDeviceCounts();
    // The version panel := "-.-.-.-", then Text when it is not empty.
    void ShowFirmwareVersion(const QString &Text);

    // A double click on a panel, with its index.
    std::function<void(int Panel)> OnDoubleClick;

private:
    std::array<TStatusPanel *, PanelCount> FPanels{};
    // What each owner-drawn panel showed when it was last drawn.
    std::array<std::optional<TStatusPanelDrawing>, PanelCount> FDrawnPanels{};
};
