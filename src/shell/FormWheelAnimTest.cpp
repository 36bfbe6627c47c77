/*
 * A modal test window that sweeps the Base page's wheel picture through a full turn on a
 * GUI-thread timer. Play resets the step counter and enables the timer; each tick feeds a slice of
 * step positions, together with the slider's current angle, to the DoWheelRotation hook until
 * StepCount is reached. FormShow places the window and takes the slider's range from the hooks
 * each time the program shows it. Hiding or closing the window stops the timer and sets the
 * counter to StepCount.
 */
#include "shell/FormWheelAnimTest.h"

#include "device/Device.h"
#include "ui/TimerSource.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

// Each quarter is PositionRange steps long. For example, Step 150000 gives quarter 1 and offset
// 50000, so the result is -50000; Step 399999 gives quarter 3 and offset 99999, so the result is
// 1.
int TFormWheelAnimTest::SweepPosition(int Step)
{
    const int quarter = Step / PositionRange;
    const int offset = Step % PositionRange;
    switch (quarter) {
    case 0:
        return -offset;
    case 1:
        return -PositionRange + offset;
    case 2:
        return offset;
    default:
        return PositionRange - offset;
    }
}

TFormWheelAnimTest::TFormWheelAnimTest(QWidget *MainWindow, TWheelAnimHooks Hooks)
    : QDialog(MainWindow,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FMainWindow(MainWindow), FHooks(std::move(Hooks)), FMaxAngle(new QSlider(Qt::Horizontal, this)),
      FPlay(new QPushButton(QStringLiteral("Play"), this)), FSweep(TimerSource().CreateTimer())
{
    setObjectName(QStringLiteral("FormWheelAnimTest"));
    setWindowTitle(QStringLiteral("Wheel Animation"));
    setFixedSize(290, 100);

    FMaxAngle->setObjectName(QStringLiteral("testMaxAngle"));
    FMaxAngle->setProperty("Tag", 1080);
    // This range holds only until the first FormShow with a SteeringRange hook, which replaces it
    // with the steering slider's range.
    FMaxAngle->setRange(180, 1080);
    FMaxAngle->setValue(900);
    FMaxAngle->setSingleStep(90);
    FMaxAngle->setPageStep(90);
    FMaxAngle->setTickInterval(90);
    FMaxAngle->setTickPosition(QSlider::NoTicks);
    FMaxAngle->setToolTip(QStringLiteral("Steering angle of the test"));
    FPlay->setObjectName(QStringLiteral("btnPlayTest"));
    FPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    FPlay->setAutoDefault(false);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(FMaxAngle, 1);
    layout->addWidget(FPlay);

    connect(FPlay, &QPushButton::clicked, this, &TFormWheelAnimTest::btnPlayTestClick);
    // The angle is shown above the handle while it moves.
    connect(FMaxAngle, &QSlider::sliderMoved, this, &TFormWheelAnimTest::ShowAngleTip);
    FSweep->SetInterval(SweepIntervalMs);
    FSweep->SetOnTimer([this] { SweepTick(); });
}

TFormWheelAnimTest::~TFormWheelAnimTest() = default;

void TFormWheelAnimTest::Open(QWidget *MainWindow, const TWheelAnimHooks &Hooks)
{
    // exec blocks until the window closes; the window lives on this stack frame, so it and its
    // timer are freed when Open returns.
    TFormWheelAnimTest test(MainWindow, Hooks);
    test.exec();
}

bool TFormWheelAnimTest::Sweeping() const
{
    return FSweep->Enabled();
}

void TFormWheelAnimTest::FormShow()
{
    if (FMainWindow != nullptr) {
        const QRect main = FMainWindow->frameGeometry();
        // Centred horizontally on the main window's frame and 260 pixels below its top; the
        // picture check below may move it again.
        move(main.left() + main.width() / 2 - frameGeometry().width() / 2 + 7, main.top() + 260);
    }
    // The point is to watch the wheel: below the picture, or above it when the screen ends there.
    const QRect picture = FHooks.PictureRect ? FHooks.PictureRect() : QRect();
    const QScreen *screen = this->screen();
    if (picture.isValid() && frameGeometry().intersects(picture) && screen != nullptr) {
        const QRect area = screen->availableGeometry();
        const QRect frame = frameGeometry();
        int top = picture.bottom() + 8;
        // If the window would pass the bottom of the screen's free area, it goes above the picture
        // instead; the std::max below keeps it from going above the area's top.
        if (top + frame.height() > area.bottom())
            top = picture.top() - 8 - frame.height();
        const int left = std::clamp(picture.center().x() - frame.width() / 2, area.left(),
                                    std::max(area.left(), area.right() - frame.width()));
        move(left, std::max(top, area.top()));
    }
    if (FHooks.SteeringRange) {
        const auto [minimum, maximum] = FHooks.SteeringRange();
        FMaxAngle->setRange(minimum, maximum);
    }
    EnablePlay();
}

void TFormWheelAnimTest::EnablePlay()
{
    // Playing is for a picture no wheel base moves: at the opening Play is there only without one.
    FPlay->setEnabled(WheelBaseDev.HidDev == nullptr);
}

void TFormWheelAnimTest::btnPlayTestClick()
{
    if (Sweeping())
        return;
    FPlay->setEnabled(false);
    // Each Play restarts from step 0. With StepsPerTick 1000 every 10 ms, the 400000 steps take
    // 400 ticks.
    FNextStep = 0;
    FSweep->SetEnabled(true);
}

void TFormWheelAnimTest::SweepTick()
{
    // The slider is read at every step: moving it during the sweep changes the range at once.
    const int end = std::min(FNextStep + StepsPerTick, static_cast<int>(StepCount));
    for (; FNextStep < end; ++FNextStep) {
        // If a hook call stops the sweep (the window hiding or closing), the remaining steps of
        // this slice are not sent.
        if (!FSweep->Enabled())
            return;
        if (FHooks.DoWheelRotation)
            FHooks.DoWheelRotation(SweepPosition(FNextStep), FMaxAngle->value());
    }
    if (FNextStep >= StepCount) {
        FSweep->SetEnabled(false);
        // A sweep that ran to its end may run again, whatever was plugged in meanwhile.
        FPlay->setEnabled(true);
    }
}

void TFormWheelAnimTest::StopSweep()
{
    // The picture stays where the sweep left it.
    FSweep->SetEnabled(false);
    // NextStep then reports that no sweep runs. Hiding and closing can both call this; a second
    // call changes nothing.
    FNextStep = StepCount;
}

void TFormWheelAnimTest::ShowAngleTip()
{
    // While the handle is dragged, sliderPosition leads value, so the option is built from the
    // position to get the handle's rectangle where it is now. The tip then shows 28 pixels above
    // it.
    QStyleOptionSlider option;
    option.initFrom(FMaxAngle);
    option.orientation = FMaxAngle->orientation();
    option.minimum = FMaxAngle->minimum();
    option.maximum = FMaxAngle->maximum();
    option.sliderPosition = FMaxAngle->sliderPosition();
    option.sliderValue = FMaxAngle->sliderPosition();
    const QRect handle =
        FMaxAngle->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, FMaxAngle);
    QToolTip::showText(FMaxAngle->mapToGlobal(QPoint(handle.center().x(), handle.top() - 28)),
                       QString::number(FMaxAngle->sliderPosition()), FMaxAngle);
}

void TFormWheelAnimTest::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // Only a show done by the program (exec) places the window. A spontaneous one, such as a
    // restore from minimised, leaves it where it was.
    if (!Event->spontaneous())
        FormShow();
}

void TFormWheelAnimTest::hideEvent(QHideEvent *Event)
{
    // Esc, the close button or the owner going: the sweep ends with the window.
    if (!Event->spontaneous())
        StopSweep();
    QDialog::hideEvent(Event);
}

void TFormWheelAnimTest::closeEvent(QCloseEvent *Event)
{
    StopSweep();
    QDialog::closeEvent(Event);
}
