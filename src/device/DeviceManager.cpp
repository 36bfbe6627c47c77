/*
 * Keeps the registry of connected devices by display name. FDeviceList pairs each name with its
 * device object and FDeviceType pairs each name with its kind; both are looked up by exact name.
 * Adding a name moves it to the end of the list with the new object, while the kind first recorded
 * for that name is kept. Removal drops list entries by name or by object, then drops every kind
 * whose name is no longer listed, and each change ends with Refresh.
 */
#include "device/DeviceManager.h"

#include "device/Delayer.h"
#include "device/DeviceIds.h"
#include "device/HidDevice.h"
#include "ui/BrixNotificationWindow.h"
#include "ui/NotificationStack.h"

#include <QComboBox>

#include <algorithm>

namespace {

// Finds the first entry whose name equals Name exactly, case included, unlike the selector lookup
// below.
template <class T> auto FindName(T &List, const QString &Name)
{
    return std::find_if(List.begin(), List.end(), [&Name](const auto &Entry) { return Entry.first == Name; });
}

// Selector items are matched as the program's other text lists are: whole text, any case.
int SelectorIndex(const QComboBox *Selector, const QString &Name)
{
    // Gives -1 for a missing selector as well as for a name not listed.
    return Selector != nullptr ? Selector->findText(Name, Qt::MatchFixedString) : -1;
}

} // namespace

TDeviceManager::TDeviceManager(QObject *Owner) : QObject(Owner)
{
    // The two delayers belong to Owner when one is given, otherwise to the manager; the
    // notification stack always belongs to the manager.
    FLimiter = new TDelayer(Owner != nullptr ? Owner : this);
    FNotiStack = new TNotificationStack(this);
    FNotiDelay = new TDelayer(Owner != nullptr ? Owner : this);
    FNotiDelay->SetDuration(NotiDelayMs);
}

TDeviceManager::~TDeviceManager() = default;

QString TDeviceManager::DisplayName(const QString &ProductName, std::uint16_t ProductID)
{
    // The product identifier's text goes in square brackets after the product name.
    return ProductName + QStringLiteral(" [") + ProductIDText(ProductID) + QLatin1Char(']');
}

QString TDeviceManager::GetDeviceName(const THidDevice *Device) const
{
    return Device != nullptr ? DisplayName(Device->ProductName(), Device->ProductID()) : QString();
}

QString CommandTargetName(TDeviceType Kind, const THidDevice *Device)
{
    if (Device == nullptr)
        return QString();
    const QString name = TDeviceManager::DisplayName(Device->ProductName(), Device->ProductID());
    // Kept unchanged for a wheel-base command or a device that is not a wheel-base product. An
    // accessory reached through a wheel base gets a prefix, so a shifter on wheel base "X [id]" is
    // named "the shifter on X [id]".
    if (Kind == typWheelBase || !IsWheelBaseID(Device->ProductID()))
        return name;
    switch (Kind) {
    case typShifter:
        return QStringLiteral("the shifter on ") + name;
    case typPedal:
        return QStringLiteral("the pedals on ") + name;
    case typHandbrake:
        return QStringLiteral("the handbrake on ") + name;
    case typAdapter:
        return QStringLiteral("the adapter board on ") + name;
    case typWheelBase:
    case typUnknown:
        break;
    }
    return name;
}

void TDeviceManager::Notify(const QString &Msg, int TimeoutMs, bool Update)
{
    auto *window = new TBrixNotificationWindow();
    window->SetUpdate(Update);
    window->SetMessage(Msg);
    window->SetCloseTimeout(TimeoutMs);
    FNotiStack->Add(window);
    emit Notified(Msg, TimeoutMs, Update);
}

QString TDeviceManager::AddDevice(THidDevice *Device, TDeviceType Kind)
{
    const QString name = GetDeviceName(Device);
    // The old entry is erased so that the name is listed once, now at the end and bound to the new
    // object.
    if (const auto it = FindName(FDeviceList, name); it != FDeviceList.end())
        FDeviceList.erase(it);
    FDeviceList.emplace_back(name, Device);
    if (FindName(FDeviceType, name) == FDeviceType.end())
        FDeviceType.emplace_back(name, Kind);
    Refresh();
    return name;
}

void TDeviceManager::Add(THidDevice *Device, QComboBox *Selector, TDeviceType Kind)
{
    const QString name = AddDevice(Device, Kind);
    if (Selector == nullptr)
        return;
    const int index = SelectorIndex(Selector, name);
    // A match at index 0 is left in place and only a later match is removed, so the appended name
    // may then appear twice.
    if (index > 0)
        Selector->removeItem(index);
    Selector->addItem(name);
}

void TDeviceManager::RemoveDeviceNamed(const QString &Name, const THidDevice *Identity)
{
    // An entry that still holds the departing object under another name (the product string read
    // differently) must go too: the object is about to be freed.
    std::erase_if(FDeviceList, [&](const auto &Entry) {
        return Entry.first == Name || (Identity != nullptr && Entry.second == Identity);
    });
    std::erase_if(FDeviceType, [&](const auto &Entry) {
        // Also drops kinds left behind when the identity match above removed an entry listed under
        // another name.
        return Entry.first == Name || FindName(FDeviceList, Entry.first) == FDeviceList.end();
    });
    Refresh();
}

int TDeviceManager::RemoveDeviceNamed(const QString &Name, const THidDevice *Identity, QComboBox *Selector)
{
    RemoveDeviceNamed(Name, Identity);
    // The selector is not changed here; the index, or -1, tells the caller where the name still
    // stands.
    return SelectorIndex(Selector, Name);
}

QString TDeviceManager::RemoveDevice(const THidDevice *Device)
{
    const QString name = GetDeviceName(Device);
    RemoveDeviceNamed(name, Device);
    return name;
}

int TDeviceManager::RemoveDevice(const THidDevice *Device, QComboBox *Selector)
{
    return SelectorIndex(Selector, RemoveDevice(Device));
}

bool TDeviceManager::Get(const QString &Name, THidDevice *&Device) const
{
    const auto it = FindName(FDeviceList, Name);
    Device = it != FDeviceList.end() ? it->second : nullptr;
    return Device != nullptr;
}

bool TDeviceManager::GetDeviceType(const QString &Name, TDeviceType &Kind) const
{
    const auto it = FindName(FDeviceType, Name);
    // An unknown name reports typWheelBase but returns false, so callers must check the result.
    Kind = it != FDeviceType.end() ? it->second : typWheelBase;
    return it != FDeviceType.end();
}

int TDeviceManager::CountByDevType(TDeviceType Kind) const
{
    int count = 0;
    for (const auto &[name, kind] : FDeviceType) {
        // Wheel bases count for every kind except the handbrake. With one wheel base and one pedal
        // listed, typPedal counts 2, typShifter counts 1 and typHandbrake counts 0.
        if (kind == Kind || (kind == typWheelBase && Kind != typHandbrake))
            ++count;
    }
    return count;
}

bool TDeviceManager::Holds(const THidDevice *Device) const
{
    return std::any_of(FDeviceList.begin(), FDeviceList.end(),
                       [Device](const auto &Entry) { return Entry.second == Device; });
}

QStringList TDeviceManager::Names() const
{
    QStringList names;
    for (const auto &entry : FDeviceList)
        names.append(entry.first);
    return names;
}
