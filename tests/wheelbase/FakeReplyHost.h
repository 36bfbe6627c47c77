#pragma once
// The main window as the wheel-base reply handling sees it, without widgets: the shown page, the
// connecting flag, the wheel picture's turns, the axis switches, the Hardware page's "Save", the
// Preferences' general configuration and the diagnostics frame's texts, all readable by the test.

#include "wheelbase/WheelBaseReplyHost.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class FakeReplyHost : public IWheelBaseReplyHost
{
public:
    int ShownPage() const override { return Page; }
    bool WheelBaseConnecting() const override { return Connecting; }
    void SetWheelBaseConnecting(bool Value) override { Connecting = Value; }

    bool AnimateChecked() const override { return Animate; }
    void RotateWheelPicture(int Angle) override { Turns.push_back(Angle); }

    bool AxisEnabled(TWbAxis Axis) const override { return Axes.at(Axis); }
    void SetAxisEnabled(TWbAxis Axis, bool Value) override { Axes.at(Axis) = Value; }

    void SetHardwareSaveEnabled(bool Enabled) override { HardwareSaveEnabled = Enabled; }

    void ShowGeneralConfig(const TGeneralConfig &Config) override { General = Config; }

    bool DiagnosticsExist() const override { return HasDiagnostics; }
    void SetDiagnosticText(TWbDiagLabel Label, const QString &Text) override { Labels[Label] = Text; }
    void SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text) override
    {
        Biquads[{Filter, Column}] = Text;
    }

    QString Label(TWbDiagLabel Label) const
    {
        const auto found = Labels.find(Label);
        return found != Labels.end() ? found->second : QString();
    }
    QString Biquad(int Filter, TWbBiquadColumn Column) const
    {
        const auto found = Biquads.find({Filter, Column});
        return found != Biquads.end() ? found->second : QString();
    }

    int Page = 0;
    bool Connecting = false;
    bool Animate = false;
    std::vector<int> Turns;
    // The page definition: X on, the others off.
    std::map<TWbAxis, bool> Axes{{TWbAxis::X, true},   {TWbAxis::Y, false},  {TWbAxis::Z, false},
                                 {TWbAxis::RX, false}, {TWbAxis::RY, false}, {TWbAxis::RZ, false}};
    bool HardwareSaveEnabled = true;
    std::optional<TGeneralConfig> General;
    bool HasDiagnostics = true;
    std::map<TWbDiagLabel, QString> Labels;
    std::map<std::pair<int, TWbBiquadColumn>, QString> Biquads;
};
