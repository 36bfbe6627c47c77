#include "wheelbase/WheelBaseModule.h"

#include "core/BrixConfig.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "ui/BrixBalloonHint.h"
#include "ui/BrixGroupBox.h"
#include "ui/ControlOwner.h"
#include "ui/FadingText.h"
#include "ui/Themes.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/FormSettings.h"
#include "wheelbase/FrameDebug.h"
#include "wheelbase/HardwarePage.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseLists.h"
#include "wheelbase/WheelBasePageView.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelPicture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

std::vector<TFadingText::TLine> InformationLines(const QFont &PageFont)
{
    QFont title = PageFont;
    title.setBold(true);
    title.setPixelSize(26);
    QFont maker = PageFont;
    maker.setBold(true);
    maker.setPixelSize(17);
    QFont notice = PageFont;
    notice.setPixelSize(12);
    const TThemeInfo &theme = ThemeInfo(Theme);
    return {{ApplicationTitle(), title, theme.InfoTextColor},
            {QStringLiteral("XQZ"), maker, InformationMakerColor},
            {QStringLiteral("Copyright \u00A9 2026 XQZ"), notice, theme.InfoTextColor}};
}

TProfileButtons ProfileButtonStates(int ProfileIndex, bool SaveDelayElapsed)
{
    const bool selected = ProfileIndex >= 0;
    return {selected, selected, selected && SaveDelayElapsed, ProfileIndex >= DeviceProfileCount};
}

// The Preferences dialog's view of the wheel base.
class TWheelBaseSettingsHost final : public IFormSettingsHost
{
public:
    explicit TWheelBaseSettingsHost(TWheelBaseModule &Module) : FModule(Module) {}
    IWheelBaseView &WheelBaseView() override { return *FModule.WheelBaseView(); }
    bool WheelBaseOpen() const override { return WheelBaseDev.HidDev != nullptr; }
    bool HandbrakeOpen() const override { return HandbrakeDev.HidDev != nullptr; }
    bool PedalOpen() const override { return PedalDev.HidDev != nullptr; }
    void SetSteeringMaximum(int Value) override { FModule.BasePage()->SetSteeringMaximum(Value); }
    void SetGeneralConfigPending(bool Value) override
    {
        FModule.WheelBaseDispatcher()->SetGeneralConfigPending(Value);
    }

private:
    TWheelBaseModule &FModule;
};

TWheelBaseModule::TWheelBaseModule(IDeviceModuleHost &Host, TBrixBalloonHint &Balloon, QWidget &Window,
                                   QWidget *PageParent)
    : FHost(Host), FBalloon(Balloon)
{
    FBasePage = new TBasePage(PageParent);
    FBasePage->setObjectName(QStringLiteral("TabBase"));
    FHardwarePage = new THardwarePage(PageParent);
    FHardwarePage->setObjectName(QStringLiteral("TabHardware"));
    FDebugPage = new QWidget(PageParent);
    FDebugPage->setObjectName(QStringLiteral("TabDebug"));
    FFrameDebug = new TFrameDebug(FDebugPage);
    FFrameDebug->setObjectName(QStringLiteral("FrameDebug"));
    SetOwnsControls(FFrameDebug);
    (new QVBoxLayout(FDebugPage))->addWidget(FFrameDebug);

    FView = std::make_unique<TWheelBasePageView>(*FBasePage, *FHardwarePage);
    FProfiles = std::make_unique<TWheelBaseProfiles>(*FView, *Config);
    FSave = std::make_unique<TWheelBaseSave>(*FView, *this);
    FView->OnStartSaveDelay = [this] { FSave->StartSaveDelay(); };
    FDispatcher = std::make_unique<TWheelBaseDispatcher>(*FView, *this, *FProfiles, *FSave);
    FBasePage->Bind(FView.get(), FProfiles.get());
    FHardwarePage->Bind(FView.get(), FSave.get());

    FHardwarePage->OnReconnect = [this] { FHost.Link().Reconnect(); };
    FBasePage->ShowGroupBalloon = [this](TBrixGroupBox *box, const QString &text, int across, int down,
                                         const QPoint &at) { ShowGroupBalloon(box, text, across, down, at); };
    FBasePage->SetDetailText = [this](const QString &text) { FHost.SetDetailText(text); };
    FBasePage->PrevWheelPos = [this] { return FDispatcher->PrevWheelPos(); };
    // The information text: the program, its maker, the maker's notice; it fades in whenever the
    // Base page comes on screen. The first and third lines take the theme's colour.
    FBasePage->InfoText()->SetLines(InformationLines(FBasePage->font()));
    FBasePage->InfoText()->SetActive(true);
    FFrameDebug->ShowLogToFile(FDispatcher->DebugLogToFile());
    FFrameDebug->OnDebugToFileChanged = [this](bool value) { FDispatcher->SetDebugLogToFile(value); };

    FSettingsHost = std::make_unique<TWheelBaseSettingsHost>(*this);
    FFormSettings = new TFormSettings(*FSettingsHost, &Window);
    FFormSettings->setObjectName(QStringLiteral("FormSettings"));
}

