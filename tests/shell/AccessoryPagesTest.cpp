// The Shifter and Adapter pages in the main window, through their modules, against the simulated
// shifter and adapter board: what the page shows after the reads, a calibration cancelled by the
// shifter's removal, the board's pins read on arrival, when the page is opened and when another
// board is chosen, never saved before they were read, and the pin menus rebuilt when the settings
// file is read again; and every device page, the wheel base's included, once its device left.
// Time is virtual; only the hand-over of reports between the HID threads and this one is waited
// for.
#include "LiveDevicesKit.h"

#include "accessories/AccessoryModule.h"
#include "accessories/CurveChart.h"
#include "accessories/FrameAdapter.h"
#include "accessories/FrameShifter.h"
#include "accessories/HandbrakePage.h"
#include "accessories/PedalPage.h"
#include "accessories/Pin.h"
#include "accessories/RangeSlider.h"
#include "core/BrixConfig.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimAdapter.h"
#include "device/sim/SimHandbrake.h"
#include "device/sim/SimPedals.h"
#include "device/sim/SimShifter.h"
#include "device/sim/SimWheelBase.h"
#include "support/FakeDialogs.h"
#include "support/QtPrinters.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/FrameDebug.h"
#include "wheelbase/HardwarePage.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseModule.h"
#include "wheelbase/WheelBasePageView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

class AccessoryPagesTest : public ::testing::Test, public LiveDevicesKit
{
public:
    // Not the test's own Run.
    using LiveDevicesKit::Run;

    TFrameShifter &Shifter() { return *Form->findChild<TFrameShifter *>(); }
    TFrameAdapter &Adapter() { return *Form->findChild<TFrameAdapter *>(); }
    TPedalPage &Pedal() { return *Form->findChild<TPedalPage *>(); }
    THandbrakePage &Handbrake() { return *Form->findChild<THandbrakePage *>(); }
    THardwarePage &Hardware() { return *Form->WheelBase()->HardwarePage(); }
    TFrameDebug &Debug() { return *Form->WheelBase()->FrameDebug(); }
    // The note of a wheel-base page, by its name.
    const QLabel *Note(TPageNumber Page, const char *Name)
    {
        const auto *note = Form->Page(Page)->findChild<QLabel *>(QString::fromLatin1(Name));
        if (note == nullptr)
            ADD_FAILURE() << "no note " << Name;
        return note;
    }
    bool NoteShown(TPageNumber Page, const char *Name)
    {
        const QLabel *note = Note(Page, Name);
        return note != nullptr && note->isVisibleTo(Form.get());
    }
    // The note a wheel-base page shows once no wheel base is open.
    void ExpectNoWheelBaseNote(TPageNumber Page, const char *Name)
    {
        EXPECT_TRUE(NoteShown(Page, Name));
        if (const QLabel *note = Note(Page, Name)) {
            EXPECT_EQ(note->text(), TWheelBaseModule::NoWheelBaseNote);
        }
    }
    // The controls of Names that are enabled.
    std::vector<QString> EnabledOf(const QWidget *Page, const std::vector<const char *> &Names)
    {
        std::vector<QString> enabled;
        for (const char *name : Names) {
            auto *control = Page->findChild<QWidget *>(QString::fromLatin1(name));
            if (control == nullptr)
                ADD_FAILURE() << "no control " << name;
            else if (control->isEnabled())
                enabled.push_back(QString::fromLatin1(name));
        }
        return enabled;
    }
    // The read requests of Model, by identifier (action 0).
    static std::vector<int> Reads(TSimProtocolDevice &Model)
    {
        std::vector<int> reads;
        for (const TSimRequest &request : Commands(Model))
            if (request.Action == 0)
                reads.push_back(request.RequestID);
        return reads;
    }
    // The same as "action:request id" (reads are action 0, acknowledgements 144, writes 1).
    static std::vector<QString> Received(TSimProtocolDevice &Model)
    {
        std::vector<QString> received;
        for (const TSimRequest &request : Commands(Model))
            received.push_back(QStringLiteral("%1:%2").arg(request.Action).arg(request.RequestID));
        return received;
    }
    // The main window started with a quiet shifter plugged in and the Shifter page shown: the page
    // read it.
    std::shared_ptr<TSimShifter> ShowTheShifterPage()
    {
        TMainForm &form = Start();
        auto model = std::make_shared<TSimShifter>();
        model->SetInputRate(0);
        Plug(model);
        Run(5);
        form.ShowPage(pgShifter);
        Run(200);
        EXPECT_NE(ShifterDev.HidDev, nullptr);
        return model;
    }
    // The shifter that comes next, with its knob where a finished calibration places the lines from
    // (between X1 and X2, between Y1 and Y2: no gear, and a quarter to a half of the grid across),
    // keeps the lines it holds: nothing is written to it by itself.
    std::shared_ptr<TSimShifter> PlugTheNextShifterAndExpectItKeepsItsLines()
    {
        auto next = std::make_shared<TSimShifter>();
        next->SetKnob(1500, 2000);
        Plug(next);
        Run(300);
        EXPECT_NE(ShifterDev.HidDev, nullptr);
        EXPECT_EQ(next->Buttons(), 0);
        EXPECT_EQ(Shifter().ShifterCurPosOnGrid().x(), 93);
        for (const TSimRequest &request : Commands(*next))
            EXPECT_NE(request.Action, 1) << "a write of request " << int(request.RequestID);
        EXPECT_EQ(next->Config().Get(TSimShifterConfig::X1), 1000);
        EXPECT_EQ(next->Config().Get(TSimShifterConfig::Y2), 2700);
        EXPECT_EQ(Shifter().Line(TFrameShifter::lnX1)->x(), 62);
        return next;
    }
    bool SaveRefused() const
    {
        return Form->StatusPanelText(StatusTextPanel)
            .endsWith(QStringLiteral(
                "The adapter's pins have not been read from the board yet: nothing was saved"));
    }

    FakeDialogs Dialogs;
};

