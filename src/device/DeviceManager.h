#pragma once
// The registry of the connected, recognised devices: display name -> HID device object and kind,
// in the order the devices were registered. It also keeps the names in the pages' device
// selectors and shows every toast of the program (Notify).
//
// A display name is the product name + " [" + the product identifier in four uppercase hex digits
// + "]", so two devices of the same product share one entry. GUI thread only.

#include "device/DeviceTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

class QComboBox;
class TDelayer;
class THidDevice;
class TNotificationStack;

class TDeviceManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int NotiDelayMs = 2000;

    // Both cool-downs belong to Owner, as the registry does.
    explicit TDeviceManager(QObject *Owner = nullptr);
    ~TDeviceManager() override;

    // "<product name> [XXXX]".
    static QString DisplayName(const QString &ProductName, std::uint16_t ProductID);
    QString GetDeviceName(const THidDevice *Device) const;

    // Shows a toast with Msg that closes itself after TimeoutMs; Update makes it the update notice.
    // Does not wait.
    void Notify(const QString &Msg, int TimeoutMs, bool Update);

    // Registers Device under its display name (replacing a device of that name); the first kind
    // registered for a name stays. Returns the name.
    QString AddDevice(THidDevice *Device, TDeviceType Kind);
    // AddDevice, then the name goes to the end of Selector (an older item of that name above the
    // placeholder is deleted first).
    void Add(THidDevice *Device, QComboBox *Selector, TDeviceType Kind);
    // Unregisters the device's name (and any entry still holding this device object). Returns the
    // name, also when it was not registered.
    QString RemoveDevice(const THidDevice *Device);
    // RemoveDevice, then the index of the name in Selector (-1 when absent or no selector); the
    // caller deletes the item.
    int RemoveDevice(const THidDevice *Device, QComboBox *Selector);
    // The same for a device whose object may be gone: by name, and by the object's address without
    // touching it.
    void RemoveDeviceNamed(const QString &Name, const THidDevice *Identity);
    int RemoveDeviceNamed(const QString &Name, const THidDevice *Identity, QComboBox *Selector);

    // The device registered under Name; false and Device := nullptr when there is none.
    bool Get(const QString &Name, THidDevice *&Device) const;
    // The kind registered for Name; false and Kind := typWheelBase when there is none.
    bool GetDeviceType(const QString &Name, TDeviceType &Kind) const;
    // Registered devices of a kind, plus the wheel bases for every kind but the handbrake (the
    // wheel base also serves as shifter and pedal device).
    int CountByDevType(TDeviceType Kind) const;
    // True when some entry holds this device object.
    bool Holds(const THidDevice *Device) const;

    // The number of registered devices.
    std::int32_t DevCnt() const { return FDevCnt; }
    // The registered names in registration order.
    QStringList Names() const;

    // The side panel's show/hide cool-down (3000 ms) and its shown flag.
    TDelayer *Limiter() const { return FLimiter; }
    bool Showing() const { return FShowing; }
    void SetShowing(bool Value) { FShowing = Value; }
    // Paces arrival toasts: at least NotiDelayMs apart.
    TDelayer *NotiDelay() const { return FNotiDelay; }
    TNotificationStack *NotiStack() const { return FNotiStack; }

signals:
    // A toast was shown (the same arguments as Notify).
    void Notified(const QString &Msg, int TimeoutMs, bool Update);

private:
    void Refresh() { FDevCnt = static_cast<std::int32_t>(FDeviceList.size()); }

    std::vector<std::pair<QString, THidDevice *>> FDeviceList;
    std::vector<std::pair<QString, TDeviceType>> FDeviceType;
    std::int32_t FDevCnt = 0;
    bool FShowing = false;
    TDelayer *FLimiter = nullptr;
    TNotificationStack *FNotiStack = nullptr;
    TDelayer *FNotiDelay = nullptr;
};

// How a question names the device that a page of Kind sends a command to: its display name, or for
// a shifter or pedals served through the wheel base "the shifter on <the wheel base's name>"
// ("the pedals on ..."). Empty without a device.
QString CommandTargetName(TDeviceType Kind, const THidDevice *Device);

// The program's registry, created by the main window; null before that.
inline TDeviceManager *DeviceManager = nullptr;
