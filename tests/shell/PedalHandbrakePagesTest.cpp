// The Pedal and Handbrake pages in the main window, against the simulated pedals and handbrake
// over the main window's own HID controller, device link and modules: what a user does on the
// pages and in the Preferences dialog, as the devices receive it, and what the window shows of the
// devices' replies and live values. Time is virtual; only the hand-over of reports between the
// GUI thread and the HID threads is waited for.
#include "MainFormTestKit.h"

#include "accessories/CurveChart.h"
#include "accessories/CurveShapes.h"
#include "accessories/HandbrakeModule.h"
#include "accessories/HandbrakePage.h"
#include "accessories/PedalModule.h"
#include "accessories/PedalPage.h"
#include "accessories/ShapingPrefTab.h"
#include "accessories/ShapingRecords.h"
#include "core/BrixJson.h"
#include "device/sim/SimHandbrake.h"
#include "device/sim/SimPedals.h"
#include "support/FakeDialogs.h"
#include "support/SimConversation.h"
#include "wheelbase/FormSettings.h"
#include "wheelbase/WheelBaseModule.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes WireBytes(const TSimRequest &Request)
{
    const std::size_t size = Request.Payload.size();
    Bytes bytes(12 + size);
    bytes[0] = 0x14;
    bytes[1] = static_cast<std::uint8_t>(12 + size);
    bytes[2] = Request.ProfileID;
    bytes[3] = Request.Action;
    bytes[4] = Request.RequestType;
    bytes[5] = Request.RequestID;
    bytes[6] = Request.Obj;
    bytes[7] = static_cast<std::uint8_t>(size);
    std::copy(Request.Payload.begin(), Request.Payload.end(), bytes.begin() + 8);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[8 + size + i] = static_cast<std::uint8_t>(Request.Checksum >> (8 * i));
    return bytes;
}

std::vector<int> Ids(const std::vector<TSimRequest> &Requests, std::uint8_t Action)
{
    std::vector<int> ids;
    for (const TSimRequest &request : Requests)
        if (request.Action == Action)
            ids.push_back(request.RequestID);
    return ids;
}

class PedalHandbrakePagesTest : public ::testing::Test
{
protected:
    // The main window on the test's folder, clock and simulated backend, activated, with the
    // conversation bound to Record.
    void Create(TvDevice &Record)
    {
        Closing = false;
        Suspended = false;
        TMainFormOptions options;
        options.AppFolder = Dir.path();
        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        TSimHidBackend *sim = backend.get();
        options.HidBackend = std::move(backend);
        options.StartDevices = false;
        options.ClockHost = &Clock;
        options.WatchPower = false;
        options.WatchSession = false;
        options.UsbSource = &Usb;
        options.ExitNow = [](int) {};
        options.Terminate = [] {};
        Form = std::make_unique<TMainForm>(std::move(options));
        Conv = std::make_unique<SimConversation>(Clock, Record, *Form->HIDCtl(), *sim);
        Conv->Start();
        Form->FormActivate();
    }

    void TearDown() override
    {
        Clock.Recover();
        Conv.reset();
        Form.reset();
        CloseLogFiles();
        Closing = false;
        Suspended = false;
    }

    TPedalPage &Pedal() const
    {
        return *dynamic_cast<TPedalModule &>(*Form->Modules().Find(typPedal)).PedalPage();
    }
    THandbrakePage &Handbrake() const
    {
        return *dynamic_cast<THandbrakeModule &>(*Form->Modules().Find(typHandbrake)).HandbrakePage();
    }
    TFormSettings &Preferences() const { return *Form->WheelBase()->FormSettings(); }
    // The main window on the Pedal page with axis Axis chosen, and pedals that stream nothing
    // plugged in; the test lets them settle.
    std::shared_ptr<TSimPedals> PlugQuietPedals(int Axis)
    {
        Create(PedalDev);
        auto pedals = std::make_shared<TSimPedals>();
        pedals->SetInputRate(0);
        Form->ShowPage(pgPedal);
        Pedal().AxisCombo()->setCurrentIndex(Axis);
        Conv->Plug(pedals);
        return pedals;
    }

    // The status line logs what it shows.
    bool Said(const QString &Text) const
    {
        for (const auto &line : Log.Lines)
            if (line.Text.contains(Text))
                return true;
        return false;
    }

