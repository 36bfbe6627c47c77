#include "shell/LogWindow.h"

#include "core/BrixConfig.h"
#include "core/Functions.h"
#include "core/LogEventBus.h"
#include "shell/AQPStickyTools.h"
#include "ui/Colors.h"

#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

bool TLogEventQueue::Put(const ILogEventPtr &Event)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FEntries.size() >= FCapacity) {
        ++FPendingDrops;
        ++FDroppedTotal;
        return false;
    }
    FEntries.push_back({Event, FPendingDrops});
    FPendingDrops = 0;
    return true;
}

TLogEventQueue::TTaken TLogEventQueue::Take()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FEntries.empty()) {
        TTaken tail{nullptr, FPendingDrops};
        FPendingDrops = 0;
        return tail;
    }
    TEntry entry = std::move(FEntries.front());
    FEntries.pop_front();
    return {std::move(entry.Event), entry.DroppedBefore};
}

std::size_t TLogEventQueue::Size() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FEntries.size();
}

std::uint64_t TLogEventQueue::DroppedTotal() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDroppedTotal;
}

namespace {

// At start the log window is made with the main window, before that is on screen: it shows once
// its owner has shown, a turn of the event loop later, so that the main window appears first and
// its log window follows beside it.
class TShowAfterOwner final : public QObject
{
public:
    static inline const QString Name = QStringLiteral("ShowAfterOwner");

    TShowAfterOwner(QWidget *Owner, TFormLog *Window) : QObject(Window), FWindow(Window)
    {
        setObjectName(Name);
        Owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Show) {
            Watched->removeEventFilter(this);
            QTimer::singleShot(0, FWindow, [window = FWindow] {
                window->show();
                window->raise();
            });
            deleteLater();
        }
        return false;
    }

private:
    TFormLog *FWindow;
};

// The part of the owner's frame that its controls take. A window manager may stretch a window
// beyond the size it can take (maximise a window of one size): its controls then keep their size
// in the frame's top-left corner, and beside them is where the log window covers none of them.
QRect OwnerControlsFrame(const QWidget &Owner)
{
    const QRect frame = Owner.frameGeometry();
    const QRect client = Owner.geometry();
    // (A minimum above the maximum, as while a fixed size changes, is the size the window takes.)
    const QSize controls = client.size().boundedTo(Owner.maximumSize().expandedTo(Owner.minimumSize()));
    // The frame as the window manager draws it around what the window can hold: a stretched frame
    // has its right and bottom borders far off, the left one tells how wide a border is.
    const int border = client.left() - frame.left();
    const int right = std::min(frame.right() - client.right(), border);
    const int bottom = std::min(frame.bottom() - client.bottom(), border);
    return QRect(frame.topLeft(), QPoint(client.left() + controls.width() - 1 + right,
                                         client.top() + controls.height() - 1 + bottom));
}

QString DroppedNote(std::uint64_t Count)
{
    return Count == 1
               ? QStringLiteral("1 log line dropped: lines came faster than this window shows them\r\n")
               : QStringLiteral("%1 log lines dropped: lines came faster than this window shows them\r\n")
                     .arg(Count);
}
} // namespace

