// The Preferences dialog with the simulated wheel base behind the device link, while the main
// window shows the Pedal page: the general configuration the device answers reaches the dialog
// only because the dialog asked for it, and "OK" changes and saves what the device holds. Time is
// virtual; only the hand-over between the GUI thread and the HID threads is waited for.
#include "wheelbase/FormSettings.h"

#include "FakeReplyHost.h"
#include "FakeWheelBaseView.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "support/QtPrinters.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kGuardMs = 10000;

// Sent after everything else to know that the device took all before it: the writer keeps the
// order. The wheel base ignores it (target 9 is not its code).
const std::vector<std::uint8_t> kMarker{0x14, 0x0C, 0x00, 0x08, 0x00, 0x00,
                                        0x09, 0x00, 0x00, 0x00, 0x00, 0x00};

bool IsMarker(const TSimRequest &Request)
{
    return Request.Action == 0x08 && Request.Obj == 0x09;
}

// The main window for the link, the dispatcher and the dialog.
class PrefsHost : public FakeReplyHost, public IDeviceLinkHost, public IFormSettingsHost
{
public:
    // IDeviceLinkHost and IWheelBaseReplyHost
    int ShownPage() const override { return Page; }
    bool WheelBaseConnecting() const override { return Link->WheelBaseConnecting(); }
    void SetWheelBaseConnecting(bool Value) override { Link->SetWheelBaseConnecting(Value); }
    bool FormActivated() const override { return false; }
    bool GeneralConfigPending() const override { return Dispatcher->GeneralConfigPending(); }
    void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size, bool IsReply) override
    {
        Dispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size, IsReply);
    }
    void HandleShifterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandleHandbrakeReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandlePedalReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandleAdapterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void SelectShifter(bool) override {}
    void SelectPedal(bool) override {}
    void SelectHandbrake(bool) override {}
    void SelectAdapter(bool) override {}
    void SelectActiveProfile() override {}
    void RequestWheelFirmwareVersion() override { Dispatcher->RequestWheelFirmwareVersion(); }
    void UpdateDevices() override {}
    bool CalibrationRunning(TDeviceType) override { return false; }
    void FinishCalibration(TDeviceType) override {}
    void ShowDeviceState(TDeviceType, bool) override {}
    void EnableShifterControls(bool, bool) override {}
    void EnableHandbrakeControls(bool) override {}
    void EnablePedalControls(bool) override {}
    void UpdateFilterLimits() override {}
    void ReadingDataCleared() override {}
    void ShowGeneralConfig(const TGeneralConfig &Config) override
    {
        FakeReplyHost::ShowGeneralConfig(Config);
        Form->ShowGeneralConfig(Config);
    }

    // IFormSettingsHost
    IWheelBaseView &WheelBaseView() override { return *View; }
    bool WheelBaseOpen() const override { return WheelBaseDev.HidDev != nullptr; }
    bool HandbrakeOpen() const override { return false; }
    bool PedalOpen() const override { return false; }
    void SetSteeringMaximum(int Value) override { SteeringMaximum = Value; }
    void SetGeneralConfigPending(bool Value) override { Dispatcher->SetGeneralConfigPending(Value); }

    TDeviceLink *Link = nullptr;
    TWheelBaseDispatcher *Dispatcher = nullptr;
    TFormSettings *Form = nullptr;
    IWheelBaseView *View = nullptr;
    int SteeringMaximum = 0;
};

class FormSettingsSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetAppFolder(FDir.path() + QLatin1Char('/'));
        ASSERT_TRUE(OpenLogFiles());
        FSettings = std::make_unique<TBrixConfig>();
        FSettings->SetPath(FDir.path() + QStringLiteral("/settings.ini"));
        Config = FSettings.get();
        QLocale::setDefault(QLocale::c());
        PendingLoads.Clear();
        Closing = false;
        Suspended = false;
        QuietSend = false;
        CaptureRecvPkts = false;
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
        WheelBaseDev.Version = TVersionReport{};

        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        Sim = backend.get();
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        Registry = std::make_unique<TDeviceManager>();
        Link = std::make_unique<TDeviceLink>(*Controller, *Registry, Host);
        QObject::connect(Controller.get(), &THidDeviceController::OnDeviceData, Controller.get(),
                         [this](THidDevice *, quint8, const quint8 *, quint16) { ++Handled; });
        Profiles = std::make_unique<TWheelBaseProfiles>(View, *FSettings);
        Save = std::make_unique<TWheelBaseSave>(View, Host);
        Dispatcher = std::make_unique<TWheelBaseDispatcher>(View, Host, *Profiles, *Save);
        Form = std::make_unique<TFormSettings>(Host);
        Host.Link = Link.get();
        Host.Dispatcher = Dispatcher.get();
        Host.Form = Form.get();
        Host.View = &View;
        Host.Page = pgBase;
        Controller->Start();

        Model = std::make_shared<TSimWheelBase>();
        Model->SetClock([this] { return static_cast<std::int64_t>(Clock.Now()); });
        Model->SetInputRate(0);
        Model->SetDiagnosticsRate(0);
        Sim->AddDevice(Model);
        Controller->Rescan();
        Settle();
        ASSERT_NE(WheelBaseDev.HidDev, nullptr);
        ASSERT_FALSE(Link->WheelBaseConnecting());
    }

    void TearDown() override
    {
        Form.reset();
        Dispatcher.reset();
        Save.reset();
        Profiles.reset();
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        Link.reset();
        Registry.reset();
        Controller.reset();
        WheelBaseDev.Version = TVersionReport{};
        WheelBaseDev.RequestQ.Clear();
        PendingLoads.Clear();
        Config = nullptr;
        QLocale::setDefault(QLocale::system());
        CloseLogFiles();
    }

    // Waits until the wheel base took everything sent so far (reports leave on its write thread).
    void Flush()
    {
        if (WheelBaseDev.HidDev == nullptr ||
            !SendReport(WheelBaseDev.HidDev, kMarker, QStringLiteral("Marker"), true))
            return;
        ++FMarkers;
        const bool took = QTest::qWaitFor(
            [&] {
                const std::vector<TSimRequest> transcript = Model->Transcript();
                return std::count_if(transcript.begin(), transcript.end(), IsMarker) >= FMarkers;
            },
            kGuardMs);
        EXPECT_TRUE(took) << "the wheel base did not take the marker";
    }

    // One round: 10 ms pass on both clocks and what the device answered is handled.
    std::size_t Round()
    {
        Flush();
        Clock.Advance(10);
        Sim->Tick();
        const std::size_t delivered = Sim->DeliverInput();
        if (delivered != 0) {
            const std::uint64_t target = Handled + delivered;
            EXPECT_TRUE(QTest::qWaitFor([&] { return Handled >= target; }, kGuardMs));
        }
        return delivered;
    }

    void Settle()
    {
        int idle = 0;
        for (int round = 0; round < 2000 && idle < 30; ++round)
            idle = Round() != 0 ? 0 : idle + 1;
    }

    template <class T> T *Control(const char *Name) const
    {
        return Form->findChild<T *>(QString::fromLatin1(Name));
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    FakeWheelBaseView View;
    PrefsHost Host;
    TSimHidBackend *Sim = nullptr;
    std::shared_ptr<TSimWheelBase> Model;
    std::unique_ptr<THidDeviceController> Controller;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
    std::unique_ptr<TFormSettings> Form;
    std::uint64_t Handled = 0;

private:
    std::ptrdiff_t FMarkers = 0;
};

TEST_F(FormSettingsSimTest, DeviceAnswerFillsTheDialogOnThePedalPageAndOkChangesAndSavesIt)
{
    Host.Page = pgPedal;
    // Asked without the dialog's flag, the answer stays with the Pedal page: not handled.
    Host.General.reset();
    RequestGeneralConfig(View);
    Settle();
    EXPECT_FALSE(Host.General.has_value());
    EXPECT_EQ(WheelBaseDev.RequestQ.Value(QStringLiteral("230")), QStringLiteral("1"));

    // The dialog asks: the answer is handled, shown and acknowledged, and the flag is cleared.
    Form->show();
    EXPECT_TRUE(Dispatcher->GeneralConfigPending());
    Settle();
    ASSERT_TRUE(Host.General.has_value());
    EXPECT_FALSE(Dispatcher->GeneralConfigPending());
    EXPECT_EQ(WheelBaseDev.RequestQ.Value(QStringLiteral("230")), QStringLiteral("0"));
    EXPECT_EQ(Control<QDoubleSpinBox>("forceMultiplier")->text(), QStringLiteral("1.00"));
    EXPECT_FALSE(Control<QCheckBox>("chkEnableEncoderPosFix")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("chkEnableDebug")->isChecked());

    Control<QCheckBox>("chkEnableEncoderPosFix")->click();
    Control<QPushButton>("btnOK")->click();
    Settle();
    EXPECT_TRUE(Model->General().EnableEncoderPosFix);
    EXPECT_FALSE(Model->General().EnableDebug);
    EXPECT_EQ(Model->General().ForceGainMultiplier, 1.0f);
    // Slot 11 was saved with it.
    EXPECT_TRUE(Model->General(true).EnableEncoderPosFix);
    EXPECT_EQ(Host.SteeringMaximum, 1080);

    // The next showing shows what the device now holds.
    Form->show();
    Control<QCheckBox>("chkEnableEncoderPosFix")->setChecked(false);
    Settle();
    EXPECT_TRUE(Control<QCheckBox>("chkEnableEncoderPosFix")->isChecked());
    Form->btnCancelClick();
}

} // namespace
