#pragma once
// The Preferences dialog: program-wide settings (tab "General") and the wheel base's general
// configuration with the steering-angle settings (tab "WheelBase"). The tabs "Handbrake" and
// "Pedal" are the accessories' (TabHandbrakePref(), TabPedalPref()).
//
// Created once at start and shown modally from the main window's Preferences action; its controls
// keep their values between showings, and every showing reloads them from the settings and, with a
// wheel base open, from the wheel base: the dialog asks for the general configuration and sets
// GeneralConfigPending, so that the reply reaches the dispatcher whatever page the main window
// shows; the dispatcher hands the reply to ShowGeneralConfig.
//
// Steering maximum. "Wheel max angle" runs 90..7200 while the Base page's steering slider starts
// at SteeringSliderMinimum: a maximum below the slider's minimum would move the minimum with it
// (or leave a slider whose range is empty). "OK" therefore clamps the angle into the slider's
// limits before it is stored and handed to the host, so the stored value, the slider's maximum at
// the next start and the slider now all agree.

#include "wheelbase/BasePage.h"
#include "wheelbase/WheelBaseRecords.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class IDeviceModule;
class IWheelBaseView;
class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

// What the dialog needs of the main window.
class IFormSettingsHost
{
public:
    virtual ~IFormSettingsHost() = default;
    // The Base page's controls (the selected profile gives the general configuration's profile
    // byte).
    virtual IWheelBaseView &WheelBaseView() = 0;
    virtual bool WheelBaseOpen() const = 0;
    virtual bool HandbrakeOpen() const = 0;
    virtual bool PedalOpen() const = 0;
    // The Base page's steering slider (sMaxAngle) gets this maximum; the value is within
    // SteeringSliderMinimum..MaxWheelAngle.
    virtual void SetSteeringMaximum(int Value) = 0;
    // The dispatcher's GeneralConfigPending.
    virtual void SetGeneralConfigPending(bool Value) = 0;
};

class TFormSettings : public QDialog
{
    Q_OBJECT

public:
    // The modal result of Escape.
    static constexpr int EscapeResult = 3;
    // The Base page's steering slider runs from its minimum up to the stored maximum.
    static constexpr int SteeringSliderMinimum = TBasePage::MinSteeringAngle;
    // "Wheel max angle" and "Wheel angle step" limits and defaults; the largest angle and the
    // default are the steering slider's.
    static constexpr int MinWheelAngle = 90;
    static constexpr int MaxWheelAngle = TBasePage::MaxSteeringAngle;
    static constexpr int DefaultWheelMaxAngle = TBasePage::DefaultSteeringMaximum;
    static constexpr int MinAngleStep = 1;
    static constexpr int MaxAngleStep = 10000;
    static constexpr int DefaultAngleStep = 90;
    // The request identifier of the dialog's slot-11 save.
    static constexpr std::uint8_t SaveRequestID = 253;

    // Host must outlive the dialog.
    explicit TFormSettings(IFormSettingsHost &Host, QWidget *Parent = nullptr);
    ~TFormSettings() override;

    // Fills "Force Multiplier" and the two check boxes from the wheel base's reply. A force
    // multiplier that is not a number leaves the spin edit as it is. The spin edit shows two
    // decimals; the value as the wheel base sent it goes back unchanged while the spin edit still
    // shows it.
    void ShowGeneralConfig(const TGeneralConfig &Config);

    // Runs whenever the dialog is shown (not on a restore from minimised).
    void FormShow();
    // General "Save": the four general settings, the capture flag, a status note.
    void btnSetGeneralPrefClick();
    QCheckBox *UpdateCheck() const { return FForUpdates; }
    // WheelBase "OK": writes the general configuration, stores the steering settings, sets the
    // steering maximum, saves slot 11 on the wheel base, closes.
    void btnOKClick();
    // "Close", "Cancel" and the accessory tabs' close buttons.
    void btnCancelClick();
    // Builds the "WGeneralConf" write from the tab, logs it and sends it.
    void SendGeneralConfig();
    // The dialog sees every key first (key preview). Escape ends it with EscapeResult, storing
    // nothing; returns whether the key was taken.
    bool FormKeyDown(int Key);

    // The general configuration as the tab shows it.
    TGeneralConfig GeneralConfigFromUI() const;

    QTabWidget *PagePref() const { return FPagePref; }
    QWidget *TabGeneralPref() const { return FTabGeneral; }
    QWidget *TabBasePref() const { return FTabBase; }
    QWidget *TabHandbrakePref() const { return FTabHandbrake; }
    QWidget *TabPedalPref() const { return FTabPedal; }
    // The dialog's tab of the module's kind (Handbrake, Pedal) takes the module's Preferences tab
    // (when it has one), and the module is told each time the dialog is shown. False for a kind the
    // dialog has no tab of, or a module without a tab.
    bool AddDeviceTab(IDeviceModule &Module);

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void SetTabShown(QWidget *Tab, bool Shown);

    IFormSettingsHost &FHost;
    QTabWidget *FPagePref = nullptr;
    QWidget *FTabGeneral = nullptr;
    QWidget *FTabBase = nullptr;
    QWidget *FTabHandbrake = nullptr;
    QWidget *FTabPedal = nullptr;
    QCheckBox *FForUpdates = nullptr;
    QCheckBox *FRestoreLastWStates = nullptr;
    QCheckBox *FAutoHideDevPanel = nullptr;
    QCheckBox *FCapturePackets = nullptr;
    QDoubleSpinBox *FForceMultiplier = nullptr;
    QCheckBox *FEnableEncoderPosFix = nullptr;
    QCheckBox *FEnableDebug = nullptr;
    QSpinBox *FWheelAngleStep = nullptr;
    QSpinBox *FWheelMaxAngle = nullptr;
    QCheckBox *FLegacyMode = nullptr;
    // The modules whose tabs the dialog holds.
    std::vector<IDeviceModule *> FDeviceTabs;
    bool FPreviewing = false;
    // The multiplier of the last reply and what the spin edit made of it.
    float FReceivedMultiplier = 1.0f;
    double FShownMultiplier = -1.0;
};
