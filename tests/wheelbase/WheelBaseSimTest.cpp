// The commands and a user profile against the simulated wheel base, which decodes every report with
// its own offsets and checksum and keeps what it was written: what the device makes of them, for
// current firmware and for old firmware that expects record codes in the target byte.
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseProfiles.h"

#include "FakeWheelBaseView.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/HidDeviceController.h"
#include "device/Send.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "support/QtPrinters.h"
#include "support/SimRecordAs.h"
#include "support/TempAppFolder.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Each test runs once per firmware version given to the suite: the simulated wheel base reports
// that version, and the wheel-base record is given the same one, so the commands lay out their
// reports for that firmware and the device decodes them the same way.
class WheelBaseSimTest : public ::testing::TestWithParam<TVersionReport>
{
protected:
    void SetUp() override
    {
        // The settings store and log files go into a temporary folder; the assertion stops SetUp
        // there if it cannot be opened.
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        // Numbers such as the Q factor "0.9" are read and written with a dot; TearDown puts the
        // system locale back.
        QLocale::setDefault(QLocale::c());
        // PendingLoads is shared program state, so loads left over from an earlier test must not
        // carry into this one.
        PendingLoads.Clear();

        TSimWheelBaseOptions options;
        options.Identity.Version = GetParam();
        Model = std::make_shared<TSimWheelBase>(options);
        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        backend->AddDevice(Model);
        FController = std::make_unique<THidDeviceController>(std::move(backend));
        FController->Start();
        InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
        // As the version reply left it.
        WheelBaseDev.Version = GetParam();
        // Binds the record's HidDev to the simulated device by the identity the model was built
        // with, so every command sent through WheelBaseDev reaches Model.
        ASSERT_TRUE(FController->CheckOutByID(WheelBaseDev.HidDev, options.Identity.VendorID,
                                              options.Identity.ProductID));
    }

    void TearDown() override
    {
        // HidDev can still be null if SetUp stopped before the check-out succeeded.
        if (WheelBaseDev.HidDev)
            FController->CheckIn(WheelBaseDev.HidDev);
        WheelBaseDev.Version = TVersionReport{};
        WheelBaseDev.RequestQ.Clear();
        // The controller is dropped only after the handle is checked back in, because the handle
        // came from it.
        FController.reset();
        Config = nullptr;
        QLocale::setDefault(QLocale::system());
        CloseLogFiles();
    }

