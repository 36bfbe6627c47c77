#pragma once
// The Adapter page: the adapter board's controller drawn as a square with its 48 pins as buttons
// round it, a context menu on each pin that offers the functions the pin allows, the functions the
// board reports, and Save, which writes the whole pin record to the board (target code 9).
//
// The pin menu is built from the settings (Adapter/PinValues, Adapter/Pin<n>Values) at creation and
// again by CreateMenus whenever the settings file is read again; pin captions and values stay as
// they are over a rebuild. While the page is shown the telemetry engine sends its report to the adapter
// board.
//
// The board's pin record is read once for each binding of a board to the page: when it arrives
// while the page is shown, when it is chosen in the selector, or when the page is shown with a
// board bound since the last read (the usual case: the boards are plugged in at start, the page is
// opened later). Save writes the whole record, so it is refused until the bound board's record was
// read: the page would otherwise write its own idea of the pins, all unassigned at first, over the
// board's assignment.

#include "accessories/PinRecords.h"
#include "core/BrixConfig.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class IAccessoryPageHost;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class TFeatureManager;
class THidDevice;
class TPin;

class TFrameAdapter : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::uint8_t AdapterTargetCode = 9;
    static constexpr std::uint8_t AdapterVersionID = 0x91;
    static constexpr std::uint8_t AdapterConfigID = 0x92;
    static constexpr int McuSize = 252;
    static constexpr int PinLength = 90;
    static constexpr int PinWidth = 20;
    // Pins are this far apart along a side (their width and one pixel).
    static constexpr int PinStep = 21;
    static constexpr int CaptionLength = 12;

    // Selector: the page's device selector when it is made elsewhere (the page takes it into
    // its "Device" group); otherwise the page makes its own.
    explicit TFrameAdapter(IAccessoryPageHost &Host, QWidget *Parent = nullptr,
                           QComboBox *Selector = nullptr);
    ~TFrameAdapter() override;

    // ---- what the rest of the program calls
    // Builds the pin menu from Adapter/PinValues of Settings (null: the default list).
    void CreateMenus(TBrixConfig *Settings = Config);
    // The page came on screen: binds the chosen board (the first one when none is chosen) and
    // reads its pin record unless that was read since it was bound.
    void PageShown();
    void SelectAdapter(bool AutoSelect);
    void RequestAdapterConfig(bool Silent);
    void HandleAdapterReport(THidDevice *HidDev, std::uint8_t ReportID, const std::uint8_t *Data,
                             std::uint16_t Size);
    // Save: writes the pin record to the bound board; refused, with a note on the status line,
    // while that board's record has not been read.
    void SendAdapterConfig();
    // The bound board's pin record came in since the board was bound.
    bool PinsRead() const;

    // ---- pins and their menu
    // Prepares the menu for the pin it opens on: its title, the functions the pin allows, and the
    // check marks of the pin's value. False when Pin is not a pin of this page.
    bool PopupMenu1Popup(TPin *Pin);
    // The chosen function (an item of the menu) given to the pin the menu was opened for.
    void PinAssignClick(QAction *Item);
    // The menu's "Reset" item.
    void R1Click();
    void ResetPin(TPin *Pin);
    void PinMouseEnter(TPin *Pin);
    // The first 10 characters of the pin's name.
    static QString GetPinName(int Pin);
    // The function item of Value: the first level in order, and each group's functions; group
    // items and the items that are not functions never match. Null when none.
    QAction *FindMenuItemByTag(int Value) const;
    // Shows the pins as PinData says: a value with a function item shows that function, 0 shows
    // the pin unassigned.
    void ApplyPinConfig();

    const TPinData &PinData() const { return FPinData; }
    const QStringList &PinValueList() const { return FPinValueList; }
    TPin *Pin(int Number) const; // 1..48
    QMenu *PopupMenu() const { return FMenu; }
    // The menu's title item ("PinName").
    QAction *TitleItem() const { return FTitle; }
    QComboBox *AdapterSelector() const { return FSelector; }
    QLabel *VidPid() const { return FVidPid; }
    QPushButton *SaveButton() const { return FSave; }
    QWidget *McuPanel() const { return FMcuPanel; }
    TFeatureManager *FeatureManager() const { return FFeatures; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void CreateControls();
    void SetupPin(int Number, bool Vertical);
    void PlacePins();
    void ShowPinFunction(TPin *Pin, const QString &Caption);
    void FilterPinMenu(const QStringList &Allowed);
    void UncheckAllMenuItems();
    void ShowPinMenu(TPin *Pin, const QPoint &At);

    IAccessoryPageHost &FHost;
    TPinData FPinData;
    QStringList FPinValueList;
    QComboBox *FSelector = nullptr;
    QLabel *FVidPid = nullptr;
    QPushButton *FSave = nullptr;
    // A board was bound at the device monitor's last look.
    QGroupBox *FContainer = nullptr;
    QWidget *FMcuPanel = nullptr;
    QMenu *FMenu = nullptr;
    QAction *FTitle = nullptr;
    QPointer<TPin> FMenuPin;
    std::array<TPin *, 48> FPins{};
    TFeatureManager *FFeatures = nullptr;
    // The binding (TvDevice::BindCount of AdapterDev) whose board's pin record the page holds.
    std::optional<std::uint32_t> FPinsReadBinding;
};
