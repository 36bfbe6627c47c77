// The status bar's lamps and counts, and the device side panel: its entries, the slides on the
// virtual clock, a rebuild in the middle of a slide, and the clicks on the entries' names.
#include "MainFormTestKit.h"

#include "device/Delayer.h"
#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "shell/DeviceSidePanel.h"
#include "shell/StatusPanel.h"
#include "support/QtPrinters.h"
#include "ui/BrixGroupBox.h"
#include "ui/ElidedLabel.h"
#include "ui/PanelSlider.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>

#include <vector>

namespace {
constexpr std::uint16_t kWheel = 0xA3D5;
constexpr std::uint16_t kPedals = 0xA3DF;
constexpr std::uint16_t kHandbrake = 0xA3DE;
constexpr std::uint16_t kShifter = 0xA3D7;

class StatusBarTest : public ::testing::Test, public MainFormTestKit
{
protected:
    ~StatusBarTest() override
    {
        for (TvDevice *record : {&WheelBaseDev, &ShifterDev, &HandbrakeDev, &PedalDev, &AdapterDev})
            record->HidDev = nullptr;
    }

    // The form with the given devices arrived and the side panel built from them.
    THookedMainForm &WithDevices(std::initializer_list<std::pair<std::uint16_t, const char *>> Devices)
    {
        THookedMainForm &form = Create();
        form.resize(1080, 630);
        for (const auto &[pid, name] : Devices)
            Plug(pid, QString::fromLatin1(name));
        form.HIDCtl()->Start();
        form.UpdateDevices();
        return form;
    }

    QWidget *Entry(const QString &Name) const
    {
        return Form->findChild<QWidget *>(Name, Qt::FindDirectChildrenOnly);
    }
    QLabel *NameLabel(int Index) const
    {
        return Form->findChild<QLabel *>(QStringLiteral("genDev%1dev").arg(Index));
    }
    static void ClickLeft(QWidget *Widget)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Widget, &press);
        QCoreApplication::sendEvent(Widget, &release);
    }
};

TEST_F(StatusBarTest, StatePanelsShowALampPerKindWithTheCountOfThatKind)
{
    TMainForm &form = WithDevices({{kWheel, "Sim Wheel"}, {kPedals, "Sim Pedals"}});
    form.FormActivate();
    Clock.Advance(200); // the device monitor writes the state panels
    ASSERT_EQ(form.StatusPanelText(WheelStatePanel), QStringLiteral("Connected"));

    struct Case
    {
        int Panel;
        TStatusPanelDrawing Expected;
    };
    // The wheel base also serves as a pedal and shifter device, so it counts for those kinds.
    const std::vector<Case> cases{
        {WheelStatePanel, {TStatusPanelDrawing::Online, QStringLiteral("1"), false}},
        {PedalStatePanel, {TStatusPanelDrawing::Online, QStringLiteral("2"), false}},
        {HandbrakeStatePanel, {TStatusPanelDrawing::Offline, QString(), false}},
        {DevCountPanel, {TStatusPanelDrawing::Online, QStringLiteral("2"), true}},
        {DevCountPanel - 1, {-1, QString(), false}},
        {VersionPanel, {-1, QString(), false}},
    };
    for (const Case &c : cases) {
        const TStatusPanelDrawing drawing = form.StatusBar()->Drawing(c.Panel);
        EXPECT_EQ(drawing.Image, c.Expected.Image) << c.Panel;
        EXPECT_EQ(drawing.Number, c.Expected.Number) << c.Panel;
        EXPECT_EQ(drawing.CentreVertically, c.Expected.CentreVertically) << c.Panel;
    }

    // The shifter panel reads "Disconnected" although the wheel base counts as a shifter: the
    // offline lamp and no number.
    EXPECT_EQ(form.StatusBar()->Drawing(ShifterStatePanel).Image, TStatusPanelDrawing::Offline);
    EXPECT_TRUE(form.StatusBar()->Drawing(ShifterStatePanel).Number.isEmpty());
}