    bool Logged(const QString &Text) const
    {
        for (const auto &line : Log.Lines)
            if (line.Text.endsWith(Text))
                return true;
        return false;
    }

    QTemporaryDir Dir;
    GuardedClockHost Clock;
    VirtualTimerSource Timers{Clock};
    ListedUsbSource Usb;
    PostedLogRecorder Log;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<SimConversation> Conv;
};

TEST_F(PedalHandbrakePagesTest, ThePedalPageReadsThePedalsAndWritesWhatTheUserSets)
{
    Create(PedalDev);
    auto pedals = std::make_shared<TSimPedals>();
    pedals->SetInputRate(0);
    Form->ShowPage(pgPedal);
    Conv->Plug(pedals);
    ASSERT_TRUE(Conv->Settle(3000));
    // The arrival on the shown page bound the pedals and read them (no axis chosen yet).
    EXPECT_EQ(Ids(Conv->Transcript(), 0), (std::vector<int>{241, 247, 248}));
    EXPECT_EQ(Pedal().Selector()->currentText(), QStringLiteral("XQZ Simulated Pedals [A3DF]"));
    Form->AppCtlTimer();
    EXPECT_EQ(Form->StatusPanelText(VersionPanel), QStringLiteral("1.0.3.2"));

    // The user chooses the brake: its curve comes, the preset list opens up.
    Pedal().AxisCombo()->setCurrentIndex(2);
    emit Pedal().AxisCombo()->activated(2);
    ASSERT_TRUE(Conv->Settle(3000));
    const std::array<std::uint16_t, 21> brake = pedals->Shaping(2)->Get(TSimShapingConfig::TravelRanges);
    EXPECT_EQ(Pedal().Chart()->Curve(), std::vector<double>(brake.begin(), brake.end()));
    EXPECT_TRUE(Pedal().Presets()->isEnabled());
    Conv->Transcript();

    // "Sine 2" from the list, then Save.
    Pedal().Presets()->setCurrentIndex(bcSine2);
    emit Pedal().Presets()->activated(bcSine2);
    Pedal().findChild<QPushButton *>(QStringLiteral("bSavePedalPreset"))->click();
    const std::vector<TSimRequest> written = Conv->Transcript();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].Status, TSimRequestStatus::Handled);
    EXPECT_EQ(pedals->Shaping(2)->Get(TSimShapingConfig::TravelRanges)[10], 65534);
    EXPECT_EQ(pedals->Shaping(2)->Get(TSimShapingConfig::TravelRanges)[20], 0);
    // The other axes keep theirs.
    EXPECT_EQ(pedals->Shaping(1)->Get(TSimShapingConfig::TravelRanges), brake);
}

TEST_F(PedalHandbrakePagesTest, ThePreferencesShowAndWriteTheBoundPedalsSettings)
{
    const auto pedals = PlugQuietPedals(1);
    ASSERT_TRUE(Conv->Settle(3000));
    Conv->Transcript();

    TFormSettings &preferences = Preferences();
    preferences.show();
    QTabWidget *tabs = preferences.PagePref();
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(preferences.TabPedalPref())));
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(preferences.TabHandbrakePref())));
    auto *pref = preferences.TabPedalPref()->findChild<TShapingPrefTab *>();
    ASSERT_NE(pref, nullptr);
    EXPECT_TRUE(pref->SaveButton()->isEnabled());
    EXPECT_EQ(pref->RBufEdit()->value(), 50);
    EXPECT_EQ(pref->AxisMinEdit()->value(), 2000);
    EXPECT_EQ(pref->AxisMaxEdit()->value(), 63000);
    pref->RBufEdit()->setValue(90);
    pref->AxisMinEdit()->setValue(32767);
    pref->AxisMaxEdit()->setValue(32767);
    pref->SaveButton()->click();
    EXPECT_TRUE(preferences.isVisible()) << "the dialog stays open";
    const std::vector<TSimRequest> written = Conv->Transcript();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].Status, TSimRequestStatus::Handled);
    const Bytes bytes = WireBytes(written[0]);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
              (Bytes{0x14, 0x40, 0x00, 0x01, 0xF9, 0x00, 0x08, 0x34}));
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.end()),
              (Bytes{0x5A, 0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0xD2, 0x93, 0x23, 0x7F}));
    preferences.reject();

    // Shown again before the pedals answer anything: what was saved.
    pref->RBufEdit()->setValue(7);
    preferences.show();
    EXPECT_EQ(pref->RBufEdit()->value(), 90);
    preferences.reject();
}