TFormLog::TFormLog(QWidget *Owner)
    : QWidget(Owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FOwner(Owner), FQueue(std::make_shared<TLogEventQueue>(QueueCapacity))
{
    setObjectName(QStringLiteral("FormLog"));
    setWindowTitle(QStringLiteral("System Log"));
    resize(385, 461);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FGroupLog = new QGroupBox(QStringLiteral("Log"), this);
    FGroupLog->setObjectName(QStringLiteral("GroupLog"));
    FGroupLog->setAlignment(Qt::AlignHCenter);
    layout->addWidget(FGroupLog);

    auto *groupLayout = new QVBoxLayout(FGroupLog);
    FSyslog = new QTextEdit(FGroupLog);
    FSyslog->setObjectName(QStringLiteral("Syslog"));
    FSyslog->setReadOnly(true);
    FSyslog->setUndoRedoEnabled(false);
    FSyslog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    FSyslog->setFont(font);
    groupLayout->addWidget(FSyslog);
    // A black box with silver text in both themes: the posted colours (red, green, yellow, silver)
    // are chosen to read on black, and the box keeps them as they are.
    QPalette palette = FSyslog->palette();
    palette.setColor(QPalette::Base, QColorFromTColor(BoxColor));
    palette.setColor(QPalette::Text, QColorFromTColor(DefaultColor));
    FSyslog->setPalette(palette);
    // Every change of the text scrolls to its end, also where the user had scrolled to. The box
    // lays its text out after the change (and again when it comes on screen at another width), so
    // the end moves on afterwards: the box follows it until the user scrolls away from it. A
    // window reopened shows the newest line, or, when no line came since, the place the user
    // scrolled to before closing it.
    QScrollBar *bar = FSyslog->verticalScrollBar();
    connect(FSyslog, &QTextEdit::textChanged, this, [this, bar] {
        FFollowEnd = true;
        bar->setValue(bar->maximum());
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int Maximum) {
        if (FFollowEnd)
            bar->setValue(Maximum);
    });
    // Only what the user does to the bar (wheel, drag, keys, clicks) reports an action.
    connect(bar, &QScrollBar::actionTriggered, this,
            [this, bar] { FFollowEnd = bar->sliderPosition() >= bar->maximum(); });

    // The subscription runs on whatever thread posts. It holds the queue, not the window, so a
    // line posted while the window goes away still lands somewhere valid.
    connect(
        &TLogEventBus::Global(), &TLogEventBus::EventPosted, this,
        [queue = FQueue](const ILogEventPtr &Event) { queue->Put(Event); }, Qt::DirectConnection);

    // The appender runs while lines wait: an idle window wakes nobody a hundred times a second.
    FAppender = new QTimer(this);
    FAppender->setInterval(AppendIntervalMs);
    connect(FAppender, &QTimer::timeout, this, &TFormLog::LogAppenderTimer);
    connect(
        &TLogEventBus::Global(), &TLogEventBus::EventPosted, this,
        [this] {
            if (!FAppender->isActive())
                FAppender->start();
        },
        Qt::QueuedConnection);
    FAppender->start();
}

TFormLog::~TFormLog() = default;

void TFormLog::OnEvent(const ILogEventPtr &Event)
{
    FQueue->Put(Event);
}

void TFormLog::LogAppenderTimer()
{
    try {
        const TLogEventQueue::TTaken taken = FQueue->Take();
        if (taken.DroppedBefore > 0)
            Append(DroppedNote(taken.DroppedBefore), DroppedNoteColor, false);
        if (taken.Event)
            Append(taken.Event->GetText(), taken.Event->GetColor(), taken.Event->GetContinuous());
        // Nothing waited: the next posted line starts the appender again.
        else if (taken.DroppedBefore == 0)
            FAppender->stop();
    } catch (...) {
        // A line that cannot be shown is lost; the window goes on with the next one.
    }
}

QString TFormLog::Stamp() const
{
    const QTime now = FClock ? FClock() : QTime::currentTime();
    return now.toString(QStringLiteral("hh:mm:ss"));
}

void TFormLog::Append(const QString &Text, TColor Color, bool Continuous)
{
    QString line = Continuous ? Text : QLatin1Char('[') + Stamp() + QStringLiteral("] ") + Text;
    // The lines end in CR LF; a text box knows only one kind of line end.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    FSyslog->setUpdatesEnabled(false);
    QTextCursor cursor(FSyslog->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(QColorFromTColor(Color));
    cursor.insertText(line, format);
    // What is typed or inserted next without a colour of its own is silver again.
    QTextCharFormat plain;
    plain.setForeground(QColorFromTColor(DefaultColor));
    FSyslog->setCurrentCharFormat(plain);
    FSyslog->setUpdatesEnabled(true);
}

TSidePlace TFormLog::Placement() const
{
    if (!FOwner)
        return {frameGeometry(), false};
    const QSize frame = FrameExtent();
    const QSize wanted(FWantedWidth + frame.width(), height() + frame.height());
    // Beside a very wide owner, or one maximised that fills the screen, there is no room: the
    // window then stands at the edge of the owner's screen, over the owner, rather than beyond the
    // screen where nobody sees it.
    const QScreen *screen = FOwner->screen();
    const QRect area =
        screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), QSize(1 << 20, 1 << 20));
    return PlaceBeside(OwnerControlsFrame(*FOwner), FOwner->geometry().top(), wanted,
                       MinBesideWidth + frame.width(), OwnerGap, area);
}

QSize TFormLog::FrameExtent() const
{
    const QSize own = frameGeometry().size() - size();
    // Not on screen yet, the window has no frame: the window manager gives it one like its owner's.
    if ((own.width() > 0 || own.height() > 0) || !FOwner)
        return own;
    return FOwner->frameGeometry().size() - FOwner->size();
}

