// The Preferences dialog with the simulated wheel base behind the device link, while the main
// window shows the Pedal page: the general configuration the device answers reaches the dialog
// only because the dialog asked for it, and "OK" changes and saves what the device holds. Time is
// virtual (SimConversation).
#include "wheelbase/FormSettings.h"

#include "FakeWheelBaseView.h"
#include "WheelBaseLinkHost.h"
#include "WheelBaseRig.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "device/sim/SimWheelBase.h"
#include "support/QtPrinters.h"
#include "support/SimConversation.h"
#include "support/SimRecordAs.h"
#include "support/TempAppFolder.h"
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

#include <memory>

namespace {

// Quiet time that ends a settle: longer than the wheel base takes to answer.
constexpr qint64 kQuietMs = 300;

// The main window for the link, the dispatcher and the dialog.
class PrefsHost : public WheelBaseLinkHost, public IFormSettingsHost
{
public:
    void ShowGeneralConfig(const TGeneralConfig &Config) override
    {
        WheelBaseLinkHost::ShowGeneralConfig(Config);
        Form->ShowGeneralConfig(Config);
    }

    // IFormSettingsHost
    IWheelBaseView &WheelBaseView() override { return *View; }
    bool WheelBaseOpen() const override { return WheelBaseDev.HidDev != nullptr; }
    bool HandbrakeOpen() const override { return false; }
    bool PedalOpen() const override { return false; }
    void SetSteeringMaximum(int Value) override { SteeringMaximum = Value; }
    void SetGeneralConfigPending(bool Value) override { Dispatcher->SetGeneralConfigPending(Value); }

    TFormSettings *Form = nullptr;
    int SteeringMaximum = 0;
};

class FormSettingsSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        WheelBaseRig::ResetProgramGlobals();

        Conv = std::make_unique<SimConversation>(Clock, WheelBaseDev);
        Registry = std::make_unique<TDeviceManager>();
        Link = std::make_unique<TDeviceLink>(Conv->Controller(), *Registry, Host.Modules, Host);
        Profiles = std::make_unique<TWheelBaseProfiles>(View, *FSettings);
        Save = std::make_unique<TWheelBaseSave>(View, Host);
        Dispatcher = std::make_unique<TWheelBaseDispatcher>(View, Host, *Profiles, *Save);
        Form = std::make_unique<TFormSettings>(Host);
        Host.Link = Link.get();
        Host.Dispatcher = Dispatcher.get();
        Host.Form = Form.get();
        Host.View = &View;
        Host.Page = pgBase;
        Conv->Start();

        Model = std::make_shared<TSimWheelBase>();
        Model->SetInputRate(0);
        Model->SetDiagnosticsRate(0);
        Conv->Plug(Model);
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
        Conv.reset();
        WheelBaseDev.Version = TVersionReport{};
        WheelBaseDev.RequestQ.Clear();
        PendingLoads.Clear();
        Config = nullptr;
        QLocale::setDefault(QLocale::system());
        CloseLogFiles();
    }

    void Settle() { EXPECT_TRUE(Conv->Settle(kQuietMs)) << "the conversation did not come to rest"; }

    template <class T> T *Control(const char *Name) const
    {
        return Form->findChild<T *>(QString::fromLatin1(Name));
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    GuardedClockHost Clock;
    VirtualTimerSource Timers{Clock};
    FakeWheelBaseView View;
    PrefsHost Host;
    std::unique_ptr<SimConversation> Conv;
    std::shared_ptr<TSimWheelBase> Model;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
    std::unique_ptr<TFormSettings> Form;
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
    EXPECT_TRUE(SimRecordAs<TGeneralConfig>(Model->General()).EnableEncoderPosFix);
    EXPECT_FALSE(Model->General().Get(TSimGeneralConfig::EnableDebug));
    EXPECT_EQ(Model->General().Get(TSimGeneralConfig::ForceGainMultiplier), 1.0f);
    // Slot 11 was saved with it.
    EXPECT_TRUE(SimRecordAs<TGeneralConfig>(Model->General(true)).EnableEncoderPosFix);
    EXPECT_EQ(Host.SteeringMaximum, 1080);

    // The next showing shows what the device now holds.
    Form->show();
    Control<QCheckBox>("chkEnableEncoderPosFix")->setChecked(false);
    Settle();
    EXPECT_TRUE(Control<QCheckBox>("chkEnableEncoderPosFix")->isChecked());
    Form->btnCancelClick();
}

} // namespace