// At 96 pixels per inch the panels keep their first widths (the count and the lamps 20, the detail
// field 100); at any other density they take the widths laid out for it (22 and 90), which Qt then
// scales for the screen.
TEST_F(StatusBarTest, PanelWidthsAreTheFirstOnesAt96PixelsPerInchOnly)
{
    TMainForm &form = Create();
    form.show();
    ASSERT_EQ(TStatusBar::ScreenPpi(form.screen()), 96) << "the offscreen screen";
    TStatusBar &bar = *form.StatusBar();
    const auto widths = [&bar](std::initializer_list<int> Panels) {
        std::vector<int> w;
        for (const int panel : Panels)
            w.push_back(bar.Panel(panel)->OwnerDrawn() ? bar.Panel(panel)->width()
                                                       : bar.Panel(panel)->minimumWidth());
        return w;
    };
    const std::initializer_list<int> drawn = {DevCountPanel, WheelStatePanel, ShifterStatePanel, PedalStatePanel,
                                              HandbrakeStatePanel};
    QCoreApplication::processEvents();
    EXPECT_EQ(widths(drawn), std::vector<int>(5, 20));
    EXPECT_EQ(widths({1, TStatusBar::DetailPanel, 3, 6, 8, 10, 12, VersionPanel}),
              (std::vector<int>{50, 100, 50, 50, 50, 50, 70, 50}));

    for (const int ppi : {96, 120, 144, 192}) {
        SCOPED_TRACE(ppi);
        QStatusBar statusBar;
        TStatusBar other(statusBar);
        other.InitPanelIndexes();
        other.ApplyScreenDensity(ppi);
        const int lamp = ppi == 96 ? 20 : 22;
        for (const int panel : drawn)
            EXPECT_EQ(other.Panel(panel)->maximumWidth(), lamp) << panel;
        EXPECT_EQ(other.Panel(TStatusBar::DetailPanel)->minimumWidth(), ppi == 96 ? 100 : 90);
        EXPECT_EQ(other.Panel(12)->minimumWidth(), 70);
    }
}

TEST_F(StatusBarTest, DrawingPutsTheLampTwoPixelsLeftOfCentreAndNothingWhileSuspended)
{
    TMainForm &form = Create();
    const auto render = [&](int Panel) {
        QImage image(24, 22, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        form.StatusBar()->DrawPanel(Panel, painter, image.rect());
        return image;
    };
    // 24 by 22: the 20-pixel lamp stands at x = (0 + 24 - 20) div 2 - 2 = 0, y = 1.
    const QImage offline = render(WheelStatePanel);
    const QImage lamp =
        StateImage(TStatusPanelDrawing::Offline).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(offline.pixel(10, 11), lamp.pixel(10, 10));
    EXPECT_EQ(qAlpha(offline.pixel(21, 11)), 0); // right of the lamp
    EXPECT_EQ(qAlpha(offline.pixel(10, 0)), 0);  // above it

    Suspended = true;
    const QImage blank = render(WheelStatePanel);
    Suspended = false;
    EXPECT_EQ(qAlpha(blank.pixel(10, 11)), 0);
}

TEST_F(StatusBarTest, EmptyRegistryGivesOneDevicesEntryWithoutPicture)
{
    TMainForm &form = WithDevices({});
    ASSERT_EQ(form.DeviceSidePanel()->Sliders().size(), 1);

    auto *box = qobject_cast<TBrixGroupBox *>(Entry(QStringLiteral("genDev0panel")));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("Devices"));
    EXPECT_EQ(box->geometry(), QRect(form.width() + 2, 37, 200, 55));
    ASSERT_NE(NameLabel(0), nullptr);
    EXPECT_EQ(NameLabel(0)->text(), QStringLiteral("No device connected."));
    auto *image = form.findChild<QLabel *>(QStringLiteral("genDev0img"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->pixmap().isNull());
    EXPECT_EQ(Entry(QStringLiteral("genDev1panel")), nullptr);
}

TEST_F(StatusBarTest, EntriesStackBelowEachOtherInRegistrationOrderAndRebuildFromScratch)
{
    TMainForm &form =
        WithDevices({{kWheel, "Sim Wheel"}, {kPedals, "Sim Pedals"}, {kHandbrake, "Sim Handbrake"}});
    ASSERT_EQ(DeviceManager->DevCnt(), 3);

    struct Case
    {
        int Top;
        int Height;
        QString Name;
        int Picture;
    };
    const std::vector<Case> cases{
        {37, 55, QStringLiteral("Sim Wheel [A3D5]"), 0},
        {37 + 55, 42, QStringLiteral("Sim Pedals [A3DF]"), 2},
        {37 + 55 + 42, 42, QStringLiteral("Sim Handbrake [A3DE]"), 3},
    };
    ASSERT_EQ(form.DeviceSidePanel()->Sliders().size(), 3);
    for (int i = 0; i < 3; ++i) {
        auto *box = qobject_cast<TBrixGroupBox *>(Entry(QStringLiteral("genDev%1panel").arg(i)));
        ASSERT_NE(box, nullptr) << i;
        EXPECT_EQ(box->geometry(), QRect(form.width() + 2, cases[i].Top, 200, cases[i].Height)) << i;
        EXPECT_EQ(box->Tag(), 1000 + i);
        EXPECT_EQ(NameLabel(i)->text(), cases[i].Name);
        const auto *image = form.findChild<QLabel *>(QStringLiteral("genDev%1img").arg(i));
        EXPECT_EQ(image->pixmap().toImage(), TDeviceSidePanel::KindImage(cases[i].Picture).toImage()) << i;
        const TPanelSlider *slider = form.DeviceSidePanel()->Sliders()[i];
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->Panel(), box);
        EXPECT_EQ(slider->MaxPos(), form.width() + 2);
        EXPECT_EQ(slider->MinPos(), form.width() + 2 - 200 - 25);
        EXPECT_TRUE(slider->AutoClose());
    }
    // Only the first entry shows a caption (boxes tagged above 1000 drop theirs).
    EXPECT_EQ(qobject_cast<TBrixGroupBox *>(Entry(QStringLiteral("genDev0panel")))->title(),
              QStringLiteral("Devices"));

    // A departure rebuilds the panel: the old entries and sliders are gone, no name is left twice.
    const QPointer<TPanelSlider> oldSlider = form.DeviceSidePanel()->Sliders()[2];
    Sim->RemoveDevice(QStringLiteral("sim:3"));
    form.HIDCtl()->Rescan();
    Clock.Advance(200);
    form.UpdateDevices();
    EXPECT_TRUE(oldSlider.isNull());
    EXPECT_EQ(form.DeviceSidePanel()->Sliders().size(), 2);
    EXPECT_EQ(Entry(QStringLiteral("genDev2panel")), nullptr);
    int named = 0;
    for (const QObject *child : form.children())
        named += child->objectName().startsWith(QStringLiteral("genDev")) ? 1 : 0;
    EXPECT_EQ(named, 2);
}