QPoint TFormLog::TargetPos() const
{
    return Placement().Frame.topLeft();
}

void TFormLog::SetWidthLimits(int Wanted, int Minimum, int Maximum)
{
    FMinimumWidth = Minimum;
    setMinimumWidth(Minimum);
    setMaximumWidth(Maximum);
    FWantedWidth = std::clamp(Wanted, Minimum, Maximum);
}

void TFormLog::TakePlacementWidth(const TSidePlace &Place)
{
    const int width = Place.Frame.width() - FrameExtent().width();
    FPlacedWidth = width;
    // Narrower than the user may make it only while that is all the room there is.
    const int minimum = std::min(FMinimumWidth, width);
    if (minimumWidth() != minimum)
        setMinimumWidth(minimum);
    if (width == this->width())
        return;
    FPlacing = true;
    resize(width, height());
    FPlacing = false;
}

void TFormLog::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    // The user dragged the border: that is the width wanted from now on. (The window system also
    // confirms the widths the placement gave, spontaneously too.)
    if (!FPlacing && Event->spontaneous() && isVisible() && width() != FPlacedWidth)
        FWantedWidth = width();
}

void TFormLog::UpdateRelOwnerPos()
{
    if (FOwner)
        FRelOwnerPos = QPoint(FOwner->frameGeometry().width() + OwnerGap, 0);
}

std::uint64_t TFormLog::DroppedCount() const
{
    return FQueue->DroppedTotal();
}

std::size_t TFormLog::QueuedCount() const
{
    return FQueue->Size();
}

void TFormLog::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (Event->spontaneous())
        return; // restored from the task bar: it is where it was
    UpdateRelOwnerPos();
    const TSidePlace place = Placement();
    TakePlacementWidth(place);
    move(place.Frame.topLeft());
}

void TFormLog::closeEvent(QCloseEvent *Event)
{
    // Closing only hides: the window and its lines stay for the next Window, Log.
    Event->accept();
    if (FOwner)
        FOwner->activateWindow();
    emit Closed();
}

bool ShowLogWindow(QWidget *Owner, bool &Startup)
{
    if (!Owner)
        return false;
    if (!FormLog)
        FormLog = new TFormLog(Owner);
    TFormLog *form = FormLog;

    form->setMinimumHeight(Owner->minimumHeight());
    form->setMaximumHeight(Owner->maximumHeight());
    form->SetWidthLimits(ScaleDPI(300), ScaleDPI(300), ScaleDPI(600));
    form->resize(ScaleDPI(300), Owner->height());

    bool show = true;
    if (Startup) {
        show = !Config ||
               (Config->ReadBool(QStringLiteral("Window"), QStringLiteral("RestoreLastWindowStates"), true) &&
                Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("LogWindow"), true));
        Startup = false;
    }
    if (show && Owner->isVisible()) {
        // A small screen: the owner makes room, so that the log window covers none of its controls.
        if (const QScreen *screen = Owner->screen();
            screen != nullptr && !(Owner->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            const int frameWidth = form->FrameExtent().width();
            const QRect owner = Owner->frameGeometry();
            const QPoint at =
                MakeRoomBeside(owner, form->WantedWidth() + frameWidth, TFormLog::MinBesideWidth + frameWidth,
                               TFormLog::OwnerGap, screen->availableGeometry());
            if (at != owner.topLeft())
                Owner->move(at);
        }
        form->show();
        // In front of the main window, also when it had been covered by it.
        form->raise();
    } else if (show &&
               form->findChild<QObject *>(TShowAfterOwner::Name, Qt::FindDirectChildrenOnly) == nullptr) {
        // Placed before it shows, the owner and its log window stand side by side in the middle of
        // the screen instead of the log window hanging over the screen's edge; on a screen too
        // narrow for both the owner stands at its left edge and the log window takes what is left.
        if (const QScreen *screen = Owner->screen();
            screen != nullptr && !Owner->testAttribute(Qt::WA_Moved)) {
            const QRect area = screen->availableGeometry();
            const int width = Owner->width() + TFormLog::OwnerGap + form->width();
            Owner->move(area.x() + std::max(0, (area.width() - width) / 2),
                        area.y() + std::max(0, (area.height() - Owner->height()) / 2));
        }
        new TShowAfterOwner(Owner, form);
    }
    TAQPStickyTools::Autorun(Owner);
    return show || form->isVisible();
}
