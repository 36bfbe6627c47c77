/*
 * Builds the about box, the serial terminal and the statistics window once, as children of Window,
 * and binds menu entries to them. The about box runs modally, and the other two are only shown and
 * brought forward. The statistics window reaches its data through a lambda that looks up the
 * telemetry's plugin statistics at each call. The wheel-animation test gets hooks into the wheel
 * base module, so each window it opens reads the current steering limits and picture position.
 */
#include "shell/SecondaryWindows.h"

#include "shell/FormAbout.h"
#include "shell/FormComPort.h"
#include "shell/FormStats.h"
#include "shell/FormWheelAnimTest.h"
#include "shell/MainMenu.h"
#include "telemetry/PluginManager.h"
#include "telemetry/Telemetry.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseModule.h"
#include "wheelbase/WheelBaseView.h"
#include "wheelbase/WheelPicture.h"

#include <QPointer>
#include <QSlider>
#include <QWidget>

namespace {

// A window that exists already comes to the front where it is.
void ShowInFront(QWidget *Window)
{
    if (Window == nullptr)
        return;
    Window->show();
    Window->raise();
    Window->activateWindow();
}

} // namespace

TSecondaryWindows::TSecondaryWindows(QWidget &Window, TMainMenu &Menu, TWheelBaseModule &WheelBase,
                                     TTelemetry &Telemetry)
    : QObject(&Window), FAbout(new TFormAbout(&Window)), FComPort(new TFormComPort(&Window)),
      FStats(new TFormStats(&Window, [telemetry = QPointer<TTelemetry>(&Telemetry)]() -> TDeviceStats * {
          // The main window lets the telemetry side go first when it closes.
          const TTelemetry *side = telemetry.data();
          // The QPointer becomes null once the telemetry object is destroyed, so the statistics
          // window then gets null instead of a dangling pointer.
          TPluginManager *plugins = side != nullptr ? side->Plugins() : nullptr;
          return plugins != nullptr ? &plugins->Stats() : nullptr;
      }))
{

    // exec blocks in a local event loop until the about box closes.
    Menu.SetHandler(TMenuEntry::About, [this] { FAbout->exec(); });
    Menu.SetHandler(TMenuEntry::SerialPort, [this] { ShowInFront(FComPort); });
    Menu.SetHandler(TMenuEntry::DeviceStats, [this] { ShowInFront(FStats); });

    TWheelAnimHooks hooks;
    // The hooks capture WheelBase by reference and are copied into every test window; without a
    // dispatcher the rotation request is dropped.
    hooks.DoWheelRotation = [&WheelBase](int Position, int MaxAngle) {
        if (TWheelBaseDispatcher *dispatcher = WheelBase.WheelBaseDispatcher())
            dispatcher->DoWheelRotation(Position, MaxAngle);
    };
    hooks.SteeringRange = [&WheelBase] {
        const QSlider *steering = WheelBase.BasePage()->Slider(TWbSlider::MaxAngle);
        return std::pair{steering->minimum(), steering->maximum()};
    };
    hooks.PictureRect = [&WheelBase] {
        const QWidget *picture = WheelBase.BasePage()->WheelPicture();
        return QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    };
    Menu.SetHandler(TMenuEntry::WheelAnimationTest,
                    [&Window, hooks] { TFormWheelAnimTest::Open(&Window, hooks); });
}
