// What the main window's once-a-second and several-times-a-second work leaves on screen while
// nothing changes: no new layout of the shown page, no repaint of the status bar's lamps. A change
// still shows.
#include "MainFormTestKit.h"

#include "device/HidDeviceController.h"
#include "wheelbase/BasePage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

#include <map>

namespace {

constexpr std::uint16_t kPedals = 0xA3DF;

// Counts the events of one type each watched object receives.
class TEventCounter : public QObject
{
public:
    explicit TEventCounter(QEvent::Type Type) : FType(Type) {}
    void Watch(QObject *Object) { Object->installEventFilter(this); }
    int Count(QObject *Object) const { return FCounts.count(Object) != 0 ? FCounts.at(Object) : 0; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == FType)
            ++FCounts[Watched];
        return false;
    }

private:
    QEvent::Type FType;
    std::map<QObject *, int> FCounts;
};

class RepaintTest : public ::testing::Test, public MainFormTestKit
{
protected:
    ~RepaintTest() override
    {
        for (TvDevice *record : {&WheelBaseDev, &ShifterDev, &HandbrakeDev, &PedalDev, &AdapterDev})
            record->HidDev = nullptr;
    }

    // The window shown on its Base page, with every pending layout and paint done.
    THookedMainForm &Shown()
    {
        THookedMainForm &form = Create();
        form.show();
        Settle();
        return form;
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(RepaintTest, UiStateTimerLaysOutThePageOnlyWhenTheSteeringRangeChanged)
{
    THookedMainForm &form = Shown();
    TEventCounter layouts(QEvent::LayoutRequest);
    layouts.Watch(form.PageControl());
    QSpinBox *angle = form.WheelBase()->BasePage()->AngleInput();
    QSlider *steering = form.WheelBase()->BasePage()->Slider(TWbSlider::MaxAngle);
    form.AppCtlTimer();
    Settle();
    ASSERT_EQ(angle->maximum(), steering->maximum());

    for (int i = 0; i < 3; ++i) {
        form.AppCtlTimer();
        Settle();
    }
    EXPECT_EQ(layouts.Count(form.PageControl()), 0);

    // A new steering range still reaches the angle edit on the next tick.
    form.WheelBase()->BasePage()->SetSteeringMaximum(steering->maximum() + 360);
    form.AppCtlTimer();
    EXPECT_EQ(angle->maximum(), steering->maximum());
}

TEST_F(RepaintTest, StatusLampsRepaintOnlyWhenWhatTheyShowChanged)
{
    THookedMainForm &form = Shown();
    form.ShowDeviceState(typPedal, false);
    Settle();
    QWidget *count =
        form.statusBar()->findChild<QWidget *>(QStringLiteral("StatusPanel%1").arg(DevCountPanel));
    QWidget *pedal =
        form.statusBar()->findChild<QWidget *>(QStringLiteral("StatusPanel%1").arg(PedalStatePanel));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(pedal, nullptr);
    TEventCounter paints(QEvent::Paint);
    paints.Watch(count);
    paints.Watch(pedal);

    // The device monitor repeats what the panels already show.
    for (int i = 0; i < 3; ++i) {
        form.ShowDeviceState(typPedal, false);
        form.UpdateDevices();
        Settle();
    }
    EXPECT_EQ(paints.Count(count), 0);
    EXPECT_EQ(paints.Count(pedal), 0);

    // A pedal arrives: the count and the pedal lamp show it.
    Plug(kPedals, QStringLiteral("Sim Pedals"));
    form.HIDCtl()->Start();
    form.FormActivate();
    Clock.Advance(200);
    Settle();
    EXPECT_EQ(form.StatusPanelText(PedalStatePanel), QStringLiteral("Connected"));
    EXPECT_GE(paints.Count(count), 1);
    EXPECT_GE(paints.Count(pedal), 1);
}

} // namespace