TEST_F(PedalHandbrakePagesTest, TheHandbrakesForceReachesBarChartAndStatusBar)
{
    Create(HandbrakeDev);
    auto handbrake = std::make_shared<TSimHandbrake>();
    handbrake->SetInputRate(0);
    Form->ShowPage(pgHandbrake);
    Conv->Plug(handbrake);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_EQ(Ids(Conv->Transcript(), 0), (std::vector<int>{241, 242}));
    EXPECT_FALSE(Handbrake().Chart()->Curve().empty());

    handbrake->SetForce(0x04030201);
    handbrake->SetInputRate(1000);
    for (int i = 0; i < 30; ++i)
        Conv->Round(1);
    EXPECT_EQ(Handbrake().ForceBar()->value(), 513);
    EXPECT_EQ(Handbrake().Chart()->Trace().back(), 513.0);
    EXPECT_EQ(Form->StatusPanelText(2), QStringLiteral("67305985"));
}

// A read whose reply comes while its page is away, or never comes, waits in silence: nothing on
// the status line or in the log but its own sending, and it stays pending.
TEST_F(PedalHandbrakePagesTest, AReplyThatComesLateOrNeverIsNotToldAsMissing)
{
    Create(HandbrakeDev);
    auto handbrake = std::make_shared<TSimHandbrake>();
    handbrake->SetInputRate(0);
    Form->ShowPage(pgHandbrake);
    Conv->Plug(handbrake);
    // The version read is on its way; the user moves on before its reply comes.
    ASSERT_TRUE(HandbrakeDev.RequestQ.Value(QStringLiteral("241")) == QStringLiteral("1"));
    Form->ShowPage(pgBase);
    std::size_t said = Log.Lines.size();
    ASSERT_TRUE(Conv->Settle(12000));
    EXPECT_EQ(Ids(Conv->Transcript(), 0), (std::vector<int>{241}));
    const auto saidSince = [this](std::size_t From) {
        QStringList texts;
        for (std::size_t i = From; i < Log.Lines.size(); ++i)
            texts << Log.Lines[i].Text;
        return texts;
    };
    EXPECT_EQ(saidSince(said), QStringList{});

    // Shown again, the page reads again, and this reply never comes.
    handbrake->DropNextReplies(1);
    said = Log.Lines.size();
    Form->ShowPage(pgHandbrake);
    ASSERT_TRUE(Conv->Settle(12000));
    EXPECT_EQ(Ids(Conv->Transcript(), 0), (std::vector<int>{241}));
    EXPECT_EQ(saidSince(said), QStringList{QStringLiteral("[RFWVer][12B]Sent to 0xA3DE")});
    EXPECT_TRUE(Form->StatusPanelText(StatusTextPanel).endsWith(QStringLiteral("] [RFWVer][12B]Sent to 0xA3DE")))
        << Form->StatusPanelText(StatusTextPanel).toStdString();
    EXPECT_EQ(HandbrakeDev.RequestQ.Value(QStringLiteral("241")), QStringLiteral("1"));
}

TEST_F(PedalHandbrakePagesTest, UnpluggingThePedalsDuringACalibrationEndsIt)
{
    const auto pedals = PlugQuietPedals(3);
    ASSERT_TRUE(Conv->Settle(3000));
    QPushButton *calibrate = Pedal().CalibrateButton();
    calibrate->click();
    ASSERT_EQ(calibrate->text(), QStringLiteral("Finish"));
    Conv->Transcript();
    EXPECT_EQ(pedals->CalibratingAxis(), 3);

    Conv->Unplug();
    EXPECT_EQ(calibrate->text(), QStringLiteral("Calibrate"));
    EXPECT_FALSE(PedalDev.Calibrating);
    EXPECT_TRUE(Logged(QStringLiteral("Pedal calibration canceled.")));
    // The device monitor sees no pedals: the page's device controls go off, the axis with them.
    Clock.Advance(250);
    EXPECT_FALSE(calibrate->isEnabled());
    EXPECT_FALSE(Pedal().AxisCombo()->isEnabled());
}

