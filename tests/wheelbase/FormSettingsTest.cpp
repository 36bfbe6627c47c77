// The Preferences dialog against a wheel base on the simulated backend that keeps every report as
// it received it: what a showing loads and asks for, the general-configuration reply through the
// reply dispatcher, "OK" with its write, save and steering maximum, the General tab's "Save",
// Escape, and "OK" after the wheel base went away.
#include "wheelbase/FormSettings.h"

#include "FakeReplyHost.h"
#include "FakeWheelBaseView.h"
#include "WheelBaseRig.h"
#include "support/QtPrinters.h"
#include "support/RecordingModule.h"
#include "support/VirtualTimerSource.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <limits>
#include <memory>
#include <vector>

namespace {

using WheelBaseRig::Bytes;
using WheelBaseRig::Padded;

// Stands in for the main window as the dialog sees it, with the open/closed state of each device
// and the steering maximum the dialog hands back, so each test can set the devices up before a
// showing and read the effects afterwards.
class FakeFormHost : public IFormSettingsHost
{
public:
    IWheelBaseView &WheelBaseView() override { return View; }
    // Follows the fixture's wheel-base record, so after Unplug() clears HidDev the dialog sees no
    // wheel base and leaves the WheelBase tab and its request out.
    bool WheelBaseOpen() const override { return WheelBaseDev.HidDev != nullptr; }
    bool HandbrakeOpen() const override { return Handbrake; }
    bool PedalOpen() const override { return Pedal; }
    // Keeps every value in order rather than the last one, so a test can check both that OK passed
    // the maximum exactly once and which value it was.
    void SetSteeringMaximum(int Value) override { SteeringMaximums.push_back(Value); }
    // Records the flag for the test and passes it on to the dispatcher once SetUp has wired one
    // in; before that only Pending changes.
    void SetGeneralConfigPending(bool Value) override
    {
        Pending = Value;
        if (Dispatcher != nullptr)
            Dispatcher->SetGeneralConfigPending(Value);
    }

