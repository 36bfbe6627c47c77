/*
 * Connects the Shifter page to the main window. The constructor builds a TFrameShifter on the
 * module's page, and each module call shown here passes straight on to that frame: settings, page
 * shown, reports, selection, calibration, theme and enabling. The IAccessoryPageHost calls the
 * frame makes come back through the private overrides and go on to the host, the host's link or
 * the shared balloon hint. The frame is created in the constructor, so every forwarding method
 * relies on FFrame being set from then on.
 */
#include "accessories/ShifterModule.h"

#include "accessories/FrameShifter.h"
#include "core/BrixConfig.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "ui/BrixBalloonHint.h"
#include "ui/Themes.h"

#include <QLayout>
#include <QPushButton>

TShifterModule::TShifterModule(IDeviceModuleHost &Host, TBrixBalloonHint &Balloon, QWidget *PageParent)
    : TAccessoryModule(Host,
                       {typShifter, pgShifter, "TabShifter", "Shifter", "cShifterSelector", "Select Shifter"},
                       PageParent),
      FBalloon(Balloon)
{
    // The frame takes the page's selector into its "Device" group and fills the page.
    FFrame = new TFrameShifter(*this, Page(), Selector());
    Page()->layout()->addWidget(FFrame);
}

TShifterModule::~TShifterModule() = default;

void TShifterModule::LoadSettings(TBrixConfig &Settings)
{
    // Shifter/Version reads as 2 when the setting is absent. The custom colours load into the
    // frame's options group afterwards.
    FFrame->SetShifterVersion(Settings.ReadInteger(QStringLiteral("Shifter"), QStringLiteral("Version"), 2));
    FFrame->Options()->LoadCustomColors(Settings);
}

void TShifterModule::PageShown(TPageNumber)
{
    FFrame->PageShown();
}

void TShifterModule::HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                  std::uint16_t Size)
{
    FFrame->HandleShifterReport(Device, ReportID, Data, Size);
}

void TShifterModule::Select(bool FirstWhenNone)
{
    FFrame->SelectShifter(FirstWhenNone);
}

bool TShifterModule::CalibrationRunning() const
{
    // Whether a calibration runs is read from the button's caption, not from the device record. If
    // that caption text changes, this test breaks.
    return FFrame->CalibrateButton()->text() == QStringLiteral("Finish");
}

void TShifterModule::FinishCalibration()
{
    // Only the shifter's removal ends a calibration from here: it was cancelled, not finished.
    FFrame->CancelCalibration();
}

void TShifterModule::ThemeChanged(TThemeTyp Theme)
{
    FFrame->SetThemeLineColor(ThemeInfo(Theme).GridLineColor);
}

void TShifterModule::EnableControls(bool Connected)
{
    // The shifter record's Calibrating flag travels with Connected, so the frame sees both.
    FFrame->EnableControls(Connected, ShifterDev.Calibrating);
}

int TShifterModule::ShownPage() const
{
    return Host().ShownPage();
}

void TShifterModule::SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode)
{
    Host().Link().SendQueue(Record, ReplyID, DeviceCode);
}

void TShifterModule::SetDetailText(const QString &Text)
{
    Host().SetDetailText(Text);
}

void TShifterModule::ShowBalloon(QWidget *At, const QString &Title, int HideAfterMs)
{
    // Title and timeout are set before ShowHint so that the hint shown uses them.
    FBalloon.SetTitle(Title);
    FBalloon.SetHideAfter(HideAfterMs);
    FBalloon.ShowHint(At);
}
