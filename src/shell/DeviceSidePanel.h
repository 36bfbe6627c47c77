#pragma once
// The device side panel: one entry per registered device (a group box with the device kind's
// picture and the device's display name) that slides in from the right edge of its host window and
// hides again by itself. The entries are direct children of the host named "genDev<i>panel",
// "genDev<i>img" and "genDev<i>dev"; each has a slider that moves it. The entries keep to the
// host's right edge when the host is resized (widened, maximised, restored).

#include "device/DeviceTypes.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class TBrixGroupBox;
class TDeviceManager;
class TPanelSlider;

class TDeviceSidePanel : public QObject
{
    Q_OBJECT
public:
    static constexpr int FirstTop = 37;
    static constexpr int EntryWidth = 200;
    static constexpr int FirstEntryHeight = 55;
    static constexpr int EntryHeight = 42;
    static constexpr int SlideGapMs = 500;
    inline static const QString NoDeviceText = QStringLiteral("No device connected.");

    // Host: the window the entries belong to and slide over. It owns this object too.
    explicit TDeviceSidePanel(QWidget *Host);
    ~TDeviceSidePanel() override;

    // Frees every slider and every entry, then builds one entry per registered device in the
    // registry's order (one empty entry when there is none). AutoClose: the sliders hide their
    // entries by themselves.
    void Rebuild(const TDeviceManager &Registry, bool AutoClose);

    // The entries' sliders in entry order; an entry freed meanwhile leaves a null.
    const QList<QPointer<TPanelSlider>> &Sliders() const { return FSliders; }
    // Runs every slider, SlideGapMs apart, with messages processed between them. False when the
    // panel was rebuilt meanwhile (the run stops there) or the program is closing.
    bool RunSliders();

    // A left click on an entry's group box, picture or name: the clicked control.
    std::function<void(QWidget *Sender)> OnClick;

    // The picture of a device kind in the panel (24 by 24): wheel base 0, shifter 1, pedal 2,
    // handbrake 3; a null pixmap for any other index.
    static QPixmap KindImage(int Index);
    // The kind's picture index; -1 for kinds without one.
    static int KindImageIndex(TDeviceType Kind);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FreeEntries();
    void FollowHostWidth();
    void AddDeviceEntry(int Index, const TDeviceManager *Registry, const QString &Name, bool AutoClose);

    QWidget *FHost;
    QList<QPointer<TPanelSlider>> FSliders;
    int FRunningTop = FirstTop;
};