TEST_F(StatusBarTest, SlidersRunHalfASecondApartAndTheActionCoolsDownForThreeSeconds)
{
    TMainForm &form = WithDevices({{kWheel, "Sim Wheel"}, {kPedals, "Sim Pedals"}});
    QWidget *first = Entry(QStringLiteral("genDev0panel"));
    QWidget *second = Entry(QStringLiteral("genDev1panel"));
    const int hiddenLeft = form.width() + 2;
    const int shownLeft = hiddenLeft - 225;

    // The double click on the "DevCnt" label does nothing; on the count it slides.
    const int delays = Clock.DelayCalls();
    form.StatusBarDblClick(DevCountPanel - 1);
    EXPECT_EQ(Clock.DelayCalls(), delays);
    EXPECT_EQ(first->x(), hiddenLeft);

    const qint64 start = Clock.Now();
    form.ShowDevicesActionExecute();
    // One 500-ms wait between the two sliders, none before the first.
    EXPECT_EQ(Clock.Now() - start, 500);
    EXPECT_EQ(Clock.DelayCalls(), delays + 1);
    EXPECT_LT(first->x(), hiddenLeft);
    Clock.Advance(8000);
    EXPECT_EQ(first->x(), shownLeft);
    EXPECT_EQ(second->x(), shownLeft);

    // The next Show/Hide slides them out; a second one within 3000 ms does nothing (it would
    // turn them back in).
    TDelayer *limiter = DeviceManager->Limiter();
    ASSERT_FALSE(limiter->Running());
    form.ShowDevicesActionExecute();
    Clock.Advance(2000); // 2500 ms after the start, with the wait between the sliders
    const int delaysBefore = Clock.DelayCalls();
    form.ShowDevicesActionExecute();
    EXPECT_EQ(Clock.DelayCalls(), delaysBefore);
    Clock.Advance(8000);
    EXPECT_EQ(first->x(), hiddenLeft);
    EXPECT_EQ(second->x(), hiddenLeft);

    // The double click on the count has no cool-down.
    form.ShowDevicesActionExecute();
    Clock.Advance(100);
    form.StatusBarDblClick(DevCountPanel);
    EXPECT_EQ(Clock.DelayCalls(), delaysBefore + 2);
}