TWheelBaseModule::~TWheelBaseModule()
{
    // The dispatcher takes its profile-load write-back with it; the dialog, the save and the
    // profiles work on the view, which goes last. The pages belong to the page control.
    delete FFormSettings;
    FSettingsHost.reset();
    FDispatcher.reset();
    FSave.reset();
    FProfiles.reset();
    FView.reset();
}

// ---- the module and its pages ------------------------------------------------------------------

std::vector<TDevicePage> TWheelBaseModule::Pages() const
{
    return {{pgBase, FBasePage, QStringLiteral("Base")},
            {pgHardware, FHardwarePage, QStringLiteral("Hardware")},
            {pgDebug, FDebugPage, QStringLiteral("Debug")}};
}

void TWheelBaseModule::InitRecord(std::uint16_t SamplingWindow)
{
    InitDevice(WheelBaseDev, typWheelBase, nullptr, SamplingWindow);
}

void TWheelBaseModule::LoadSettings(TBrixConfig &Settings)
{
    // The page's controls hold these from now on (their handlers store the user's changes).
    FBasePage->AnimateCheck()->setChecked(
        Settings.ReadBool(QStringLiteral("General"), QStringLiteral("AnimatedWheel"), false));
    FDispatcher->SetDebugLogToFile(
        Settings.ReadBool(QStringLiteral("Debug"), QStringLiteral("LogToFile"), false));
    FFrameDebug->ShowLogToFile(FDispatcher->DebugLogToFile());
    const int wheelMaxAngle = Settings.ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelMaxAngle"),
                                                   TBasePage::DefaultSteeringMaximum);
    // Held within the slider's limits: below its minimum the slider would drag the minimum down.
    if (const int maximum = FBasePage->SetSteeringMaximum(wheelMaxAngle); maximum != wheelMaxAngle)
        LogMessage(etWarning,
                   QStringLiteral("Base/WheelMaxAngle %1 is outside %2..%3; the steering range ends at %4")
                       .arg(wheelMaxAngle)
                       .arg(TBasePage::MinSteeringAngle)
                       .arg(TBasePage::MaxSteeringAngle)
                       .arg(maximum));
    // The profile list: the device profiles' names, then the user profiles (read again, the user
    // profiles are listed afresh).
    while (FView->ProfileCount() > DeviceProfileCount)
        FView->DeleteProfileItem(FView->ProfileCount() - 1);
    FProfiles->LoadProfileNames();
}

void TWheelBaseModule::PageShown(TPageNumber Page)
{
    switch (Page) {
    case pgBase:
        TabBaseShow();
        break;
    case pgHardware:
        TabHardwareShow();
        break;
    case pgDebug:
        TabDebugShow();
        break;
    default:
        break;
    }
}