// A calibration locks the axis and the curve's controls; the device monitor (every 200 ms) and the
// UI-state timer (every second) set what they own again on their next ticks, calibration or not.
// What neither owns stays locked until Finish.
TEST_F(PedalHandbrakePagesTest, ACalibrationLocksItsControlsUntilTheTimersNextTicks)
{
    const auto pedals = PlugQuietPedals(2);
    ASSERT_TRUE(Conv->Settle(3000));
    const auto enabled = [this](std::initializer_list<const char *> Names) {
        std::vector<bool> states;
        for (const char *name : Names)
            states.push_back(Pedal().findChild<QWidget *>(QString::fromLatin1(name))->isEnabled());
        return states;
    };
    const std::initializer_list<const char *> locked{"cPedalAxis", "bConfigAxes", "bSavePedalPreset",
                                                     "cPedalPresets", "bLoadPedalPreset"};
    EXPECT_EQ(enabled(locked), std::vector<bool>(5, true));

    Pedal().CalibrateButton()->click();
    ASSERT_EQ(Pedal().CalibrateButton()->text(), QStringLiteral("Finish"));
    EXPECT_EQ(enabled(locked), std::vector<bool>(5, false));
    // The monitor's: the axis, the axes dialog and the curve's Save.
    Clock.Advance(200);
    EXPECT_EQ(enabled({"cPedalAxis", "bConfigAxes", "bSavePedalPreset", "bLoadPedalPreset"}),
              (std::vector<bool>{true, true, true, false}));
    // The timer's: the preset list, while an axis is chosen.
    Clock.Advance(1000);
    EXPECT_EQ(enabled({"cPedalPresets", "bLoadPedalPreset"}), (std::vector<bool>{true, false}));

    Pedal().CalibrateButton()->click();
    EXPECT_EQ(Pedal().CalibrateButton()->text(), QStringLiteral("Calibrate"));
    EXPECT_EQ(enabled(locked), std::vector<bool>(5, true));
}

// A preset can be added from an empty chart (no curve read yet, or "Select Preset" after the axis
// changed): it holds 21 zeros. The axis change itself clears the chart and refills the presets,
// and leaves the calibration range shown as it was.
TEST_F(PedalHandbrakePagesTest, APresetFromAnEmptyChartHoldsZerosAndAnAxisChangeKeepsTheRangeShown)
{
    Create(PedalDev);
    FakeDialogs dialogs;
    Form->ShowPage(pgPedal);
    Pedal().AxisMinLabel()->setText(QStringLiteral("1200"));
    Pedal().AxisMaxLabel()->setText(QStringLiteral("64000"));
    Pedal().AxisCombo()->setCurrentIndex(1);
    emit Pedal().AxisCombo()->activated(1);
    EXPECT_EQ(Pedal().AxisMinLabel()->text(), QStringLiteral("1200"));
    EXPECT_EQ(Pedal().AxisMaxLabel()->text(), QStringLiteral("64000"));
    ASSERT_TRUE(Pedal().Chart()->Curve().empty());
    Clock.Advance(1000);

    for (const char *name : {"bAddPPreset", "bAddHBPreset"}) {
        SCOPED_TRACE(name);
        QWidget *page = QString::fromLatin1(name) == QStringLiteral("bAddPPreset")
                            ? static_cast<QWidget *>(&Pedal())
                            : static_cast<QWidget *>(&Handbrake());
        auto *add = page->findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_NE(add, nullptr);
        EXPECT_TRUE(add->isEnabled());
        dialogs.QueueInput(QStringLiteral("Flat"));
        add->click();
    }
    for (const QString &file : {QStringLiteral("presets/pedal-rx/0/pedal-rx.json"),
                                QStringLiteral("presets/handbrake/0/handbrake.json")}) {
        SCOPED_TRACE(file.toStdString());
        QFile json(Dir.path() + QLatin1Char('/') + file);
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        TShapingConfig saved;
        ASSERT_TRUE(Trec4Json<TShapingConfig>::J2Rec(QString::fromUtf8(json.readAll()), saved));
        for (const std::uint16_t point : saved.TravelRanges)
            EXPECT_EQ(point, 0);
    }
}

} // namespace