// The page reads the shifter; its removal cancels a calibration, which finished nothing: the next
// shifter to come keeps the lines it holds. A calibration the user finishes still places them.
TEST_F(AccessoryPagesTest, ShifterPageReadsTheShifterAndItsRemovalCancelsACalibrationThatPlacesNoLines)
{
    const std::shared_ptr<TSimShifter> model = ShowTheShifterPage();
    ASSERT_NE(ShifterDev.HidDev, nullptr);
    EXPECT_EQ(Shifter().FirmwareLabel()->text(), QStringLiteral("2.0.1.0"));
    EXPECT_EQ(Shifter().StatLabel(QStringLiteral("shifterX1"))->text(), QStringLiteral("1000 "));
    EXPECT_EQ(Shifter().Line(TFrameShifter::lnX1)->x(), 62);
    EXPECT_FALSE(model->Streaming());
    // The page's selector is the module's.
    EXPECT_EQ(Shifter().ShifterSelector(), Form->Accessory(typShifter)->Selector());

    Shifter().btnShifterCalibrateClick();
    Run(5);
    EXPECT_TRUE(model->Calibrating());
    ASSERT_TRUE(ShifterDev.Calibrating);
    Unplug(FPaths.back());
    Run(5);
    EXPECT_EQ(ShifterDev.HidDev, nullptr);
    EXPECT_FALSE(ShifterDev.Calibrating);
    EXPECT_EQ(Shifter().CalibrateButton()->text(), QStringLiteral("Calibrate"));
    EXPECT_TRUE(Logged(QStringLiteral("Shifter calibration canceled.")));

    const std::shared_ptr<TSimShifter> next = PlugTheNextShifterAndExpectItKeepsItsLines();
    ASSERT_NE(ShifterDev.HidDev, nullptr);
    Shifter().btnShifterCalibrateClick();
    Run(5);
    Shifter().btnShifterCalibrateClick();
    Run(50);
    const std::vector<TSimRequest> sent = Commands(*next);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const TSimRequest &Request) { return Request.Action == 1; }),
              1);
    EXPECT_NE(next->Config().Get(TSimShifterConfig::X1), 1000);
}

// A finished calibration places the grid lines once the knob comes back to neutral in the middle of
// the grid. The shifter leaves in gear, before it does: the next shifter to come never calibrated,
// and keeps its lines.
TEST_F(AccessoryPagesTest, AFinishedCalibrationPlacesNoLinesOnTheShifterThatComesNext)
{
    const std::shared_ptr<TSimShifter> model = ShowTheShifterPage();
    ASSERT_NE(ShifterDev.HidDev, nullptr);
    // In first gear: the lines wait for neutral.
    model->SetKnob(100, 100);
    model->SetInputRate(1000);
    Shifter().btnShifterCalibrateClick();
    Run(20);
    ASSERT_TRUE(model->Calibrating());
    Shifter().btnShifterCalibrateClick();
    Run(20);
    ASSERT_FALSE(model->Calibrating());
    ASSERT_EQ(model->Buttons(), 1);
    for (const TSimRequest &request : Commands(*model))
        ASSERT_NE(request.Action, 1) << "the lines were placed in gear";

    Unplug(FPaths.back());
    Run(20);
    PlugTheNextShifterAndExpectItKeepsItsLines();
}

TEST_F(AccessoryPagesTest, AdapterArrivingOnItsPageIsReadAndSaved)
{
    TMainForm &form = Start();
    form.ShowPage(pgAdapter);
    auto model = std::make_shared<TSimAdapter>();
    Plug(model);
    Run(100);
    ASSERT_NE(AdapterDev.HidDev, nullptr);
    EXPECT_EQ(Adapter().VidPid()->text(), QStringLiteral("0483/A3DB"));
    EXPECT_EQ(Adapter().Pin(10)->text(), QStringLiteral("ENCODER_A"));
    EXPECT_EQ(Adapter().Pin(15)->text(), QStringLiteral("ADC_IN"));

    ASSERT_TRUE(Adapter().PopupMenu1Popup(Adapter().Pin(2)));
    Adapter().R1Click();
    model->ClearTranscript();
    QTest::mouseClick(Adapter().SaveButton(), Qt::LeftButton);
    Run(5);
    std::vector<TSimRequest> writes;
    for (const TSimRequest &request : model->Transcript())
        if (request.Action == 1)
            writes.push_back(request);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].Status, TSimRequestStatus::Handled);
    EXPECT_EQ(model->Pins().Get(TSimPinData::Pins)[1], 0);
    EXPECT_EQ(model->Pins().Get(TSimPinData::Pins)[9], 8);
}

// The usual case: the board is plugged in at start and its page opened later. Opening the page
// reads the board once; Save before that would have written every pin unassigned.
TEST_F(AccessoryPagesTest, AdapterPluggedInAtStartIsReadWhenItsPageIsOpened)
{
    TMainForm &form = Start();
    auto model = std::make_shared<TSimAdapter>();
    Plug(model);
    Run(100);
    ASSERT_NE(AdapterDev.HidDev, nullptr);
    EXPECT_TRUE(Received(*model).empty());

    form.ShowPage(pgAdapter);
    EXPECT_EQ(Adapter().AdapterSelector()->currentText(), QStringLiteral("XQZ Simulated Adapter [A3DB]"));
    // Pressed before the board answered: refused, and nothing is written.
    QTest::mouseClick(Adapter().SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(SaveRefused());
    Run(100);
    EXPECT_EQ(Received(*model), (std::vector<QString>{"0:145", "0:146", "144:146"}));
    EXPECT_EQ(Adapter().Pin(10)->text(), QStringLiteral("ENCODER_A"));
    EXPECT_EQ(Adapter().Pin(15)->text(), QStringLiteral("ADC_IN"));

    form.ShowPage(pgBase);
    form.ShowPage(pgAdapter);
    Run(100);
    EXPECT_TRUE(Received(*model).empty());

    QTest::mouseClick(Adapter().SaveButton(), Qt::LeftButton);
    EXPECT_FALSE(SaveRefused());
    Run(5);
    const std::vector<TSimRequest> written = Commands(*model);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].Action, 1);
    EXPECT_EQ(written[0].Status, TSimRequestStatus::Handled);
    std::vector<std::uint8_t> pins(48, 0);
    pins[1] = 1;
    pins[2] = 1;
    pins[9] = 8;
    pins[10] = 9;
    pins[14] = 29;
    EXPECT_EQ(written[0].Payload, pins);
}

