/*
 * A frame panel over the main window that builds its widgets in a grid, starts and stops the
 * telemetry engine from its switch, and slides itself in from above or away through the window
 * animator. FShown is the one piece of state that the action, the Close button and the menu item's
 * check mark share, and it flips as each slide starts. FHome is the spot a slide-in returns to;
 * the panel's first position, a finished slide-out or a drag sets it.
 */
#include "telemetry/TelemetryPanel.h"

#include "core/BrixConfig.h"
#include "telemetry/PluginManager.h"
#include "telemetry/TelemetryEngine.h"
#include "ui/WindowAnimator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

TTelemetryPanel::TTelemetryPanel(TTelemetryEngine &Engine, ITelemetryHost &Host, TBrixConfig &Settings,
                                 QWidget *Parent, TWindowAnimator *Animator)
    : QFrame(Parent), FEngine(Engine), FHost(Host), FSettings(Settings), FAnimator(Animator),
      FTitle(new QLabel(QStringLiteral("Telemetry Settings"), this)), FGameSelector(new QComboBox(this)),
      FSwitch(new QCheckBox(QStringLiteral("Telemetry"), this)), FTestWindowButton(new QToolButton(this)),
      FCloseButton(new QPushButton(QStringLiteral("Close"), this)), FTelemetryAction(new QAction(this))
{
    setObjectName(QStringLiteral("TelemetryPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    FGameSelector->setObjectName(QStringLiteral("cGameSelector"));
    FGameSelector->addItem(QStringLiteral("Select Plugin"));
    FGameSelector->setMaxVisibleItems(64);
    FSwitch->setObjectName(QStringLiteral("chkEnableTelemetry"));
    FTestWindowButton->setObjectName(QStringLiteral("sButton1"));
    FTestWindowButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    FTestWindowButton->setAutoRaise(true);
    FCloseButton->setObjectName(QStringLiteral("sButton2"));
    FCloseButton->setAutoDefault(false);
    FTelemetryAction->setObjectName(QStringLiteral("TelemetryAction"));
    FTelemetryAction->setText(QStringLiteral("Telemetry"));
    FTelemetryAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    QFont titleFont = FTitle->font();
    titleFont.setBold(true);
    FTitle->setFont(titleFont);
    auto *layout = new QGridLayout(this);
    layout->addWidget(FTitle, 0, 0, 1, 3);
    layout->addWidget(FGameSelector, 1, 0, 1, 3);
    layout->addWidget(FSwitch, 2, 0);
    layout->addWidget(FTestWindowButton, 2, 1);
    layout->addWidget(FCloseButton, 2, 2);
    // The panel starts hidden with FShown false, so the first TelemetryAction slides it in.
    hide();

    // toggled, not clicked: the handler also runs when code sets the switch (the stored setting
    // at start, a failing script clearing it).
    connect(FSwitch, &QCheckBox::toggled, this, [this] { chkEnableTelemetryClick(); });
    // activated: only the user's choice loads a game, not the selector being filled or set by code.
    connect(FGameSelector, &QComboBox::activated, this, [this](int Index) { GameSelectorActivated(Index); });
    connect(FTestWindowButton, &QToolButton::clicked, this, [this] { FHost.ShowTelemetryTestWindow(); });
    connect(FCloseButton, &QPushButton::clicked, this, [this] { TelemetryActionExecute(); });
    connect(FTelemetryAction, &QAction::triggered, this, [this] { TelemetryActionExecute(); });
}

void TTelemetryPanel::SetMenuItem(QAction *mnuTelemetry)
{
    // A previous menu item must stop writing FShown once it is replaced.
    if (FMenuItem != nullptr)
        disconnect(FMenuItem, nullptr, this, nullptr);
    FMenuItem = mnuTelemetry;
    if (FMenuItem == nullptr)
        return;
    FMenuItem->setCheckable(true);
    FMenuItem->setChecked(FShown);
    // The menu item also shows and hides the panel by itself (the main window makes the panel's
    // visibility follow its check mark): the next TelemetryAction starts from what it shows.
    connect(FMenuItem, &QAction::toggled, this, [this](bool Checked) { FShown = Checked; });
}

void TTelemetryPanel::chkEnableTelemetryClick()
{
    const bool on = FSwitch->isChecked();
    if (on) {
        // The plugin manager is null before the main window's first show; only the statistics
        // reset is skipped then, and the engine still starts.
        if (TPluginManager *manager = FHost.PluginManager())
            manager->Stats().Reset();
        // The index goes through std::uint8_t: index 0, "Select Plugin", becomes GAME_ID::NONE,
        // and an index of -1 would become 255.
        FEngine.SetGameID(FGameSelector->currentIndex());
        FEngine.Start();
    } else {
        FEngine.Stop();
    }
    // Stored after Start or Stop on every change, so a switch cleared by code is saved as off too.
    FSettings.WriteBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), on);
    FSwitch->clearFocus();
}

void TTelemetryPanel::TelemetryActionExecute()
{
    TWindowAnimator &animator = Animator();
    if (FShown) {
        // The resting place is wherever the user left the panel.
        if (!animator.IsAnimating(this, TWindowAnimator::akSlide)) {
            FHome = pos();
            FHomeKnown = true;
        }
        // The target y of -height puts the panel just above the parent's top edge, and it hides
        // only when the slide completes.
        animator.Slide(this, QPoint(x(), -height()), SlideMs, TEasing::CubicOut, [this] { hide(); });
    } else {
        if (!FHomeKnown) {
            FHome = pos();
            FHomeKnown = true;
        }
        // A panel still visible (a slide-out reversed midway) slides back from where it is instead
        // of jumping above.
        if (!isVisible())
            move(FHome.x(), -height());
        show();
        raise();
        animator.Slide(this, FHome, SlideMs, TEasing::CubicOut);
    }
    // This flips at once, not when the slide ends, so a second press during a slide reverses it.
    FShown = !FShown;
    if (FMenuItem != nullptr)
        FMenuItem->setChecked(FShown);
}

void TTelemetryPanel::GameSelectorActivated(int Index)
{
    if (TPluginManager *manager = FHost.PluginManager())
        manager->GameSelectorChange(Index);
}

TWindowAnimator &TTelemetryPanel::Animator() const
{
    // Without an animator of its own, the panel uses the shared default.
    return FAnimator != nullptr ? *FAnimator : *TWindowAnimator::Default();
}

// The panel has no caption bar: it is dragged by its body.
void TTelemetryPanel::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton) {
        FDragging = true;
        FGrab = Event->position().toPoint();
        // A running slide is cancelled so the drag and the animation do not both move the panel.
        Animator().Cancel(this, TWindowAnimator::akSlide);
        Event->accept();
        return;
    }
    QFrame::mousePressEvent(Event);
}

void TTelemetryPanel::mouseMoveEvent(QMouseEvent *Event)
{
    if (FDragging && (Event->buttons() & Qt::LeftButton)) {
        // The grab point stays under the cursor: grabbed at (10,5) with the cursor at (200,100) in
        // the parent, the panel moves to (190,95).
        move(mapToParent(Event->position().toPoint()) - FGrab);
        // The next slide-in returns to where the drag left the panel.
        FHome = pos();
        FHomeKnown = true;
        Event->accept();
        return;
    }
    QFrame::mouseMoveEvent(Event);
}

void TTelemetryPanel::mouseReleaseEvent(QMouseEvent *Event)
{
    // Only the left button ends a drag, and the base class still gets the release.
    if (Event->button() == Qt::LeftButton)
        FDragging = false;
    QFrame::mouseReleaseEvent(Event);
}