    // Waits (for the write thread, not for a reply) until the device took Count reports in all;
    // the limit only guards against a hang.
    bool DeviceTook(std::uint64_t Count)
    {
        // Spins with yield rather than sleeping; the ten-second deadline only turns a hang into a
        // failure.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Model->OutputReportCount() < Count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    void ExpectEveryReportHandled()
    {
        // The transcript lists each request the model decoded; any status other than Handled
        // fails, printing action, type and target to show which report it was.
        for (const TSimRequest &request : Model->Transcript())
            EXPECT_EQ(request.Status, TSimRequestStatus::Handled)
                << "action " << int{request.Action} << " type " << int{request.RequestType} << " target "
                << int{request.Obj};
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    VirtualClockHost FHost;
    std::unique_ptr<THidDeviceController> FController;
    std::shared_ptr<TSimWheelBase> Model;
    FakeWheelBaseView View;
};

TEST_P(WheelBaseSimTest, DeviceTakesEveryConfigurationWriteAndRead)
{
    View.ProfileIdx = 2; // slot 8
    View.Sliders[TWbSlider::MaxAngle] = 720;
    // The command scales this slider by 100, so 42 arrives at the device as 4200.
    View.Sliders[TWbSlider::SquareGain] = 42;
    View.QFactor = QStringLiteral("0.9");
    View.Sliders[TWbSlider::UserEffectCoefficient] = 4321;
    View.Checks[TWbCheck::UserFriction] = false;
    // List index 6 arrives as a PWM period of 624 and an FFB frequency of 4000.
    View.SetListIndex(TWbList::PWMPeriod, 6);
    View.SetListIndex(TWbList::FFBFrequency, 6);
    View.Numbers[TWbNumber::MaxRY] = 30000;

    // Five writes, five reads and one save each send one report, which is why the test waits for
    // eleven reports below.
    SendWheelBaseConfig(View);
    SendUserEffectConfig(View);
    SendMotorConfig(View);
    SendJoystickConfig(View);
    SendGeneralConfig(View, TGeneralConfig{2.5f, true, false});
    RequestJoystickConfig();
    RequestMotorConfig();
    RequestBaseConfig(8);
    RequestUserEffects(8);
    RequestGeneralConfig(View);
    SaveDeviceProfile(8, ProfileSaveRequestID);
    ASSERT_TRUE(DeviceTook(11));
    ExpectEveryReportHandled();

    const std::optional<TSimWheelBaseConfig> base = Model->BaseConfig(8, true);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->Get(TSimWheelBaseConfig::SteeringAngle), 720);
    EXPECT_EQ(SimRecordAs<TWheelBaseConfig>(*base).SquareGain, 4200);
    EXPECT_FLOAT_EQ(base->Get(TSimWheelBaseConfig::QFactor), 0.9f);
    EXPECT_FLOAT_EQ(base->Get(TSimWheelBaseConfig::PeakGain), 1.0f);
    const std::optional<TSimUserEffectConfig> effects = Model->UserEffects(8, true);
    ASSERT_TRUE(effects);
    EXPECT_EQ(effects->Get(TSimUserEffectConfig::EffectCoefficent), 4321);
    EXPECT_FALSE(effects->Get(TSimUserEffectConfig::EnableFriction));
    // Spring stays enabled while friction is cleared, which shows that each flag is written on its
    // own.
    EXPECT_TRUE(effects->Get(TSimUserEffectConfig::EnableSpring));
    EXPECT_EQ(Model->Motor().Get(TSimMotorConfig::PWMPeriod), 624);
    EXPECT_EQ(Model->Motor().Get(TSimMotorConfig::FFBFrequency), 4000);
    EXPECT_EQ(SimRecordAs<TJoystickConfig>(Model->Joystick()).MaxRY, 30000);
    EXPECT_FLOAT_EQ(Model->General().Get(TSimGeneralConfig::ForceGainMultiplier), 2.5f);
}

TEST_P(WheelBaseSimTest, AppliedUserProfileEndsUpSavedInSlotTen)
{
    TWheelBaseProfiles profiles(View, *FSettings);
    // A total of one makes LoadProfileNames find exactly one user profile, which is then saved at
    // index 0.
    FSettings->WriteInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), 1);
    profiles.LoadProfileNames();
    View.ProfileIdx = 4;
    View.Sliders[TWbSlider::StopForce] = 3333;
    View.Sliders[TWbSlider::UserSpringGain] = 25;
    ASSERT_TRUE(profiles.SaveProfileFiles(0));
    // The page moves on; choosing the profile brings its values back and applies them.
    View.Sliders[TWbSlider::StopForce] = 1;
    View.Sliders[TWbSlider::UserSpringGain] = 1;
    // The values saved earlier (3333 and 25) replace the 1s on the page, and applying them sends
    // three reports.
    profiles.LoadCustomProfile();
    ASSERT_TRUE(DeviceTook(3));
    ExpectEveryReportHandled();

    // The user profile is written to slot 10, not to slot 8, which the page's profile index would
    // otherwise select.
    const std::optional<TSimWheelBaseConfig> base = Model->BaseConfig(10, true);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->Get(TSimWheelBaseConfig::StopForce), 3333);
    const std::optional<TSimUserEffectConfig> effects = Model->UserEffects(10, true);
    ASSERT_TRUE(effects);
    EXPECT_EQ(effects->Get(TSimUserEffectConfig::SpringGain), 2500);
    // The device profiles are untouched.
    EXPECT_NE(Model->BaseConfig(6, true)->Get(TSimWheelBaseConfig::StopForce), 3333);
}

// The test names come from the four version fields joined by underscores: {1, 0, 1, 13} becomes
// "v1_0_1_13", which keeps every name made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Firmware, WheelBaseSimTest,
                         ::testing::Values(TVersionReport{1, 0, 1, 13}, TVersionReport{1, 0, 1, 12},
                                           TVersionReport{0, 5, 0, 1}),
                         [](const auto &param) {
                             const TVersionReport &v = param.param;
                             return "v" + std::to_string(v.version) + "_" + std::to_string(v.major) + "_" +
                                    std::to_string(v.minor) + "_" + std::to_string(v.release);
                         });

} // namespace