    FakeWheelBaseView View;
    bool Handbrake = false;
    bool Pedal = false;
    bool Pending = false;
    std::vector<int> SteeringMaximums;
    // Set in SetUp after the dispatcher is built, because the dispatcher itself is built from this
    // host's View.
    TWheelBaseDispatcher *Dispatcher = nullptr;
};

// The dispatcher's view of the main window, with the dialog behind the general configuration.
class DialogReplyHost : public FakeReplyHost
{
public:
    // Passes the general configuration on to the dialog as well, so a reply handled by the
    // dispatcher fills the WheelBase tab just as the main window would. Form stays null until
    // SetUp sets it, and the base class still records the reply either way.
    void ShowGeneralConfig(const TGeneralConfig &Config) override
    {
        FakeReplyHost::ShowGeneralConfig(Config);
        if (Form != nullptr)
            Form->ShowGeneralConfig(Config);
    }
    TFormSettings *Form = nullptr;
};

// "RGeneralConf" as the wheel base receives it.
Bytes ReadGeneral(std::uint8_t Profile, std::uint8_t Obj)
{
    // Profile goes into the third byte and Obj into the seventh, so a test compares the whole
    // padded report the showing sent for a given profile index and firmware version.
    return Padded({0x14, 0x0C, Profile, 0x00, 0x06, 0xE6, Obj, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
}

// "Save-11" with the dialog's identifier 253.
const Bytes kSaveSlot11 = Padded({0x14, 0x0C, 0x0B, 0x03, 0x07, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

// Builds the same chain as the main program on top of the recording wheel-base fixture: the
// profiles and save helpers, the dispatcher and then the dialog, with the two host back-pointers
// filled in last.
class FormSettingsTest : public WheelBaseRig::WheelBaseFixture
{
protected:
    void SetUp() override
    {
        WheelBaseFixture::SetUp();
        // Capture is a global switch; it starts off here so the General-save test can see Save
        // turn it on.
        CaptureRecvPkts = false;
        // Built after the base SetUp because it runs on the fixture's Host clock.
        Timers = std::make_unique<VirtualTimerSource>(Host);
        Profiles = std::make_unique<TWheelBaseProfiles>(FormHost.View, *Settings);
        Save = std::make_unique<TWheelBaseSave>(FormHost.View, Reply);
        // Needs Profiles and Save to exist already, so the order of these lines matters.
        Dispatcher = std::make_unique<TWheelBaseDispatcher>(FormHost.View, Reply, *Profiles, *Save);
        Form = std::make_unique<TFormSettings>(FormHost);
        FormHost.Dispatcher = Dispatcher.get();
        // Only now can the dispatcher's replies reach the dialog; a reply delivered earlier would
        // go no further than the recording host.
        Reply.Form = Form.get();
    }

    void TearDown() override
    {
        // Destroyed in reverse order of construction, the dialog first, before the helpers it can
        // reach through the two hosts and before the base fixture clears the devices.
        Form.reset();
        Dispatcher.reset();
        Save.reset();
        Profiles.reset();
        Timers.reset();
        // Switched off again so a capture turned on by a test does not carry over into later
        // tests.
        CaptureRecvPkts = false;
        WheelBaseFixture::TearDown();
    }

    template <class T> T *Control(const char *Name) const
    {
        T *control = Form->findChild<T *>(QString::fromLatin1(Name));
        // Names a missing control in the failure, and the returned null lets callers stop with
        // ASSERT_NE.
        EXPECT_NE(control, nullptr) << Name;
        return control;
    }

    bool TabShown(QWidget *Tab) const
    {
        // Asks whether the tab is shown at all, not whether it is the current one; a tab hidden
        // this way keeps its index.
        return Form->PagePref()->isTabVisible(Form->PagePref()->indexOf(Tab));
    }

    QString SettingsFile() const
    {
        QFile file(Settings->Path());
        // An unreadable or missing file yields an empty string, so the before/after comparison in
        // the Escape test still holds when nothing was ever written.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString AppLog()
    {
        // Flushes first so the file holds every line logged up to this call.
        FlushLogs();
        QFile file(Dir.path() + QStringLiteral("/logs/application.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The status-line texts since the last call.
    std::vector<QString> StatusTexts()
    {
        std::vector<QString> texts;
        const auto &messages = Host.StatusMessages();
        // Starts at the cursor left by the previous call, so calling this once and ignoring the
        // result sets a baseline, as the tests do after Unplug().
        for (std::size_t i = FStatusSeen; i < messages.size(); ++i)
            texts.push_back(messages[i].second);
        // Advancing to the end means a second call with no new messages returns an empty vector.
        FStatusSeen = messages.size();
        return texts;
    }

    void Deliver(const Bytes &Data)
    {
        // Hands a report with ID 0x41 straight to the dispatcher, as if the open wheel base had
        // sent it, with no transport or timers involved.
        Dispatcher->HandleWheelBaseReport(WheelBaseDev.HidDev, 0x41, Data.data(),
                                          static_cast<std::uint16_t>(Data.size()), true);
    }

    std::unique_ptr<VirtualTimerSource> Timers;
    FakeFormHost FormHost;
    DialogReplyHost Reply;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
    std::unique_ptr<TFormSettings> Form;

private:
    // Index of the first status message not yet returned by StatusTexts().
    std::size_t FStatusSeen = 0;
};

TEST_F(FormSettingsTest, DialogHasItsTabsAndControlsWithTheirRangesAndDefaults)
{
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Preferences"));
    // Equal minimum and maximum sizes fix the dialog at 460 by 360, which is why the maximize
    // button is expected to be absent.
    EXPECT_EQ(Form->minimumSize(), QSize(460, 360));
    EXPECT_EQ(Form->maximumSize(), QSize(460, 360));
    EXPECT_FALSE(Form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(Form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    QTabWidget *pages = Form->PagePref();
    EXPECT_EQ(pages->objectName(), QStringLiteral("PagePref"));
    ASSERT_EQ(pages->count(), 4);
    // Tab captions and object names in index order; the loop checks both by index, so reordering
    // the tabs breaks this test.
    const char *const tabs[][2] = {{"General", "TabGeneralPref"},
                                   {"WheelBase", "TabBasePref"},
                                   {"Handbrake", "TabHandbrakePref"},
                                   {"Pedal", "TabPedalPref"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->tabText(i), QString::fromLatin1(tabs[i][0]));
        EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(tabs[i][1]));
    }
    EXPECT_EQ(Form->TabHandbrakePref(), pages->widget(2));
    EXPECT_EQ(Form->TabPedalPref(), pages->widget(3));

    struct TCheck
    {
        const char *Name;
        const char *Caption;
        bool Checked;
    };
    // These are the states before any showing loads the settings.
    const TCheck checks[] = {
        {"chkForUpdates", "Check for updates at startup", true},
        {"chkRestoreLastWStates", "Restore last window states", true},
        {"chkAutoHideDevPanel", "Auto hide Device panel", true},
        {"chkCapturePackets", "Capture Recv Packets", false},
        {"chkEnableEncoderPosFix", "Enable Encoder position correction", false},
        {"chkEnableDebug", "Enable debug mode", false},
        {"chkLegacyMode", "Enable Legacy mode (for firmware versions <1.0.1.12)", false},
    };
    for (const TCheck &c : checks) {
        auto *check = Control<QCheckBox>(c.Name);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QString::fromLatin1(c.Caption));
        EXPECT_EQ(check->isChecked(), c.Checked) << c.Name;
    }
    // The legacy check exists and carries its state but is not shown to the user.
    EXPECT_TRUE(Control<QCheckBox>("chkLegacyMode")->isHidden());

    struct TSpin
    {
        const char *Name;
        int Min;
        int Max;
        int Value;
    };
    // The initial values 90 and 1080 are the defaults a showing falls back to when the settings
    // file has no value.
    for (const TSpin &s :
         {TSpin{"prefWheelAngleStep", 1, 10000, 90}, TSpin{"prefWheelMaxAngle", 90, 7200, 1080}}) {
        auto *spin = Control<QSpinBox>(s.Name);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), s.Min) << s.Name;
        EXPECT_EQ(spin->maximum(), s.Max) << s.Name;
        EXPECT_EQ(spin->value(), s.Value) << s.Name;
    }
    auto *multiplier = Control<QDoubleSpinBox>("forceMultiplier");
    ASSERT_NE(multiplier, nullptr);
    EXPECT_EQ(multiplier->minimum(), 1.0);
    EXPECT_EQ(multiplier->maximum(), 100.0);
    EXPECT_EQ(multiplier->text(), QStringLiteral("1.00"));
    // The multiplier is disabled in a freshly built dialog, before any reply has filled it.
    EXPECT_FALSE(multiplier->isEnabled());

    const char *const buttons[][2] = {
        {"btnSetGeneralPref", "Save"}, {"btnOK", "OK"}, {"btnCancel", "Cancel"}};
    for (const auto &b : buttons) {
        auto *button = Control<QPushButton>(b[0]);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromLatin1(b[1]));
        // Enter in an edit must not press it.
        EXPECT_FALSE(button->autoDefault());
    }
}

TEST_F(FormSettingsTest, EveryShowingReloadsTheSettingsAndAsksTheWheelBaseOnce)
{
    // Every value differs from its default, so each control proves that the showing read the file
    // rather than keeping what was built in.
    Settings->WriteBool(QStringLiteral("General"), QStringLiteral("Check4Updates"), false);
    Settings->WriteBool(QStringLiteral("Window"), QStringLiteral("RestoreLastWindowStates"), false);
    Settings->WriteBool(QStringLiteral("Packets"), QStringLiteral("CaptureRecvPkts"), true);
    Settings->WriteInteger(QStringLiteral("Base"), QStringLiteral("WheelAngleStep"), 45);
    Settings->WriteInteger(QStringLiteral("Base"), QStringLiteral("WheelMaxAngle"), 720);
    Settings->WriteBool(QStringLiteral("Base"), QStringLiteral("Legacy"), true);
    FormHost.Pedal = true;
    // Profile index 1 turns into profile byte 0x07 in the request checked below.
    FormHost.View.ProfileIdx = 1;

    Form->show();
    EXPECT_EQ(Form->PagePref()->currentWidget(), Form->TabGeneralPref());
    EXPECT_FALSE(Control<QCheckBox>("chkForUpdates")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("chkRestoreLastWStates")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("chkAutoHideDevPanel")->isChecked()); // default
    EXPECT_TRUE(Control<QCheckBox>("chkCapturePackets")->isChecked());
    EXPECT_EQ(Control<QSpinBox>("prefWheelAngleStep")->value(), 45);
    EXPECT_EQ(Control<QSpinBox>("prefWheelMaxAngle")->value(), 720);
    EXPECT_TRUE(Control<QCheckBox>("chkLegacyMode")->isChecked());
    EXPECT_TRUE(TabShown(Form->TabGeneralPref()));
    EXPECT_TRUE(TabShown(Form->TabBasePref()));
    EXPECT_FALSE(TabShown(Form->TabHandbrakePref()));
    EXPECT_TRUE(TabShown(Form->TabPedalPref()));
    EXPECT_TRUE(FormHost.Pending);
    EXPECT_TRUE(Dispatcher->GeneralConfigPending());
    // Request 230 is marked as awaiting the general-configuration reply.
    EXPECT_EQ(RequestState(230), QStringLiteral("1"));
    EXPECT_EQ(Received(), std::vector<Bytes>{ReadGeneral(0x07, 0x00)});

    // Closed on another tab and shown again: General first, one more request; with the third user
    // profile and old firmware the request carries slot 10 and record code 3.
    Form->PagePref()->setCurrentWidget(Form->TabBasePref());
    // Cancel hides the dialog; the next show() must still return to the General tab and send one
    // more request.
    Form->btnCancelClick();
    EXPECT_FALSE(Form->isVisible());
    FormHost.View.ProfileIdx = 6;
    // The request for index 6 with this version is expected to carry 0x0A and 0x03.
    WheelBaseDev.Version = TVersionReport{1, 0, 1, 12};
    FormHost.Handbrake = true;
    FormHost.Pedal = false;
    Form->show();
    EXPECT_EQ(Form->PagePref()->currentWidget(), Form->TabGeneralPref());
    EXPECT_TRUE(TabShown(Form->TabHandbrakePref()));
    EXPECT_FALSE(TabShown(Form->TabPedalPref()));
    EXPECT_EQ(Received(), std::vector<Bytes>{ReadGeneral(0x0A, 0x03)});
    Form->btnCancelClick();

    // Without a wheel base: no WheelBase tab and nothing asked.
    Unplug();
    // Discards the messages caused by Unplug(), so the check below sees only what the showing
    // reports.
    StatusTexts();
    FormHost.Pending = false;
    // Both flags are cleared so the checks below prove that this showing set neither of them.
    Dispatcher->SetGeneralConfigPending(false);
    Form->show();
    EXPECT_FALSE(TabShown(Form->TabBasePref()));
    EXPECT_FALSE(FormHost.Pending);
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(StatusTexts().empty());
}

TEST_F(FormSettingsTest, GeneralConfigurationReplyFillsTheWheelBaseTab)
{
    Form->show();
    // A showing sends exactly one request and sets the pending flag that lets the dispatcher
    // accept the reply.
    ASSERT_EQ(Received().size(), 1u);
    ASSERT_TRUE(Dispatcher->GeneralConfigPending());

    // Multiplier 2.5, encoder correction on, debug mode off.
    Deliver({0x06, 0xE6, 0x00, 0x00, 0x20, 0x40, 0x01, 0x00});
    EXPECT_EQ(Control<QDoubleSpinBox>("forceMultiplier")->text(), QStringLiteral("2.50"));
    EXPECT_TRUE(Control<QCheckBox>("chkEnableEncoderPosFix")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("chkEnableDebug")->isChecked());
    EXPECT_FALSE(Dispatcher->GeneralConfigPending());
    // Handling the reply sends one more report and clears the pending flag, so a second reply
    // would no longer reach the dialog.
    EXPECT_EQ(Received(), std::vector<Bytes>{Padded(
                              {0x14, 0x0C, 0x00, 0x90, 0x90, 0xE6, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})});

    // Two decimals are shown; the wheel base's own value goes back while the edit still shows it.
    Form->ShowGeneralConfig({1.2345f, true, false});
    EXPECT_EQ(Control<QDoubleSpinBox>("forceMultiplier")->text(), QStringLiteral("1.23"));
    // The exact 1.2345 survives because the edit still holds the shown value; once the user
    // changes the edit, as setValue(4.0) does next, the edit's value is used instead.
    EXPECT_EQ(Form->GeneralConfigFromUI().ForceGainMultiplier, 1.2345f);
    Control<QDoubleSpinBox>("forceMultiplier")->setValue(4.0);
    EXPECT_EQ(Form->GeneralConfigFromUI().ForceGainMultiplier, 4.0f);
    // Outside 1..100 the edit's limit is what goes back.
    Form->ShowGeneralConfig({250.0f, true, false});
    EXPECT_EQ(Form->GeneralConfigFromUI().ForceGainMultiplier, 100.0f);
    // Puts a known value back on display so the NaN case below has a definite value to keep.
    Form->ShowGeneralConfig({2.5f, true, false});

    // A multiplier that is not a number keeps the one shown (the spin edit would make it 100);
    // the checks still follow the reply.
    TGeneralConfig broken;
    broken.ForceGainMultiplier = std::numeric_limits<float>::quiet_NaN();
    broken.EnableDebug = true;
    Form->ShowGeneralConfig(broken);
    EXPECT_EQ(Form->GeneralConfigFromUI().ForceGainMultiplier, 2.5f);
    EXPECT_FALSE(Control<QCheckBox>("chkEnableEncoderPosFix")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("chkEnableDebug")->isChecked());
}

TEST_F(FormSettingsTest, OkWritesTheGeneralConfigurationStoresTheAnglesAndSavesSlot11)
{
    FormHost.View.ProfileIdx = 1;
    Form->show();
    // Drains the read request sent by the showing, so the comparison after OK sees only the write
    // and the save.
    Received();
    // The starting state (2.5, both checks off) before the two clicks turn both checks on.
    Form->ShowGeneralConfig({2.5f, false, false});
    // The user's changes.
    Control<QCheckBox>("chkEnableEncoderPosFix")->click();
    Control<QCheckBox>("chkEnableDebug")->click();
    Control<QSpinBox>("prefWheelAngleStep")->setValue(30);
    Control<QSpinBox>("prefWheelMaxAngle")->setValue(720);

    Control<QPushButton>("btnOK")->click();

    // "WGeneralConf": profile 7, write, type 6, size 6, multiplier 2.5, both checks on, then the
    // CRC-32 of the six payload bytes.
    const Bytes write = Padded({0x14, 0x12, 0x07, 0x01, 0x06, 0x00, 0x00, 0x06, 0x00, 0x00, 0x20, 0x40, 0x01,
                                0x01, 0x29, 0x23, 0xB4, 0xBE});
    EXPECT_EQ(Received(), (std::vector<Bytes>{write, kSaveSlot11}));
    // Identifier 253 is now awaiting the device's answer to the save.
    EXPECT_EQ(RequestState(253), QStringLiteral("1"));
    EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelAngleStep"), 0), 30);
    EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelMaxAngle"), 0), 720);
    // Legacy was never written before this test, yet OK stores it, as false because the hidden
    // check starts unchecked.
    EXPECT_TRUE(Settings->ValueExists(QStringLiteral("Base"), QStringLiteral("Legacy")));
    EXPECT_FALSE(Settings->ReadBool(QStringLiteral("Base"), QStringLiteral("Legacy"), true));
    EXPECT_EQ(FormHost.SteeringMaximums, std::vector<int>{720});
    EXPECT_FALSE(Form->isVisible());
    // OK closes the dialog with Accepted.
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_TRUE(AppLog().contains(QStringLiteral(
        "[GeneralConfig]{\r\n \"ForceGainMultiplier\": 2.5,\r\n \"EnableEncoderPosFix\": true,\r\n "
        "\"EnableDebug\": true\r\n}")))
        << AppLog().toStdString();
    // Straight to the file, not through the front routine.
    EXPECT_FALSE(AppLog().contains(QStringLiteral("[main][GeneralConfig]")));
}

TEST_F(FormSettingsTest, WheelMaxAngleStaysWithinTheSteeringSlidersLimits)
{
    // The slider starts at 180: a smaller maximum would drag its minimum along.
    struct TCase
    {
        int Typed;
        int Expected;
    };
    // Traced: 90 and 179 are raised to 180, 180 stays, and 900 and 7200 pass unchanged, both for
    // the host and for the stored setting.
    for (const TCase c :
         {TCase{90, 180}, TCase{179, 180}, TCase{180, 180}, TCase{900, 900}, TCase{7200, 7200}}) {
        FormHost.SteeringMaximums.clear();
        Form->show();
        Control<QSpinBox>("prefWheelMaxAngle")->setValue(c.Typed);
        // Calls the handler directly instead of clicking the button; the effect checked is the
        // same.
        Form->btnOKClick();
        EXPECT_EQ(FormHost.SteeringMaximums, std::vector<int>{c.Expected}) << c.Typed;
        EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelMaxAngle"), 0),
                  c.Expected)
            << c.Typed;
        // The next showing shows what is in effect.
        Form->show();
        EXPECT_EQ(Control<QSpinBox>("prefWheelMaxAngle")->value(), c.Expected);
        Form->btnCancelClick();
    }
}

TEST_F(FormSettingsTest, GeneralSaveWritesTheFourSettingsInOrderAndSwitchesTheCapture)
{
    Form->show();
    StatusTexts();
    Control<QCheckBox>("chkForUpdates")->click();         // off
    Control<QCheckBox>("chkRestoreLastWStates")->click(); // off
    Control<QCheckBox>("chkCapturePackets")->click();     // on
    // Clicking the check alone does not change the global; only the Save button does.
    ASSERT_FALSE(CaptureRecvPkts);

    Control<QPushButton>("btnSetGeneralPref")->click();

    // A fresh file keeps the order of the writes: General's two keys, then Packets, then Window.
    const QString file = SettingsFile();
    const qsizetype updates = file.indexOf(QStringLiteral("Check4Updates=0"));
    const qsizetype autoHide = file.indexOf(QStringLiteral("AutoHideDevPanel=1"));
    const qsizetype capture = file.indexOf(QStringLiteral("CaptureRecvPkts=1"));
    const qsizetype restore = file.indexOf(QStringLiteral("RestoreLastWindowStates=0"));
    EXPECT_GE(updates, 0) << file.toStdString();
    EXPECT_LT(updates, autoHide);
    EXPECT_LT(autoHide, capture);
    EXPECT_LT(capture, restore);
    EXPECT_LT(file.indexOf(QStringLiteral("[General]")), file.indexOf(QStringLiteral("[Packets]")));
    EXPECT_LT(file.indexOf(QStringLiteral("[Packets]")), file.indexOf(QStringLiteral("[Window]")));
    EXPECT_FALSE(file.contains(QStringLiteral("[Base]")));

    // Takes effect at once, without a restart.
    EXPECT_TRUE(CaptureRecvPkts);
    EXPECT_EQ(StatusTexts(), std::vector<QString>{QStringLiteral("Settings saved.")});
    EXPECT_EQ(Host.StatusMessages().back().first, etInfo);
    // Unlike OK, Save leaves the dialog open.
    EXPECT_TRUE(Form->isVisible());

    // The next reply is captured without a restart.
    Deliver({0x06, 0xE6, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00});
    FlushLogs();
    QFile debug(Dir.path() + QStringLiteral("/logs/debug.log"));
    ASSERT_TRUE(debug.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(debug.readAll())
                    .contains(QStringLiteral("[IN][WBGENE]Header:[41 06 E6]Payload:[00 00 80 3F 00 00]")));

    // Off again.
    Control<QCheckBox>("chkCapturePackets")->click();
    // Same handler as the button, called directly; it writes false and switches the capture off.
    Form->btnSetGeneralPrefClick();
    EXPECT_FALSE(CaptureRecvPkts);
    EXPECT_FALSE(Settings->ReadBool(QStringLiteral("Packets"), QStringLiteral("CaptureRecvPkts"), true));
}

TEST_F(FormSettingsTest, EscapeOnAnyTabClosesWithResult3AndStoresNothing)
{
    // Escape is tried with each of the two tabs current, each time after changing controls that OK
    // or Save would store.
    for (QWidget *tab : {Form->TabGeneralPref(), Form->TabBasePref()}) {
        Form->show();
        Received();
        const QString before = SettingsFile();
        Form->PagePref()->setCurrentWidget(tab);
        Control<QCheckBox>("chkCapturePackets")->setChecked(true);
        auto *maxAngle = Control<QSpinBox>("prefWheelMaxAngle");
        maxAngle->setValue(720);
        // The key goes to an edit first; the dialog takes it before the edit sees it.
        QTest::keyClick(maxAngle, Qt::Key_Escape);
        EXPECT_FALSE(Form->isVisible());
        // 3 is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so a caller can tell
        // Escape apart from both.
        EXPECT_EQ(Form->result(), 3);
        EXPECT_EQ(SettingsFile(), before);
        // The capture check was changed but never saved, so the global stays off.
        EXPECT_FALSE(CaptureRecvPkts);
        EXPECT_TRUE(FormHost.SteeringMaximums.empty());
        EXPECT_TRUE(Received().empty());
    }
    // Other keys are left to the controls.
    EXPECT_FALSE(Form->FormKeyDown(Qt::Key_Return));
}

TEST_F(FormSettingsTest, OkAfterTheWheelBaseLeftReportsTheFailureStoresAndCloses)
{
    Form->show();
    Received();
    // The wheel base goes away after the showing's request was drained, so every send from OK
    // fails.
    Unplug();
    StatusTexts();
    Control<QSpinBox>("prefWheelMaxAngle")->setValue(900);

    Form->btnOKClick();

    // The write and the save both fail.
    EXPECT_EQ(StatusTexts(), (std::vector<QString>{QStringLiteral("Failed to send data to device"),
                                                   QStringLiteral("Failed to send data to device")}));
    EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelMaxAngle"), 0), 900);
    EXPECT_EQ(FormHost.SteeringMaximums, std::vector<int>{900});
    // The save is still awaited.
    EXPECT_EQ(RequestState(253), QStringLiteral("1"));
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->result(), QDialog::Accepted);
}

} // namespace

namespace {

TEST_F(FormSettingsTest, AnAccessoryModulesTabFillsItsKindsTabAndHearsOfEveryShowing)
{
    // Created without a parent because adding the tab reparents it to the Pedal tab, which then
    // deletes it with the dialog.
    auto *content = new QWidget;
    RecordingModule pedals(typPedal);
    pedals.Tab = content;
    RecordingModule handbrake(typHandbrake); // no tab of its own yet
    QWidget shifterContent;
    // Has a tab of its own, but the dialog has no shifter tab, so it is refused and its content
    // keeps no parent.
    RecordingModule shifter(typShifter); // the dialog has no shifter tab
    shifter.Tab = &shifterContent;

    EXPECT_TRUE(Form->AddDeviceTab(pedals));
    EXPECT_FALSE(Form->AddDeviceTab(handbrake));
    // AddDeviceTab returns true only when the module's kind has a tab and the module has content
    // for it.
    EXPECT_FALSE(Form->AddDeviceTab(shifter));
    EXPECT_EQ(content->parentWidget(), Form->TabPedalPref());
    EXPECT_EQ(shifterContent.parentWidget(), nullptr);

    // Told after the tabs' visibility is set, on every showing.
    FormHost.Pedal = true;
    for (int showing = 1; showing <= 2; ++showing) {
        Form->show();
        EXPECT_TRUE(TabShown(Form->TabPedalPref()));
        // The count rises by one on each showing, and the Pedal tab is already visible when the
        // module is told.
        EXPECT_EQ(pedals.Calls.count(QStringLiteral("preferences")), showing);
        Form->btnCancelClick();
    }
    // A refused module hears of no showing.
    EXPECT_TRUE(handbrake.Calls.isEmpty());
    EXPECT_TRUE(shifter.Calls.isEmpty());
}

} // namespace