TEST_F(StatusBarTest, ADeviceArrivingBetweenTwoSlidersStopsTheRunInsteadOfTouchingFreedOnes)
{
    TMainForm &form =
        WithDevices({{kWheel, "Sim Wheel"}, {kPedals, "Sim Pedals"}, {kHandbrake, "Sim Handbrake"}});
    form.FormActivate(); // from now on arrivals rebuild the panel
    const QPointer<TPanelSlider> firstOld = form.DeviceSidePanel()->Sliders()[0];
    const QPointer<TPanelSlider> lastOld = form.DeviceSidePanel()->Sliders()[2];

    // During the first wait a shifter arrives.
    Clock.AddTimer(250, [&] {
        Plug(kShifter, QStringLiteral("Sim Shifter"));
        form.HIDCtl()->Rescan();
    });
    EXPECT_FALSE(form.RunDeviceSliders());
    ASSERT_EQ(DeviceManager->DevCnt(), 4);
    EXPECT_TRUE(firstOld.isNull());
    EXPECT_TRUE(lastOld.isNull());
    // The new entries wait off-screen for the next run.
    ASSERT_EQ(form.DeviceSidePanel()->Sliders().size(), 4);
    for (const QPointer<TPanelSlider> &entry : form.DeviceSidePanel()->Sliders()) {
        const TPanelSlider *slider = entry.data();
        if (slider == nullptr) {
            ADD_FAILURE() << "a slider of the new panel is missing";
            continue;
        }
        EXPECT_FALSE(slider->Running());
        const QWidget *box = slider->Panel();
        EXPECT_EQ(box != nullptr ? box->x() : -1, form.width() + 2);
    }
    Clock.Advance(1000);
    EXPECT_TRUE(form.RunDeviceSliders());
}

TEST_F(StatusBarTest, ClickingTheEmptyEntryKeepsTheOpenWheelBaseBound)
{
    TMainForm &form = Create();
    form.UpdateDevices(); // the panel as first shown: no device yet
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    form.HIDCtl()->Start(); // arrives before the first activation: the panel is not rebuilt
    THidDevice *wheel = WheelBaseDev.HidDev;
    ASSERT_NE(wheel, nullptr);
    ASSERT_EQ(NameLabel(0)->text(), QStringLiteral("No device connected."));
    form.ShowPage(pgHardware);

    ClickLeft(NameLabel(0));
    EXPECT_EQ(WheelBaseDev.HidDev, wheel);
    EXPECT_EQ(form.ShownPage(), pgBase);
}

TEST_F(StatusBarTest, ClickingANameShowsItsPageWithTheDeviceSelectedAndTheBoxDoesNothing)
{
    TMainForm &form = WithDevices({{kWheel, "Sim Wheel"}, {kPedals, "Sim Pedals"}});
    ASSERT_EQ(NameLabel(1)->text(), QStringLiteral("Sim Pedals [A3DF]"));
    form.ShowPage(pgHardware);

    ClickLeft(Entry(QStringLiteral("genDev1panel")));
    ClickLeft(form.findChild<QWidget *>(QStringLiteral("genDev1img")));
    EXPECT_EQ(form.ShownPage(), pgHardware);

    ClickLeft(NameLabel(1));
    EXPECT_EQ(form.ShownPage(), pgPedal);
    EXPECT_EQ(form.Accessory(typPedal)->Selector()->currentText(), QStringLiteral("Sim Pedals [A3DF]"));

    THidDevice *wheel = WheelBaseDev.HidDev;
    ClickLeft(NameLabel(0));
    EXPECT_EQ(form.ShownPage(), pgBase);
    EXPECT_EQ(WheelBaseDev.HidDev, wheel);
}