void TWheelBaseModule::TabBaseShow()
{
    // What is read next may come before the device monitor's next look: a limit left from a wheel
    // base that is not the one bound now must not cut it.
    if (!FDispatcher->FFBRateRead())
        UpdateFilterLimits();
    // A profile load reads its slot itself.
    if (PendingLoads.Value(QStringLiteral("Loading")) == QStringLiteral("1"))
        return;
    // Without a selected profile there is no slot to read (reading one would show a profile the
    // user did not choose).
    const int index = FBasePage->Profiles()->currentIndex();
    if (index < 0)
        return;
    RequestProfileSlotConfig(SelectedProfileSlot(index));
}

void TWheelBaseModule::TabHardwareShow()
{
    RequestJoystickConfig();
    RequestMotorConfig();
}

void TWheelBaseModule::TabDebugShow()
{
    FFrameDebug->ShowLogToFile(FDispatcher->DebugLogToFile());
}

// ---- the device link ---------------------------------------------------------------------------

void TWheelBaseModule::HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                    std::uint16_t Size)
{
    FDispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size,
                                       ReportID != TWheelBaseDispatcher::InputReportID);
}

bool TWheelBaseModule::RepliesAwaited() const
{
    return GeneralConfigPending();
}

bool TWheelBaseModule::LiveInputFollowed(int ShownPage) const
{
    return ShownPage == pgDebug || (ShownPage == pgBase && AnimateChecked());
}

void TWheelBaseModule::Arrived()
{
    FView->SetProfileIndex(FProfiles->GetActiveProfileIndex());
}

void TWheelBaseModule::StartConnection()
{
    // The page may still hold the limit of a rate this wheel base was not read at (another wheel
    // base's, or the list's start value): the cut-offs its replies bring must come through whole.
    FDispatcher->RequestWheelFirmwareVersion();
    UpdateFilterLimits();
}

void TWheelBaseModule::MonitorTick(int ShownPage)
{
    if (ShownPage == pgBase)
        UpdateFilterLimits();
}

void TWheelBaseModule::EnableControls(bool Connected)
{
    if (!Connected)
        FDispatcher->ForgetFFBRate();
    FFrameDebug->EnableDeviceValues(Connected);
    FFrameDebug->SetDeviceNote(Connected ? QString() : NoWheelBaseNote);
}

// ---- the shell -----------------------------------------------------------------------------------

void TWheelBaseModule::ShowDevice(const QString &Name)
{
    // The empty entry's "No device connected." names no device: the wheel base stays bound
    // (binding "no device" would cut off an open wheel base until it is plugged in again).
    THidDevice *device = nullptr;
    if (DeviceManager != nullptr && DeviceManager->Get(Name, device))
        WheelBaseDev.HidDev = device;
    FHost.ShowPage(pgBase);
}

void TWheelBaseModule::UpdateUiState()
{
    for (const TWbCheck check : {TWbCheck::ReverseEncoder, TWbCheck::UseZIndex, TWbCheck::AbsEncoder})
        FHardwarePage->Check(check)->setFixedWidth(EncoderCheckWidth);
    const TProfileButtons buttons = ProfileButtonStates(FBasePage->Profiles()->currentIndex(), SaveDelayElapsed());
    FBasePage->RenameProfileButton()->setEnabled(buttons.Rename);
    FBasePage->LoadProfileButton()->setEnabled(buttons.Load);
    FBasePage->SaveProfileButton()->setEnabled(buttons.Save);
    FBasePage->DeleteProfileButton()->setEnabled(buttons.Delete);
    // The angle edit never goes beyond what the steering slider can show. Set only when it
    // differs: a spin box asks for a new layout on every range it is given, and the page control
    // answers that by repainting the whole shown page, once a second.
    const QSlider *steering = FBasePage->Slider(TWbSlider::MaxAngle);
    QSpinBox *angle = FBasePage->AngleInput();
    if (angle->maximum() != steering->maximum())
        angle->setMaximum(steering->maximum());
}