// A choice in the selector binds anew: the board chosen again after the placeholder is read again,
// and Save waits for its record.
TEST_F(AccessoryPagesTest, ChoosingTheAdapterAgainInTheSelectorReadsItBeforeSaveReachesIt)
{
    TMainForm &form = Start();
    auto model = std::make_shared<TSimAdapter>();
    Plug(model);
    Run(100);
    form.ShowPage(pgAdapter);
    Run(100);
    EXPECT_EQ(Received(*model), (std::vector<QString>{"0:145", "0:146", "144:146"}));

    QComboBox *selector = Adapter().AdapterSelector();
    QTest::keyClick(selector, Qt::Key_Up);
    ASSERT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(AdapterDev.HidDev, nullptr);
    EXPECT_EQ(Adapter().VidPid()->text(), QStringLiteral("0000/0000"));
    QTest::keyClick(selector, Qt::Key_Down);
    ASSERT_EQ(selector->currentIndex(), 1);
    ASSERT_NE(AdapterDev.HidDev, nullptr);
    QTest::mouseClick(Adapter().SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(SaveRefused());
    Run(100);
    EXPECT_EQ(Received(*model), (std::vector<QString>{"0:145", "0:146", "144:146"}));

    QTest::mouseClick(Adapter().SaveButton(), Qt::LeftButton);
    EXPECT_FALSE(SaveRefused());
    Run(5);
    EXPECT_EQ(Received(*model), (std::vector<QString>{"1:0"}));
}

// The settings file read again rebuilds the adapter's pin menus; the preset lists keep what they
// list until they are filled again (the handbrake's at the next start, the pedals' with the axis).
TEST_F(AccessoryPagesTest, SettingsReadAgainRebuildThePinMenusAndLeaveThePresetListsAlone)
{
    TMainForm &form = Start();
    const int handbrakePresets = Handbrake().Presets()->count();
    form.ShowPage(pgAdapter);
    ASSERT_TRUE(Adapter().PopupMenu1Popup(Adapter().Pin(2)));
    QAction *outPullUp = nullptr;
    for (QAction *item : Adapter().PopupMenu()->actions())
        if (item->menu() != nullptr && item->menu()->title() == QStringLiteral("GPIO"))
            outPullUp = item->menu()->actions().value(3);
    ASSERT_NE(outPullUp, nullptr);
    Adapter().PinAssignClick(outPullUp);
    const QPointer<QAction> title = Adapter().TitleItem();
    ASSERT_NE(Config, nullptr);
    // A preset another copy of the program added to the file.
    Config->WriteInteger(QStringLiteral("HPresets"), QStringLiteral("Total"), 1);
    Config->WriteString(QStringLiteral("HPresets"), QStringLiteral("Name0"), QStringLiteral("Rally"));
    // The settings store read its file again (its content is the frame's own tests' business).
    emit Config->OnReload(Config);
    EXPECT_EQ(Handbrake().Presets()->count(), handbrakePresets);
    EXPECT_TRUE(title.isNull()) << "the menu was not built again";
    ASSERT_NE(Adapter().TitleItem(), nullptr);
    EXPECT_EQ(Adapter().Pin(2)->text(), QStringLiteral("OUT_PULLUP"));
    EXPECT_EQ(Adapter().PinData().Pins[1], 4);
}

// --- Which device a page binds --------------------------------------------------------------------

// The Pedal and Shifter pages list the wheel base too: pedals and a shifter plugged into it are
// served through it, with the page's own target code. A shown page that has nothing chosen takes
// the first device listed, whatever it is, and keeps it until the user chooses another.
struct TBindingCase
{
    const char *Name;
    TPageNumber Page;
    TvDevice *Record;
    std::function<std::shared_ptr<TSimProtocolDevice>()> Make;
    const char *DeviceName;
    // The accessory plugged into the wheel base.
    std::function<std::shared_ptr<TSimProtocolDevice>(TSimWheelBase &)> Served;
    // The reads that bring the page up, in order.
    std::vector<int> FirstReads;
    // The page shows the live values of the accessory plugged into Wheel.
    std::function<void(AccessoryPagesTest &, TSimWheelBase &Wheel)> ShowsServedValues;
    // The page shows the live values of Own, the device of the page's own kind.
    std::function<void(AccessoryPagesTest &, TSimProtocolDevice &Own)> ShowsOwnValues;
    // The user's click on the page's Calibrate (or Finish); its button.
    std::function<QPushButton *(AccessoryPagesTest &)> ClickCalibrate;
};

void PrintTo(const TBindingCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class DeviceBinding : public AccessoryPagesTest, public ::testing::WithParamInterface<TBindingCase>
{
protected:
    QComboBox *Selector() { return GetParam().Record->Selector; }
    // The selector chooses Name as the user does.
    void Choose(const QString &Name)
    {
        const int index = Selector()->findText(Name);
        ASSERT_GT(index, 0) << Name.toStdString();
        Selector()->setCurrentIndex(index);
        emit Selector()->activated(index);
    }
    static std::shared_ptr<TSimWheelBase> Wheel()
    {
        auto wheel = std::make_shared<TSimWheelBase>();
        wheel->SetInputRate(0);
        return wheel;
    }
    std::shared_ptr<TSimProtocolDevice> Own()
    {
        auto own = GetParam().Make();
        own->SetInputRate(0);
        return own;
    }
    // The main window started with the wheel base plugged in and the page shown: the wheel base,
    // listed first, serves the page.
    std::shared_ptr<TSimWheelBase> ShowThePageOnTheWheelBase()
    {
        TMainForm &form = Start();
        auto wheel = Wheel();
        Plug(wheel);
        Run(300);
        form.ShowPage(GetParam().Page);
        Run(300);
        return wheel;
    }
    static inline const QString WheelName = QStringLiteral("XQZ Simulated Wheel Base [A3D5]");
};

TEST_P(DeviceBinding, TheWheelBaseListedFirstServesThePageUntilTheUserChoosesAnother)
{
    const TBindingCase &c = GetParam();
    const std::shared_ptr<TSimWheelBase> wheel = ShowThePageOnTheWheelBase();
    TMainForm &form = *Form;
    ASSERT_NE(c.Record->HidDev, nullptr);
    EXPECT_EQ(Selector()->currentText(), WheelName);
    EXPECT_EQ(c.Record->HidDev->ProductID(), 0xA3D5);
    const std::shared_ptr<TSimProtocolDevice> served = c.Served(*wheel);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(Reads(*served), c.FirstReads) << "read through the wheel base";

    // A device of the page's own kind arriving while the page is shown changes nothing.
    auto own = Own();
    Plug(own);
    Run(300);
    EXPECT_EQ(Selector()->itemText(2), QString::fromLatin1(c.DeviceName));
    EXPECT_EQ(Selector()->currentText(), WheelName);
    EXPECT_EQ(c.Record->HidDev->ProductID(), 0xA3D5);
    EXPECT_TRUE(Commands(*own).empty());
    // Nor does showing the page again.
    form.ShowPage(pgBase);
    Run(50);
    form.ShowPage(c.Page);
    Run(300);
    EXPECT_EQ(Selector()->currentText(), WheelName);
    c.ShowsServedValues(*this, *wheel);
    // Input that no page takes comes in batches, which the rounds do not wait for.
    wheel->SetInputRate(0);
    EXPECT_TRUE(Commands(*own).empty());

    // The user's choice binds the device of its own.
    Commands(*served);
    Choose(QString::fromLatin1(c.DeviceName));
    Run(300);
    ASSERT_NE(c.Record->HidDev, nullptr);
    EXPECT_NE(c.Record->HidDev->ProductID(), 0xA3D5);
    EXPECT_EQ(Reads(*own), c.FirstReads);
    EXPECT_TRUE(Commands(*served).empty());
}

TEST_P(DeviceBinding, ADeviceListedBeforeTheWheelBaseIsBound)
{
    const TBindingCase &c = GetParam();
    TMainForm &form = Start();
    auto own = Own();
    Plug(own);
    Run(300);
    auto wheel = Wheel();
    Plug(wheel);
    Run(300);
    ASSERT_EQ(Selector()->itemText(2), WheelName) << "the wheel base is moved to the end";

    form.ShowPage(c.Page);
    Run(300);
    ASSERT_NE(c.Record->HidDev, nullptr);
    EXPECT_EQ(Selector()->currentText(), QString::fromLatin1(c.DeviceName));
    EXPECT_NE(c.Record->HidDev->ProductID(), 0xA3D5);
    EXPECT_EQ(Reads(*own), c.FirstReads);
    EXPECT_TRUE(Commands(*c.Served(*wheel)).empty()) << "nothing went through the wheel base";
}

// The wheel base that served the shown page leaves (unplugged, or restarting after a hardware save):
// its item goes from the selector, and the device of the page's own kind, now listed first, is
// bound and read at once, and its values move on the page.
TEST_P(DeviceBinding, WhenTheWheelBaseThatServedThePageLeavesTheDeviceOfItsOwnIsBoundAndRead)
{
    const TBindingCase &c = GetParam();
    ShowThePageOnTheWheelBase();
    auto own = Own();
    Plug(own);
    Run(300);
    ASSERT_EQ(Selector()->currentIndex(), 1);
    ASSERT_EQ(Selector()->currentText(), WheelName);
    ASSERT_EQ(Selector()->itemText(2), QString::fromLatin1(c.DeviceName));
    ASSERT_TRUE(Commands(*own).empty());

    Unplug(FPaths.front());
    Run(300);

    EXPECT_EQ(Selector()->count(), 2);
    EXPECT_EQ(Selector()->currentText(), QString::fromLatin1(c.DeviceName));
    ASSERT_NE(c.Record->HidDev, nullptr);
    EXPECT_EQ(c.Record->HidDev->ProductID(), own->ProductID());
    EXPECT_EQ(Reads(*own), c.FirstReads);
    c.ShowsOwnValues(*this, *own);
}

// Reconnect on the Hardware page opens the wheel base again: the page it served is served by it
// again, with what it showed, and its values move once the page is shown.
TEST_P(DeviceBinding, AfterReconnectTheWheelBaseServesThePageAgain)
{
    const TBindingCase &c = GetParam();
    const std::shared_ptr<TSimWheelBase> wheel = ShowThePageOnTheWheelBase();
    TMainForm &form = *Form;
    ASSERT_EQ(Selector()->currentText(), WheelName);
    ASSERT_NE(c.Record->HidDev, nullptr);
    ASSERT_EQ(c.Record->HidDev->ProductID(), 0xA3D5);

    form.ShowPage(pgHardware);
    Run(50);
    Hardware().ReconnectButton()->click();
    Run(50);
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    EXPECT_EQ(c.Record->HidDev, WheelBaseDev.HidDev);
    form.ShowPage(c.Page);
    Run(300);

    EXPECT_EQ(Selector()->currentText(), WheelName);
    EXPECT_EQ(c.Record->HidDev, WheelBaseDev.HidDev);
    c.ShowsServedValues(*this, *wheel);
}

// A calibration runs on the accessory the wheel base serves, and a device of the same kind that the
// page does not hold (only listed) leaves: the calibration is not the leaving device's and goes on.
// Nothing is sent for it; a finish would make the wheel base's accessory store the range measured
// so far. Finish, when the user clicks it, ends it.
TEST_P(DeviceBinding, ACalibrationThroughTheWheelBaseGoesOnWhenADeviceThePageDoesNotHoldLeaves)
{
    const TBindingCase &c = GetParam();
    const std::shared_ptr<TSimWheelBase> wheel = ShowThePageOnTheWheelBase();
    const std::shared_ptr<TSimProtocolDevice> served = c.Served(*wheel);
    auto own = Own();
    Plug(own);
    Run(300);
    ASSERT_EQ(Selector()->itemText(2), QString::fromLatin1(c.DeviceName));
    ASSERT_EQ(c.Record->HidDev, WheelBaseDev.HidDev);
    QPushButton *calibrate = c.ClickCalibrate(*this);
    Run(50);
    ASSERT_EQ(calibrate->text(), QStringLiteral("Finish"));
    const auto finishes = [](const std::vector<TSimRequest> &Requests) {
        return std::count_if(Requests.begin(), Requests.end(),
                             [](const TSimRequest &Request) { return Request.Action == 7; });
    };
    ASSERT_EQ(finishes(Commands(*served)), 0);

    Unplug(FPaths.back());
    Run(100);
    EXPECT_EQ(Selector()->count(), 2);
    EXPECT_EQ(c.Record->HidDev, WheelBaseDev.HidDev);
    EXPECT_EQ(finishes(Commands(*served)), 0);
    EXPECT_EQ(calibrate->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(c.Record->Calibrating);
    EXPECT_FALSE(Logged(QStringLiteral("Pedal calibration canceled.")) ||
                 Logged(QStringLiteral("Shifter calibration canceled.")));

    c.ClickCalibrate(*this);
    Run(50);
    EXPECT_EQ(calibrate->text(), QStringLiteral("Calibrate"));
    EXPECT_EQ(finishes(Commands(*served)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DeviceBinding,
    ::testing::Values(
        TBindingCase{"Pedal", pgPedal, &PedalDev, [] { return std::make_shared<TSimPedals>(); },
                     "XQZ Simulated Pedals [A3DF]",
                     [](TSimWheelBase &Wheel) -> std::shared_ptr<TSimProtocolDevice> { return Wheel.ServedPedals(); },
                     {241, 247, 248},
                     [](AccessoryPagesTest &Kit, TSimWheelBase &Wheel) {
                         // The wheel base's input report carries the pedals' axes from byte 12 on,
                         // in place of its own.
                         Wheel.ServedPedals()->SetAxisValues(11000, 12000, 13000, 14000);
                         Wheel.SetAxes(0, 0, 1000, 2000, 3000, 4000);
                         Wheel.SetInputRate(1000);
                         Kit.Run(100);
                         auto &p = Kit.Pedal();
                         const int expected[] = {12000, 13000, 14000, 11000};
                         for (int axis = 1; axis <= 4; ++axis)
                             EXPECT_EQ(p.Bar(axis)->value(), expected[axis - 1]) << axis;
                         EXPECT_EQ(p.Attributes()->text(), QStringLiteral("0483/A3D5"));
                     },
                     [](AccessoryPagesTest &Kit, TSimProtocolDevice &Own) {
                         // Z, RX, RY, RZ: the bars show throttle (RX), brake, clutch, handbrake (Z).
                         static_cast<TSimPedals &>(Own).SetAxisValues(4400, 1100, 2200, 3300);
                         Own.SetInputRate(1000);
                         Kit.Run(100);
                         std::vector<int> bars;
                         for (int axis = 1; axis <= 4; ++axis)
                             bars.push_back(Kit.Pedal().Bar(axis)->value());
                         EXPECT_EQ(bars, (std::vector<int>{1100, 2200, 3300, 4400}));
                         EXPECT_EQ(Kit.Pedal().Attributes()->text(), QStringLiteral("0483/A3DF"));
                         EXPECT_EQ(PedalDev.VersionString, QStringLiteral("1.0.3.2"));
                     },
                     [](AccessoryPagesTest &Kit) {
                         QPushButton *button = Kit.Pedal().CalibrateButton();
                         if (button->text() == QStringLiteral("Calibrate")) {
                             // The brake.
                             Kit.Pedal().AxisCombo()->setCurrentIndex(2);
                             Kit.Run(100);
                         }
                         button->click();
                         return button;
                     }},
        TBindingCase{"Shifter", pgShifter, &ShifterDev, [] { return std::make_shared<TSimShifter>(); },
                     "XQZ Simulated Shifter [A3D7]",
                     [](TSimWheelBase &Wheel) -> std::shared_ptr<TSimProtocolDevice> { return Wheel.ServedShifter(); },
                     {241, 242, 243},
                     [](AccessoryPagesTest &Kit, TSimWheelBase &Wheel) {
                         // The knob of the shifter on the wheel base in first gear; its button word
                         // rides in the wheel base's input report.
                         Wheel.ServedShifter()->SetKnob(100, 100);
                         Wheel.SetInputRate(1000);
                         Kit.Run(30);
                         auto &s = Kit.Shifter();
                         EXPECT_TRUE(s.GearLit(1));
                         EXPECT_FALSE(s.GearLit(3));
                         EXPECT_EQ(s.VidPid()->text(), QStringLiteral("0483/A3D5"));
                         EXPECT_EQ(s.StatLabel(QStringLiteral("shifterX1"))->text(), QStringLiteral("1000 "));
                     },
                     [](AccessoryPagesTest &Kit, TSimProtocolDevice &Own) {
                         // The knob in the top right cell: gear 7.
                         static_cast<TSimShifter &>(Own).SetKnob(3900, 100);
                         Own.SetInputRate(1000);
                         Kit.Run(30);
                         std::vector<int> lit;
                         for (int gear = 1; gear <= 8; ++gear)
                             if (Kit.Shifter().GearLit(gear))
                                 lit.push_back(gear);
                         EXPECT_EQ(lit, std::vector<int>{7});
                         EXPECT_EQ(Kit.Shifter().VidPid()->text(), QStringLiteral("0483/A3D7"));
                         EXPECT_EQ(Kit.Shifter().FirmwareLabel()->text(), QStringLiteral("2.0.1.0"));
                     },
                     [](AccessoryPagesTest &Kit) {
                         // Finish is enabled only once the knob went far enough; the handler is
                         // the button's.
                         Kit.Shifter().btnShifterCalibrateClick();
                         return Kit.Shifter().CalibrateButton();
                     }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Factory Reset wipes the shifter's memory: the user is asked first, with the device named, and
// anything but OK sends nothing.
TEST_F(AccessoryPagesTest, FactoryResetAsksFirstAndSendsNothingUnlessTheUserSaysOk)
{
    const std::shared_ptr<TSimShifter> model = ShowTheShifterPage();
    ASSERT_NE(ShifterDev.HidDev, nullptr);
    const QString question = QStringLiteral("Reset XQZ Simulated Shifter [A3D7] to factory settings?\r\nIts "
                                            "calibration, grid lines and LED settings are erased from its "
                                            "memory.");
    const auto resets = [](const std::vector<TSimRequest> &Requests) {
        return std::count_if(Requests.begin(), Requests.end(),
                             [](const TSimRequest &Request) { return Request.Action == 4; });
    };
    const struct
    {
        const char *Name;
        int Answer;
        long Resets;
    } cases[] = {{"Cancel", IDialogs::mrCancel, 0}, {"Esc", IDialogs::mrNone, 0}, {"OK", IDialogs::mrOk, 1}};
    for (const auto &answer : cases) {
        SCOPED_TRACE(answer.Name);
        Commands(*model);
        const std::size_t calls = Dialogs.Calls().size();
        Dialogs.QueueConfirmation(answer.Answer);
        QTest::mouseClick(Shifter().FactoryResetButton(), Qt::LeftButton);
        Run(100);
        ASSERT_GT(Dialogs.Calls().size(), calls);
        EXPECT_EQ(Dialogs.Calls()[calls].Kind, FakeDialogs::TKind::Confirmation);
        EXPECT_EQ(Dialogs.Calls()[calls].Text, question);
        const std::vector<TSimRequest> sent = Commands(*model);
        EXPECT_EQ(resets(sent), answer.Resets);
        // After a reset the page reads the shifter again; after Cancel nothing at all went out.
        EXPECT_EQ(sent.empty(), answer.Resets == 0);
        EXPECT_EQ(Dialogs.Calls().size(), calls + (answer.Resets == 1 ? 2u : 1u));
    }
    EXPECT_EQ(Dialogs.Calls().back().Text, TFrameShifter::FactoryResetText);
}

// --- A device that leaves ---------------------------------------------------------------------

struct TLeavingCase
{
    const char *Name;
    TPageNumber Page;
    std::function<std::shared_ptr<TSimProtocolDevice>()> Make;
    // What the page shows of the device while it is there, and what it shows once the device left.
    std::function<void(AccessoryPagesTest &)> Live;
    std::function<void(AccessoryPagesTest &)> Left;
    // The controls that need the device.
    std::vector<const char *> Controls;
    // Another such device arriving brings it all back (Live holds again).
    bool ComesBack = false;
    // The departure leaves every value on the page as it was, and the status bar's detail field.
    bool KeepsWhatItShowed = false;
};

void PrintTo(const TLeavingCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// A wheel base that sends no input reports: its pages show only what was read from it.
std::shared_ptr<TSimProtocolDevice> QuietWheelBase()
{
    auto wheel = std::make_shared<TSimWheelBase>();
    wheel->SetInputRate(0);
    return wheel;
}

// The quiet wheel base's ranges and motor settings as the Hardware page shows them once read: Y and
// Z on with the full range, the PWM mode "Signal +/-".
void ExpectQuietWheelBaseOnTheHardwarePage(THardwarePage &Page)
{
    for (const TWbAxis axis : {TWbAxis::Y, TWbAxis::Z})
        EXPECT_TRUE(Page.AxisSwitch(axis)->isChecked());
    EXPECT_EQ(Page.IntEdit(TWbNumber::MaxY)->value(), 65535);
    EXPECT_EQ(Page.IntEdit(TWbNumber::MaxZ)->value(), 65535);
    EXPECT_EQ(Page.List(TWbList::PWMMode)->currentIndex(), 1);
}

// Every value a page shows, widget by widget: texts (with their colour, which lights the shifter's
// gears), numbers, ticks, the chosen items, the range selectors, the places of line controls and
// the chart's curve and trace. Not the device selector, which a departure puts back on its
// placeholder, nor the Shifter page's tips, which change by themselves.
std::vector<QString> ShownValues(const QWidget *Page)
{
    const auto numbers = [](const std::vector<double> &Values) {
        QStringList texts;
        for (const double value : Values)
            texts << QString::number(value, 'g', 10);
        return texts.join(QLatin1Char(' '));
    };
    std::vector<QString> shown;
    for (const QWidget *w : Page->findChildren<const QWidget *>()) {
        const QString name = w->objectName();
        QString value;
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            if (name == QStringLiteral("lblTips"))
                continue;
            value = label->text() + QLatin1Char(' ') + label->palette().color(QPalette::WindowText).name();
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
            value = edit->text();
        } else if (const auto *bar = qobject_cast<const QProgressBar *>(w)) {
            value = QString::number(bar->value());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            value = button->text() + (button->isChecked() ? QStringLiteral(" ticked") : QString());
        } else if (const auto *group = qobject_cast<const QGroupBox *>(w)) {
            if (!group->isCheckable())
                continue;
            value = group->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked");
        } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            if (name.endsWith(QStringLiteral("Selector")))
                continue;
            value = combo->currentText();
        } else if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w)) {
            value = spin->text();
        } else if (const auto *slider = qobject_cast<const QAbstractSlider *>(w)) {
            value = QString::number(slider->value());
        } else if (const auto *range = qobject_cast<const TRangeSlider *>(w)) {
            value = QStringLiteral("%1-%2").arg(range->Lower()).arg(range->Upper());
        } else if (const auto *chart = qobject_cast<const TCurveChart *>(w)) {
            value = numbers(chart->Curve()) + QStringLiteral(" | ") + numbers(chart->Trace());
        } else if (const auto *frame = qobject_cast<const QFrame *>(w);
                   frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine)) {
            value = QStringLiteral("%1,%2").arg(frame->x()).arg(frame->y());
        } else {
            continue;
        }
        shown.push_back(QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + name +
                        QStringLiteral(": ") + value);
    }
    return shown;
}

class LeavingDevices : public AccessoryPagesTest, public ::testing::WithParamInterface<TLeavingCase>
{
};

TEST_P(LeavingDevices, APageLetsGoOfWhatWasLiveAndOfTheControlsThatNeedItsDevice)
{
    const TLeavingCase &c = GetParam();
    TMainForm &form = Start();
    // The Debug page has its tab while the Debug menu shows it.
    form.Action(QStringLiteral("ShowDebugAction"))->setChecked(c.Page == pgDebug);
    form.ShowPage(c.Page);
    ASSERT_EQ(form.ShownPage(), c.Page);
    auto model = c.Make();
    Plug(model);
    Run(300);
    c.Live(*this);
    EXPECT_EQ(EnabledOf(form.Page(c.Page), c.Controls).size(), c.Controls.size()) << "with the device there";
    const std::vector<QString> shown = ShownValues(form.Page(c.Page));
    const QString detail = form.StatusPanelText(2);

    Unplug(FPaths.back());
    // The device monitor looks every 200 ms, the UI-state timer every second.
    Run(120);
    if (c.KeepsWhatItShowed) {
        EXPECT_EQ(ShownValues(form.Page(c.Page)), shown);
        EXPECT_EQ(form.StatusPanelText(2), detail) << "the status bar's detail field";
    }
    c.Left(*this);
    EXPECT_TRUE(EnabledOf(form.Page(c.Page), c.Controls).empty()) << "once it left";
    if (!c.ComesBack)
        return;

    Plug(c.Make());
    Run(300);
    SCOPED_TRACE("another one arrived");
    c.Live(*this);
    EXPECT_EQ(EnabledOf(form.Page(c.Page), c.Controls).size(), c.Controls.size());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LeavingDevices,
    ::testing::Values(
        TLeavingCase{"Pedal",
                     pgPedal,
                     [] {
                         auto pedals = std::make_shared<TSimPedals>();
                         pedals->SetAxisValues(20000, 30000, 40000, 50000);
                         pedals->SetInputRate(1000);
                         return pedals;
                     },
                     [](AccessoryPagesTest &Kit) {
                         auto &p = Kit.Pedal();
                         // The brake's curve, read when the axis is chosen.
                         p.AxisCombo()->setCurrentIndex(2);
                         emit p.AxisCombo()->activated(2);
                         Kit.Run(100);
                         EXPECT_EQ(p.Bar(1)->value(), 30000);
                         EXPECT_FALSE(p.Chart()->Trace().empty());
                         EXPECT_EQ(p.Attributes()->text(), QStringLiteral("0483/A3DF"));
                         EXPECT_EQ(p.AxisMinLabel()->text(), QStringLiteral("1200"));
                         // A point of it dragged and not saved, on a chart of the size the page
                         // gives it on screen (the window is not shown here).
                         TCurveChart &chart = *p.Chart();
                         ASSERT_EQ(chart.Curve().size(), 21u);
                         chart.resize(500, 300);
                         chart.ChartMouseDown(chart.ValueToPixel(10, chart.Curve()[10]));
                         const QPointF to = chart.ValueToPixel(10, 47000);
                         chart.ChartMouseMove(to);
                         chart.ChartMouseUp();
                         EXPECT_NEAR(chart.Curve()[10], 47000, 1000);
                     },
                     [](AccessoryPagesTest &Kit) {
                         auto &p = Kit.Pedal();
                         EXPECT_EQ(p.Selector()->currentIndex(), 0);
                         // What it showed stays: the dragged curve among it.
                         ASSERT_EQ(p.Chart()->Curve().size(), 21u);
                         EXPECT_NEAR(p.Chart()->Curve()[10], 47000, 1000);
                         EXPECT_EQ(p.Bar(1)->value(), 30000);
                         EXPECT_EQ(p.Attributes()->text(), QStringLiteral("0483/A3DF"));
                         EXPECT_EQ(p.AxisMinLabel()->text(), QStringLiteral("1200"));
                         EXPECT_EQ(p.AxisMaxLabel()->text(), QStringLiteral("64000"));
                         // Only the monitor's eight wait for the pedals; the rest is as it was.
                         const std::vector<const char *> kept{"edtSetPedalMin", "edtSetPedalMax",
                                                              "bLoadPedalPreset", "bAddPPreset", "cPedalPresets"};
                         EXPECT_EQ(Kit.EnabledOf(&p, kept).size(), kept.size());
                     },
                     {"bCalibPedal", "cPedalAxis", "bConfigAxes", "bSaveDeadZone", "bReloadDz", "bSetPedalMinMax",
                      "bSaveAxes", "bSavePedalPreset"},
                     false,
                     true},
        TLeavingCase{"Handbrake",
                     pgHandbrake,
                     [] {
                         auto handbrake = std::make_shared<TSimHandbrake>();
                         handbrake->SetForce(0x04030201);
                         handbrake->SetInputRate(1000);
                         return handbrake;
                     },
                     [](AccessoryPagesTest &Kit) {
                         auto &h = Kit.Handbrake();
                         EXPECT_EQ(h.ForceBar()->value(), 513);
                         EXPECT_FALSE(h.Chart()->Curve().empty());
                         EXPECT_FALSE(h.Chart()->Trace().empty());
                         EXPECT_EQ(h.Attributes()->text(), QStringLiteral("0483/A3DE"));
                         EXPECT_EQ(Kit.Form->StatusPanelText(2), QStringLiteral("67305985"));
                     },
                     [](AccessoryPagesTest &Kit) {
                         auto &h = Kit.Handbrake();
                         EXPECT_EQ(h.Selector()->currentIndex(), 0);
                         EXPECT_EQ(h.ForceBar()->value(), 513);
                         EXPECT_FALSE(h.Chart()->Curve().empty());
                         EXPECT_FALSE(h.Chart()->Trace().empty());
                         EXPECT_EQ(h.Attributes()->text(), QStringLiteral("0483/A3DE"));
                         EXPECT_EQ(Kit.Form->StatusPanelText(2), QStringLiteral("67305985"));
                         const std::vector<const char *> kept{"bLoadHBPreset", "bAddHBPreset", "cHandbrakePresets"};
                         EXPECT_EQ(Kit.EnabledOf(&h, kept).size(), kept.size());
                     },
                     {"bCalibHandbrake", "bSaveHandbrakePreset"},
                     false,
                     true},
        TLeavingCase{"Shifter",
                     pgShifter,
                     [] {
                         // The knob in first gear.
                         auto shifter = std::make_shared<TSimShifter>();
                         shifter->SetKnob(100, 100);
                         return shifter;
                     },
                     [](AccessoryPagesTest &Kit) {
                         auto &s = Kit.Shifter();
                         EXPECT_TRUE(s.GearLit(1));
                         EXPECT_EQ(s.VidPid()->text(), QStringLiteral("0483/A3D7"));
                         EXPECT_EQ(s.FirmwareLabel()->text(), QStringLiteral("2.0.1.0"));
                         EXPECT_EQ(s.StatLabel(QStringLiteral("shifterX1"))->text(), QStringLiteral("1000 "));
                         EXPECT_EQ(s.StatLabel(QStringLiteral("gridX1"))->text(), QStringLiteral("62 "));
                         // The knob leaves its marks on the grid.
                         s.TrailsCheck()->setChecked(true);
                         Kit.Run(30);
                         EXPECT_TRUE(s.Grid()->HasTrails());
                     },
                     [](AccessoryPagesTest &Kit) {
                         auto &s = Kit.Shifter();
                         EXPECT_EQ(s.ShifterSelector()->currentIndex(), 0);
                         // What it showed of the shifter stays, the gear it was in among it.
                         EXPECT_EQ(s.VidPid()->text(), QStringLiteral("0483/A3D7"));
                         EXPECT_EQ(s.FirmwareLabel()->text(), QStringLiteral("2.0.1.0"));
                         EXPECT_EQ(s.StatLabel(QStringLiteral("shifterX1"))->text(), QStringLiteral("1000 "));
                         EXPECT_TRUE(s.GearLit(1));
                         EXPECT_EQ(s.StatLabel(QStringLiteral("gridX1"))->text(), QStringLiteral("62 "));
                         // The knob's last place is marked in grey: drawn on the grid with "Display
                         // trails", the offline marker without; its figures stay too.
                         const QPoint last = s.ShifterCurPosOnGrid();
                         EXPECT_NE(last, QPoint());
                         EXPECT_EQ(s.StatLabel(QStringLiteral("GridX"))->text(), QString::number(last.x()) + " ");
                         EXPECT_EQ(s.StatLabel(QStringLiteral("GridY"))->text(), QString::number(last.y()) + " ");
                         EXPECT_TRUE(s.Grid()->HasTrails());
                         EXPECT_FALSE(s.Grid()->OnlineMarker()->isVisibleTo(s.Grid()));
                         s.TrailsCheck()->setChecked(false);
                         Kit.Run(30);
                         EXPECT_TRUE(s.Grid()->OfflineMarker()->isVisibleTo(s.Grid()));
                         EXPECT_EQ(s.Grid()->OfflineMarker()->pos(), last);
                         // The lines still drag, and their figures follow; the grid's x/y/L read-out
                         // answers the mouse.
                         const int x2 = s.Line(TFrameShifter::lnX2)->x();
                         s.Grid()->StartLineDrag(TShifterGrid::lnX2, QPoint(500, 300));
                         s.Grid()->LineMouseMove(TShifterGrid::lnX2, QPoint(512, 300));
                         s.Grid()->EndLineDrag();
                         Kit.Run(30);
                         EXPECT_EQ(s.Line(TFrameShifter::lnX2)->x(), x2 + 12);
                         EXPECT_EQ(s.StatLabel(QStringLiteral("gridX2"))->text(), QString::number(x2 + 12) + " ");
                         s.ShifterGridMouseMove(QPoint(30, 40));
                         EXPECT_EQ(Kit.Form->StatusPanelText(2), QStringLiteral("30/40/255"));
                         // Only the six controls that talk to the shifter wait for one; the rest of
                         // the page is as the user left it.
                         const std::vector<const char *> kept{"btnShifterRefresh", "ShifterType",   "ShifterGrid",
                                                              "X1",  "X2", "X3", "Y1", "Y2",
                                                              "chkTrails",         "chkAnalogMode", "FilterFactor",
                                                              "chkEnableLED",      "fadeColorSelector",
                                                              "sLEDBrightness",    "sLEDSPeed"};
                         EXPECT_EQ(Kit.EnabledOf(s.parentWidget(), kept).size(), kept.size());
                     },
                     {"btnShifterCalibrate", "btnShifterSave", "btnFactoryReset", "btnShifterDiag", "comboDebugStat",
                      "comboInversionMode"},
                     true,
                     true},
        TLeavingCase{"Base",
                     pgBase,
                     []() -> std::shared_ptr<TSimProtocolDevice> {
                         auto wheel = std::make_shared<TSimWheelBase>();
                         wheel->SetInputRate(0);
                         TSimWheelBaseConfig config = *wheel->BaseConfig(6);
                         config.Set(TSimWheelBaseConfig::StopForce, 2345);
                         wheel->Keep(6, config);
                         return wheel;
                     },
                     // Read when the page was shown, the first profile's slot.
                     [](AccessoryPagesTest &Kit) {
                         EXPECT_EQ(Kit.Form->WheelBase()->BasePage()->Slider(TWbSlider::StopForce)->value(), 2345);
                     },
                     [](AccessoryPagesTest &Kit) {
                         // What was read from it stays, with its buttons and without a word against
                         // it; Apply says that nothing could be sent.
                         TBasePage &b = *Kit.Form->WheelBase()->BasePage();
                         EXPECT_EQ(b.Slider(TWbSlider::StopForce)->value(), 2345);
                         const std::vector<const char *> kept{"btnApply", "btnCenterize", "btnCalibrate",
                                                              "btnLoadProfile", "btnSaveProfile"};
                         EXPECT_EQ(Kit.EnabledOf(&b, kept).size(), kept.size());
                         for (const QLabel *label : b.findChildren<QLabel *>())
                             EXPECT_NE(label->text(), TWheelBaseModule::NoWheelBaseNote);
                         Kit.Log.Lines.clear();
                         QTest::mouseClick(b.ApplyButton(), Qt::LeftButton);
                         EXPECT_TRUE(Kit.Logged(QStringLiteral("Failed to send data to device")));
                     },
                     {}},
        TLeavingCase{"Hardware",
                     pgHardware,
                     QuietWheelBase,
                     // Read on its arrival.
                     [](AccessoryPagesTest &Kit) { ExpectQuietWheelBaseOnTheHardwarePage(Kit.Hardware()); },
                     [](AccessoryPagesTest &Kit) {
                         // What was read from it stays, and so do the buttons: Apply and Save say
                         // that nothing could be sent, Reconnect looks for a wheel base again.
                         auto &h = Kit.Hardware();
                         ExpectQuietWheelBaseOnTheHardwarePage(h);
                         EXPECT_EQ(Kit.EnabledOf(&h, {"btnHardwareApply", "btnHardwareSave", "btnReconnectWheelBase"})
                                       .size(),
                                   3u);
                         // Nothing on the page claims its values were not read from a wheel base.
                         for (const QLabel *label : h.findChildren<QLabel *>())
                             EXPECT_NE(label->text(), TWheelBaseModule::NoWheelBaseNote);
                     },
                     {}},
        TLeavingCase{
            "Debug",
            pgDebug,
            [] {
                // No pedals plugged into it: the wheel base's own axes fill its input report.
                TSimWheelBaseOptions bare;
                bare.ServesPedals = false;
                auto wheel = std::make_shared<TSimWheelBase>(bare);
                wheel->SetAxes(-12345, 2000, 3000, 4000, 5000, 6000);
                wheel->SetInputRate(1000);
                return wheel;
            },
            [](AccessoryPagesTest &Kit) {
                // The axes of its input reports, and with debug mode on its filters.
                auto &d = Kit.Debug();
                TGeneralConfig general;
                general.ForceGainMultiplier = 1.0f;
                general.EnableDebug = true;
                SendGeneralConfig(*Kit.Form->WheelBase()->WheelBaseView(), general);
                Kit.Run(50);
                EXPECT_FALSE(Kit.NoteShown(pgDebug, "lblDebugNote"));
                EXPECT_EQ(d.DiagnosticText(TWbDiagLabel::X), QStringLiteral("-12345 "));
                EXPECT_EQ(d.DiagnosticText(TWbDiagLabel::RZ), QStringLiteral("6000 "));
                EXPECT_EQ(d.DiagnosticText(TWbDiagLabel::PPR), QStringLiteral("1000 "));
                EXPECT_EQ(d.BiquadText(0, TWbBiquadColumn::a0), QLocale().toString(1.0, 'f', 2));
            },
            [](AccessoryPagesTest &Kit) {
                auto &d = Kit.Debug();
                const auto expectStartingValues = [&d](const char *When) {
                    for (int i = 0; i < TFrameDebug::DiagLabels; ++i)
                        EXPECT_EQ(d.DiagnosticText(static_cast<TWbDiagLabel>(i)), QStringLiteral("0 "))
                            << When << " " << i;
                    for (int filter = 0; filter < TFrameDebug::BiquadFilters; ++filter)
                        for (int column = 0; column < TFrameDebug::BiquadColumns; ++column)
                            EXPECT_EQ(d.BiquadText(filter, static_cast<TWbBiquadColumn>(column)),
                                      QStringLiteral("0 "))
                                << When << " " << filter << "/" << column;
                };
                expectStartingValues("once it left");
                // A batch of its input reports handed on late brings none of it back.
                std::uint8_t data[TWheelBaseDispatcher::InputReportSize] = {};
                const std::int32_t x = -777;
                std::memcpy(data + 4, &x, 4);
                Kit.Form->WheelBase()->HandleReport(nullptr, TWheelBaseDispatcher::InputReportID, data,
                                                    sizeof data);
                expectStartingValues("after a late report");
                Kit.ExpectNoWheelBaseNote(pgDebug, "lblDebugNote");
                // The log switch is the program's own.
                EXPECT_TRUE(d.DebugToFileCheck()->isEnabled());
            },
            {},
            true},
        TLeavingCase{"Adapter",
                     pgAdapter,
                     [] { return std::make_shared<TSimAdapter>(); },
                     [](AccessoryPagesTest &Kit) {
                         EXPECT_EQ(Kit.Adapter().VidPid()->text(), QStringLiteral("0483/A3DB"));
                     },
                     [](AccessoryPagesTest &Kit) {
                         // The board is not watched by the device monitor: the page stays as the
                         // board left it, and the pins keep what was read, for the next board.
                         auto &a = Kit.Adapter();
                         EXPECT_EQ(a.VidPid()->text(), QStringLiteral("0483/A3DB"));
                         EXPECT_TRUE(a.SaveButton()->isEnabled());
                         EXPECT_EQ(a.Pin(10)->text(), QStringLiteral("ENCODER_A"));
                     },
                     {}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