TEST_F(StatusBarTest, EntriesKeepToTheRightEdgeWhenTheWindowIsWidenedMaximisedOrRestored)
{
    TMainForm &form = WithDevices({{kWheel, "Sim Wheel"}, {kPedals, "Sim Pedals"}});
    form.show();
    QCoreApplication::processEvents();
    const auto boxes = [&] {
        return std::vector<QWidget *>{Entry(QStringLiteral("genDev0panel")),
                                      Entry(QStringLiteral("genDev1panel"))};
    };
    const auto expectAt = [&](bool Shown, const char *When) {
        SCOPED_TRACE(When);
        const int hiddenLeft = form.width() + 2;
        for (QWidget *box : boxes()) {
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->x(), Shown ? hiddenLeft - 225 : hiddenLeft);
            // Shown: wholly inside the window (and so on its screen); hidden: wholly beyond its edge.
            EXPECT_EQ(form.rect().contains(box->geometry()), Shown);
            EXPECT_EQ(form.rect().intersects(box->geometry()), Shown);
        }
        for (const QPointer<TPanelSlider> &entry : form.DeviceSidePanel()->Sliders()) {
            const TPanelSlider *slider = entry.data();
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->MaxPos(), hiddenLeft);
            EXPECT_EQ(slider->MinPos(), hiddenLeft - 225);
        }
    };

    // The window has one size, but a window manager may stretch it all the same: hidden entries
    // stay out of sight beyond the new edge.
    form.setMinimumSize(0, 0);
    form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    form.resize(1400, 630);
    QCoreApplication::processEvents();
    ASSERT_EQ(form.width(), 1400);
    expectAt(false, "widened while hidden");

    // Maximised halfway through sliding in: the slide ends beside the new edge.
    form.ShowDevicesActionExecute();
    Clock.Advance(200);
    const TPanelSlider *sliding = form.DeviceSidePanel()->Sliders()[0].data();
    ASSERT_TRUE(sliding != nullptr && sliding->Running());
    const int widened = form.width();
    form.showMaximized();
    QCoreApplication::processEvents();
    ASSERT_NE(form.width(), widened);
    Clock.Advance(8000);
    expectAt(true, "maximised while sliding in");
    const QRect screen = form.screen()->availableGeometry();
    for (QWidget *box : boxes())
        EXPECT_TRUE(screen.contains(QRect(box->mapToGlobal(QPoint(0, 0)), box->size())));

    form.showNormal();
    QCoreApplication::processEvents();
    expectAt(true, "restored while shown");

    // And they still hide again, beyond the edge where it is now.
    Clock.Advance(3000); // the action's cool-down
    form.ShowDevicesActionExecute();
    Clock.Advance(12000); // hiding covers a twelfth of the way per tick
    expectAt(false, "hidden again");
}

TEST_F(StatusBarTest, ALongDeviceNameEndsInAnEllipsisWithTheWholeNameAsToolTipAndStillSelects)
{
    TMainForm &form =
        WithDevices({{kWheel, "Sim Wheel"}, {kPedals, "XQZ Simulated Load Cell Pedals Pro Edition"}});
    const QString whole = QStringLiteral("XQZ Simulated Load Cell Pedals Pro Edition [A3DF]");
    auto *label = qobject_cast<TElidedLabel *>(NameLabel(1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), whole);
    const QString shown = label->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(label->toolTip(), whole);
    // The label stays inside its entry.
    EXPECT_LE(label->geometry().right(), label->parentWidget()->rect().right());

    // A short name is shown as it is, without a tool tip.
    auto *shortLabel = qobject_cast<TElidedLabel *>(NameLabel(0));
    ASSERT_NE(shortLabel, nullptr);
    EXPECT_EQ(shortLabel->ShownText(), QStringLiteral("Sim Wheel [A3D5]"));
    EXPECT_TRUE(shortLabel->toolTip().isEmpty());

    ClickLeft(label);
    EXPECT_EQ(form.ShownPage(), pgPedal);
    EXPECT_EQ(form.Accessory(typPedal)->Selector()->currentText(), whole);
}

TEST_F(StatusBarTest, ALongStatusLineEndsInAnEllipsisAndLeavesTheOtherPanelsWhereTheyWere)
{
    THookedMainForm &form = WithDevices({});
    form.show();
    QCoreApplication::processEvents();
    TStatusPanel *line = form.StatusBar()->Panel(0);
    const QRect selBefore = form.StatusBar()->Panel(1)->geometry();
    const QRect lineBefore = line->geometry();
    const QString text = QStringLiteral("[RHandbrakeShapingConf][12B]Failed to send to 0xA3DE, ") +
                         QString(200, QLatin1Char('x'));
    form.SetAppStatus(etError, text);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.StatusBar()->Panel(1)->geometry(), selBefore);
    EXPECT_EQ(line->geometry(), lineBefore);
    // The window is narrower than the panels' first widths together: the status line gives way,
    // its ellipsis is its own and nothing is drawn over "Sel".
    EXPECT_LT(line->geometry().right(), selBefore.left());
    EXPECT_TRUE(line->text().endsWith(QString(200, QLatin1Char('x')))) << "the text itself stays whole";
    EXPECT_TRUE(line->ShownText().endsWith(QStringLiteral("…"))) << line->ShownText().toStdString();
    EXPECT_EQ(line->toolTip(), line->text()) << "the whole message is the line's tooltip";
}
} // namespace