void TWheelBaseModule::ThemeChanged(TThemeTyp Theme)
{
    FBasePage->WheelPicture()->SetDarkTheme(Theme != TThemeTyp::ttLight);
    // The first and third lines of the information text; the maker's line keeps its own colour.
    const QColor text = ThemeInfo(Theme).InfoTextColor;
    FBasePage->InfoText()->SetLineColor(0, text);
    FBasePage->InfoText()->SetLineColor(2, text);
}

// ---- what the pages hand up ----------------------------------------------------------------------

bool TWheelBaseModule::ShowGroupBalloon(TBrixGroupBox *Box, const QString &Text, int Across, int Down,
                                        const QPoint &At)
{
    if (Box == nullptr)
        return false;
    const QRect glyph = Box->CaptionGlyphRect();
    if (glyph.isEmpty())
        return false;
    const int left = glyph.left();
    const int top = glyph.top();
    if (At.x() < left || At.x() > left + TBrixGroupBox::GlyphSize || At.y() < top ||
        At.y() > top + TBrixGroupBox::GlyphSize)
        return false;
    FBalloon.SetTitle(Text);
    FBalloon.SetHideAfter(3500);
    FBalloon.ShowHint(Box->mapToGlobal(At + QPoint(ScaleDPI(Across), ScaleDPI(Down))));
    return true;
}

void TWheelBaseModule::UpdateFilterLimits()
{
    // Half the rate the wheel base runs at, once its motor reply told it. Before that the list
    // shows a rate that was not read from this wheel base, and a limit taken from it would cut the
    // cut-offs the base configuration's reply (which comes first) brings, and the connection's
    // write-back would then store the cut values in the wheel base.
    FBasePage->SetFilterMaximum(FDispatcher->FFBRateRead()
                                    ? IndexToFFBFrequency(FView->ListIndex(TWbList::FFBFrequency)) / 2
                                    : TBasePage::FilterDesignMaximum);
}

bool TWheelBaseModule::SaveDelayElapsed() const
{
    return FSave->SaveDelayElapsed();
}

void TWheelBaseModule::SaveActiveProfile()
{
    FProfiles->SaveActiveProfile();
}

int TWheelBaseModule::AckCount() const
{
    return FDispatcher->AckCount();
}

bool TWheelBaseModule::GeneralConfigPending() const
{
    return FDispatcher->GeneralConfigPending();
}

// ---- the reply handling's host ---------------------------------------------------------------------

int TWheelBaseModule::ShownPage() const
{
    return FHost.ShownPage();
}

bool TWheelBaseModule::WheelBaseConnecting() const
{
    return FHost.Link().WheelBaseConnecting();
}

void TWheelBaseModule::SetWheelBaseConnecting(bool Value)
{
    FHost.Link().SetWheelBaseConnecting(Value);
}

bool TWheelBaseModule::AnimateChecked() const
{
    return FBasePage->AnimateCheck()->isChecked();
}

void TWheelBaseModule::RotateWheelPicture(int Angle)
{
    FBasePage->WheelPicture()->SetAngle(Angle);
}

bool TWheelBaseModule::AxisEnabled(TWbAxis Axis) const
{
    return FHardwarePage->AxisSwitch(Axis)->isChecked();
}

void TWheelBaseModule::SetAxisEnabled(TWbAxis Axis, bool Value)
{
    QCheckBox *axis = FHardwarePage->AxisSwitch(Axis);
    const QSignalBlocker block(axis);
    axis->setChecked(Value);
}

void TWheelBaseModule::SetHardwareSaveEnabled(bool Enabled)
{
    FHardwarePage->SaveButton()->setEnabled(Enabled);
}

void TWheelBaseModule::ShowGeneralConfig(const TGeneralConfig &Config)
{
    FFormSettings->ShowGeneralConfig(Config);
}

bool TWheelBaseModule::DiagnosticsExist() const
{
    return FFrameDebug != nullptr;
}

void TWheelBaseModule::SetDiagnosticText(TWbDiagLabel Label, const QString &Text)
{
    FFrameDebug->SetDiagnosticText(Label, Text);
}

void TWheelBaseModule::SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text)
{
    FFrameDebug->SetBiquadText(Filter, Column, Text);
}
