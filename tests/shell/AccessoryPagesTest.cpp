// The Shifter and Adapter pages in the main window, through their modules, against the simulated
// shifter and adapter board: what the page shows after the reads, a calibration cancelled by the
// shifter's removal, the board's pins read on arrival, when the page is opened and when another
// board is chosen, never saved before they were read, and the pin menus rebuilt when the settings
// file is read again. Time is virtual; only the hand-over of reports between the HID threads and
// this one is waited for.
#include "MainFormTestKit.h"

#include "accessories/AccessoryModule.h"
#include "accessories/FrameAdapter.h"
#include "accessories/FrameShifter.h"
#include "accessories/Pin.h"
#include "core/BrixConfig.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimAdapter.h"
#include "device/sim/SimShifter.h"
#include "support/FakeDialogs.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int kGuardMs = 20000;

class AccessoryPagesTest : public ::testing::Test, public MainFormTestKit
{
protected:
    TMainForm &Start()
    {
        TMainForm &form = Create();
        QObject::connect(form.HIDCtl(), &THidDeviceController::OnDeviceData, form.HIDCtl(),
                         [this](THidDevice *, quint8, const quint8 *, quint16) { ++FHandled; });
        form.HIDCtl()->Start();
        form.FormActivate();
        return form;
    }
    void Plug(const std::shared_ptr<TSimProtocolDevice> &Model)
    {
        Model->SetClock([this] { return static_cast<std::int64_t>(Clock.Now()); });
        FPaths.push_back(Sim->AddDevice(Model));
        Form->HIDCtl()->Rescan();
    }
    // Rounds of 10 ms: the devices take what was written, send what is due, and it is handled.
    void Run(int Rounds)
    {
        for (int i = 0; i < Rounds; ++i) {
            Clock.Advance(10);
            // Written reports reach the devices on the writer threads.
            ASSERT_TRUE(QTest::qWaitFor(
                [] {
                    for (const TvDevice *record : {&WheelBaseDev, &ShifterDev, &AdapterDev})
                        if (record->HidDev != nullptr && !record->HidDev->WritesIdle())
                            return false;
                    return true;
                },
                kGuardMs));
            Sim->Tick();
            const std::size_t delivered = Sim->DeliverInput();
            const std::uint64_t target = FHandled + delivered;
            ASSERT_TRUE(QTest::qWaitFor([&] { return FHandled >= target; }, kGuardMs));
        }
    }
    TFrameShifter &Shifter() { return *Form->findChild<TFrameShifter *>(); }
    TFrameAdapter &Adapter() { return *Form->findChild<TFrameAdapter *>(); }
    // What Model received since the last look.
    static std::vector<TSimRequest> Commands(TSimProtocolDevice &Model)
    {
        std::vector<TSimRequest> commands = Model.Transcript();
        Model.ClearTranscript();
        return commands;
    }
    // The same as "action:request id" (reads are action 0, acknowledgements 144, writes 1).
    static std::vector<QString> Received(TSimProtocolDevice &Model)
    {
        std::vector<QString> received;
        for (const TSimRequest &request : Commands(Model))
            received.push_back(QStringLiteral("%1:%2").arg(request.Action).arg(request.RequestID));
        return received;
    }
    bool SaveRefused() const
    {
        return Form->StatusPanelText(StatusTextPanel)
            .endsWith(QStringLiteral(
                "The adapter's pins have not been read from the board yet: nothing was saved"));
    }

    FakeDialogs Dialogs;
    std::vector<QString> FPaths;
    std::uint64_t FHandled = 0;
};

TEST_F(AccessoryPagesTest, ShifterPageReadsTheShifterAndItsRemovalCancelsACalibration)
{
    TMainForm &form = Start();
    auto model = std::make_shared<TSimShifter>();
    model->SetInputRate(0);
    Plug(model);
    Run(5);
    form.ShowPage(pgShifter);
    Run(200);
    ASSERT_NE(ShifterDev.HidDev, nullptr);
    EXPECT_EQ(Shifter().FirmwareLabel()->text(), QStringLiteral("2.0.1.0"));
    EXPECT_EQ(Shifter().StatLabel(QStringLiteral("shifterX1"))->text(), QStringLiteral("1000 "));
    EXPECT_EQ(Shifter().Line(TFrameShifter::lnX1)->x(), 62);
    EXPECT_FALSE(model->Streaming());
    // The page's selector is the module's.
    EXPECT_EQ(Shifter().ShifterSelector(), form.Accessory(typShifter)->Selector());

    Shifter().btnShifterCalibrateClick();
    Run(5);
    EXPECT_TRUE(model->Calibrating());
    ASSERT_TRUE(ShifterDev.Calibrating);
    Sim->RemoveDevice(FPaths.back());
    form.HIDCtl()->Rescan();
    Run(5);
    EXPECT_EQ(ShifterDev.HidDev, nullptr);
    EXPECT_FALSE(ShifterDev.Calibrating);
    EXPECT_EQ(Shifter().CalibrateButton()->text(), QStringLiteral("Calibrate"));
    EXPECT_TRUE(Logged(QStringLiteral("Shifter calibration canceled.")));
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

TEST_F(AccessoryPagesTest, SettingsReadAgainRebuildThePinMenus)
{
    TMainForm &form = Start();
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
    // The settings store read its file again (its content is the frame's own tests' business).
    emit Config->OnReload(Config);
    EXPECT_TRUE(title.isNull()) << "the menu was not built again";
    ASSERT_NE(Adapter().TitleItem(), nullptr);
    EXPECT_EQ(Adapter().Pin(2)->text(), QStringLiteral("OUT_PULLUP"));
    EXPECT_EQ(Adapter().PinData().Pins[1], 4);
}

} // namespace
