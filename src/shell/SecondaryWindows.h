#pragma once
// The main window's secondary windows of the shell, created once at program start and attached to
// their menu entries: the about box (Help, About; modal), the serial terminal (Window, Serial
// Port), the statistics (Window, Device Stats) and the wheel-animation test (a double click on the
// Base page's wheel picture; a new modal window each time).

#include <QObject>

class QWidget;
class TFormAbout;
class TFormComPort;
class TFormStats;
class TMainMenu;
class TTelemetry;
class TWheelBaseModule;

class TSecondaryWindows final : public QObject
{
    Q_OBJECT
public:
    // The windows belong to Window; Menu, WheelBase and Telemetry must live as long as it.
    TSecondaryWindows(QWidget &Window, TMainMenu &Menu, TWheelBaseModule &WheelBase, TTelemetry &Telemetry);

    TFormAbout *About() const { return FAbout; }
    TFormComPort *SerialTerminal() const { return FComPort; }
    TFormStats *Stats() const { return FStats; }

private:
    // Children of the main window, freed with it.
    TFormAbout *FAbout;
    TFormComPort *FComPort;
    TFormStats *FStats;
};
