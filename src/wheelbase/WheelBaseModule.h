#pragma once
// The wheel base's device module: the Base, Hardware and Debug pages with the objects behind them
// (the page view, the profiles, the save, the reply dispatcher, the diagnostics frame) and the
// Preferences dialog, whose WheelBase tab is the wheel base's. It is the host of the reply
// handling (IWheelBaseReplyHost) and of the dialog, over its own widgets, and reaches the rest of
// the program only through the module host: the shown page, the status bar's detail field and
// the device link (the connecting flag, Reconnect).
//
// The settings store (Config) must exist when the module is made and outlive it.

#include "core/Consts.h"
#include "device/DeviceModule.h"
#include "ui/FadingText.h"
#include "wheelbase/WheelBaseReplyHost.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>

#include <memory>
#include <vector>

class QWidget;
class TBasePage;
class TBrixBalloonHint;
class TBrixGroupBox;
class TFormSettings;
class TFrameDebug;
class THardwarePage;
class TWheelBaseDispatcher;
class TWheelBasePageView;
class TWheelBaseProfiles;
class TWheelBaseSave;

// What the profile group's buttons may do: Rename and Load while a profile is selected, Save also
// only once the last save's delay ran out, Delete only for a user profile (after the four device
// profiles). Without a wheel base Load and Save say that nothing could be sent, and Save still
// writes a user profile's files.
struct TProfileButtons
{
    bool Rename = false;
    bool Load = false;
    bool Save = false;
    bool Delete = false;

    bool operator==(const TProfileButtons &) const = default;
};
TProfileButtons ProfileButtonStates(int ProfileIndex, bool SaveDelayElapsed);

// The Base page's information text: the program's title, its maker and the maker's notice, in
// fonts made from PageFont. The first and third lines take the colour of the current theme; the
// maker's line keeps InformationMakerColor in both themes.
inline const QColor InformationMakerColor{0x2A, 0x82, 0xDA};
std::vector<TFadingText::TLine> InformationLines(const QFont &PageFont);

class TWheelBaseModule final : public IDeviceModule, public IWheelBaseReplyHost
{
public:
    // The encoder check boxes of the Hardware page keep this width.
    static constexpr int EncoderCheckWidth = 300;
    // The note of the Debug page while no wheel base is open.
    inline static const QString NoWheelBaseNote =
        QStringLiteral("No wheel base connected: the values shown were not read from one.");

    // Pages are made as children of PageParent (the main window's page control takes them), the
    // Preferences dialog as a child of Window. Balloon is the main window's balloon hint, shown for
    // the groups' caption glyphs. Everything given must outlive the module.
    TWheelBaseModule(IDeviceModuleHost &Host, TBrixBalloonHint &Balloon, QWidget &Window,
                     QWidget *PageParent);
    ~TWheelBaseModule() override;
    TWheelBaseModule(const TWheelBaseModule &) = delete;
    TWheelBaseModule &operator=(const TWheelBaseModule &) = delete;

