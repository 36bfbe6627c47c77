#include "shell/StatusBar.h"

#include "core/Consts.h"
#include "device/DeviceManager.h"
#include "shell/UiStateRules.h"

#include <QPainter>
#include <QScreen>
#include <QStatusBar>

namespace {

// The panels as the window first shows them: text and width.
struct TPanelInfo
{
    const char *Text;
    int Width;
};
constexpr std::array<TPanelInfo, TStatusBar::PanelCount> PanelInfos{{
    {"", 475},
    {"Sel", 50},
    {"", 100},
    {"DevCnt", 50},
    {"0", 20},
    {"Disconnected", 20},
    {"Wheel", 50},
    {"Disconnected", 20},
    {"Shifter", 50},
    {"Disconnected", 20},
    {"Pedal", 50},
    {"Disconnected", 20},
    {"Handbrake", 70},
    {"0.0.0.0", 50},
}};

// The state panel of a device kind; -1 for a kind without one (the adapter board).
int StatePanelOf(TDeviceType Kind)
{
    switch (Kind) {
    case typWheelBase:
        return WheelStatePanel;
    case typShifter:
        return ShifterStatePanel;
    case typPedal:
        return PedalStatePanel;
    case typHandbrake:
        return HandbrakeStatePanel;
    default:
        return -1;
    }
}

} // namespace

TStatusBar::TStatusBar(QStatusBar &Bar)
{
    Bar.setObjectName(QStringLiteral("StatusBar"));
    Bar.setSizeGripEnabled(false);
    for (int i = 0; i < PanelCount; ++i) {
        auto *panel = new TStatusPanel(QString::fromLatin1(PanelInfos[i].Text), &Bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i == 0) {
            // The status line takes the room the other panels leave: a long message ends in "…"
            // instead of pushing into its neighbours. It has no minimum width of its own: in a
            // window narrower than all first widths together, one would make the layout lay it
            // under "Sel".
            panel->setSizePolicy(QSizePolicy::Ignored, panel->sizePolicy().verticalPolicy());
            Bar.addWidget(panel, 1);
        } else {
            panel->setMinimumWidth(PanelInfos[i].Width);
            Bar.addPermanentWidget(panel);
        }
        QObject::connect(panel, &TStatusPanel::DoubleClicked, &Bar, [this, i] {
            if (OnDoubleClick)
                OnDoubleClick(i);
        });
        FPanels[i] = panel;
    }
}

void TStatusBar::InitPanelIndexes()
{
    const int n = PanelCount;
    VersionPanel = n - 1;
    HandbrakeStatePanel = n - 3;
    PedalStatePanel = n - 5;
    ShifterStatePanel = n - 7;
    WheelStatePanel = n - 9;
    DevCountPanel = n - 10;
    StatusTextPanel = 0;
    for (int panel :
         {DevCountPanel, WheelStatePanel, ShifterStatePanel, PedalStatePanel, HandbrakeStatePanel}) {
        FPanels[panel]->setFixedWidth(PanelInfos[panel].Width);
        FPanels[panel]->SetOnDrawPanel(
            [this, panel](QPainter &painter, const QRect &rect) { DrawPanel(panel, painter, rect); });
    }
}

int TStatusBar::ScreenPpi(const QScreen *Screen)
{
    return Screen != nullptr ? qRound(Screen->logicalDotsPerInch() * Screen->devicePixelRatio()) : 96;
}

void TStatusBar::ApplyScreenDensity(int Ppi)
{
    if (Ppi == 96)
        return;
    // Panel 0 takes the room the others leave in any case.
    constexpr std::array<int, PanelCount> widths{0, 50, 90, 50, 22, 22, 50, 22, 50, 22, 50, 22, 70, 50};
    for (int i = 1; i < PanelCount; ++i) {
        if (FPanels[i]->OwnerDrawn())
            FPanels[i]->setFixedWidth(widths[i]);
        else
            FPanels[i]->setMinimumWidth(widths[i]);
    }
}

QString TStatusBar::PanelText(int Index) const
{
    return Index >= 0 && Index < PanelCount ? FPanels[Index]->text() : QString();
}

void TStatusBar::SetPanelText(int Index, const QString &Text)
{
    if (Index < 0 || Index >= PanelCount)
        return;
    FPanels[Index]->setText(Text);
    // A long message ends in "…" on the line; the whole of it is the line's tooltip.
    if (Index == StatusTextPanel)
        FPanels[Index]->setToolTip(Text);
}

TStatusPanel *TStatusBar::Panel(int Index) const
{
    return Index >= 0 && Index < PanelCount ? FPanels[Index] : nullptr;
}

TStatusPanelDrawing TStatusBar::Drawing(int Panel) const
{
    TStatusPanelDrawing drawing;
    if (Panel < 0 || Panel >= PanelCount || Panel == StatusTextPanel)
        return drawing;
    TDeviceType kind = typUnknown;
    for (const TDeviceType candidate : {typWheelBase, typShifter, typPedal, typHandbrake})
        if (StatePanelOf(candidate) == Panel)
            kind = candidate;
    if (kind != typUnknown) {
        if (FPanels[Panel]->text() == ConnectedText) {
            drawing.Image = TStatusPanelDrawing::Online;
            drawing.Number =
                QString::number(DeviceManager != nullptr ? DeviceManager->CountByDevType(kind) : 0);
        } else {
            drawing.Image = TStatusPanelDrawing::Offline;
        }
    } else if (Panel == DevCountPanel) {
        drawing.Image = TStatusPanelDrawing::Online;
        drawing.Number = QString::number(DeviceManager != nullptr ? DeviceManager->DevCnt() : 0);
        drawing.CentreVertically = true;
    }
    return drawing;
}

void TStatusBar::DrawPanel(int Panel, QPainter &Painter, const QRect &Rect)
{
    if (Closing || Suspended)
        return;
    TStatusPanelDrawing drawing = Drawing(Panel);
    DrawStatusPanel(Painter, Rect, drawing);
    if (Panel >= 0 && Panel < PanelCount)
        FDrawnPanels[Panel] = std::move(drawing);
}

void TStatusBar::ShowDeviceState(TDeviceType Kind, bool Connected)
{
    const int panel = StatePanelOf(Kind);
    if (panel < 0)
        return;
    FPanels[panel]->setText(Connected ? ConnectedText : DisconnectedText);
    RepaintDeviceCounts();
}

void TStatusBar::RepaintDeviceCounts()
{
    // A panel whose text stays the same is not repainted by itself when a device of its kind comes
    // or goes. The device monitor asks several times a second, so only a panel that would now look
    // different is repainted.
    for (int panel :
         {DevCountPanel, WheelStatePanel, ShifterStatePanel, PedalStatePanel, HandbrakeStatePanel}) {
        if (!FDrawnPanels[panel] || *FDrawnPanels[panel] != Drawing(panel))
            FPanels[panel]->update();
    }
}

void TStatusBar::ShowFirmwareVersion(const QString &Text)
{
    FPanels[VersionPanel]->setText(FirmwareVersionText(Text));
}