    // ---- IDeviceModule
    TDeviceType Kind() const override { return typWheelBase; }
    std::vector<TDevicePage> Pages() const override;
    void InitRecord(std::uint16_t SamplingWindow) override;
    // The Base page's animation and steering range, the debug log's switch, the profile list.
    void LoadSettings(TBrixConfig &Settings) override;
    // The pages show nothing of the settings that a new file would change.
    void SettingsReloaded() override {}
    void PageShown(TPageNumber Page) override;
    void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                      std::uint16_t Size) override;
    // The Preferences dialog waits for the general configuration.
    bool RepliesAwaited() const override;
    // The diagnostics page shows the axes, the Base page turns the wheel picture when its
    // animation is on; otherwise the input reports only count and keep the angle for the status
    // line's next look, and a batch a few dozen reports late does that as well.
    bool LiveInputFollowed(int ShownPage) const override;
    // The wheel base has no selector: the arrival binds it.
    void Select(bool) override {}
    // The stored active profile is selected in the list (not loaded: the version reply loads it).
    void Arrived() override;
    // The start-up synchronisation: the firmware version is asked for, and the filter sliders take
    // their own range again until this wheel base's rate is read.
    void StartConnection() override;
    bool CalibrationRunning() const override { return false; }
    void FinishCalibration() override {}
    // While the Base page is shown the filter sliders end at half the force-feedback rate (once
    // the wheel base's rate is read).
    void MonitorTick(int ShownPage) override;
    // The device monitor: the Debug page's live figures go with the wheel base, under a note that
    // says so, and so does the rate read from it. The Base and Hardware pages keep what they show
    // and their buttons: their writes then say that nothing could be sent.
    void EnableControls(bool Connected) override;
    // Binds the wheel base of that name (a name that is not registered leaves the open wheel base
    // bound) and shows the Base page.
    void ShowDevice(const QString &Name) override;
    // The profile buttons, the encoder checks' width, the angle edit's maximum.
    void UpdateUiState() override;
    // The dialog's WheelBase tab is its own (the dialog shows and fills it).
    QWidget *PreferencesTab() override { return nullptr; }
    void PreferencesShowing() override {}
    // The wheel picture is drawn from the theme's source picture.
    void ThemeChanged(TThemeTyp Theme) override;

    // ---- IWheelBaseReplyHost
    int ShownPage() const override;
    bool WheelBaseConnecting() const override;
    void SetWheelBaseConnecting(bool Value) override;
    bool AnimateChecked() const override;
    void RotateWheelPicture(int Angle) override;
    bool AxisEnabled(TWbAxis Axis) const override;
    void SetAxisEnabled(TWbAxis Axis, bool Value) override;
    void SetHardwareSaveEnabled(bool Enabled) override;
    void ShowGeneralConfig(const TGeneralConfig &Config) override;
    bool DiagnosticsExist() const override;
    void SetDiagnosticText(TWbDiagLabel Label, const QString &Text) override;
    void SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text) override;

    // ---- page show handlers
    // Reads the selected profile's slot unless a profile load runs (it reads the slot itself) or
    // no profile is selected.
    void TabBaseShow();
    void TabHardwareShow();
    // The diagnostics frame's log-to-file switch mirrors the dispatcher's.
    void TabDebugShow();

    // ---- what the pages hand up
    // Shows the balloon with Text for 3500 ms when At (the mouse position in Box's client
    // coordinates) lies within the 16 x 16 pixels of the box's caption glyph, bounds included; it
    // points at At plus the offsets. False when At lies outside.
    bool ShowGroupBalloon(TBrixGroupBox *Box, const QString &Text, int Across, int Down, const QPoint &At);
    // The filters' cut-off can go up to half the rate the wheel base computes its forces at; up to
    // the sliders' own range while that rate is not known.
    void UpdateFilterLimits();
    // Cleared for a while after a save went to the wheel base.
    bool SaveDelayElapsed() const;
    // Stores the active profile (Profiles/ActiveProfile), on the orderly exit.
    void SaveActiveProfile();
    // The dispatcher counts the handled replies of a connection.
    int AckCount() const;
    bool GeneralConfigPending() const;

    // ---- parts
    TBasePage *BasePage() const { return FBasePage; }
    THardwarePage *HardwarePage() const { return FHardwarePage; }
    QWidget *DebugPage() const { return FDebugPage; }
    TFrameDebug *FrameDebug() const { return FFrameDebug; }
    TFormSettings *FormSettings() const { return FFormSettings; }
    TWheelBasePageView *WheelBaseView() const { return FView.get(); }
    TWheelBaseProfiles *WheelBaseProfiles() const { return FProfiles.get(); }
    TWheelBaseSave *WheelBaseSave() const { return FSave.get(); }
    TWheelBaseDispatcher *WheelBaseDispatcher() const { return FDispatcher.get(); }
    TBrixBalloonHint *BalloonHint() const { return &FBalloon; }

private:
    IDeviceModuleHost &FHost;
    TBrixBalloonHint &FBalloon;
    TBasePage *FBasePage = nullptr;
    THardwarePage *FHardwarePage = nullptr;
    QWidget *FDebugPage = nullptr;
    TFrameDebug *FFrameDebug = nullptr;
    std::unique_ptr<TWheelBasePageView> FView;
    std::unique_ptr<TWheelBaseProfiles> FProfiles;
    std::unique_ptr<TWheelBaseSave> FSave;
    std::unique_ptr<TWheelBaseDispatcher> FDispatcher;
    // What the Preferences dialog takes from the wheel base (kept apart: its names would clash).
    std::unique_ptr<class TWheelBaseSettingsHost> FSettingsHost;
    TFormSettings *FFormSettings = nullptr;
};
