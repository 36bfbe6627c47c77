#include "shell/ClickLog.h"

#include "core/Log.h"
#include "ui/ControlOwner.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QTabWidget>
#include <QWidget>
#include <QWindow>

namespace {

// Qt builds some controls out of inner widgets ("qt_spinbox_lineedit", a scroll area's viewport):
// a click on one of those is a click on the control around it.
QWidget *ControlOf(QWidget *Widget)
{
    while (Widget && !Widget->isWindow() && Widget->objectName().startsWith(QLatin1String("qt_")) &&
           Widget->parentWidget())
        Widget = Widget->parentWidget();
    return Widget;
}

QString OwnerName(const QWidget *Control)
{
    for (const QWidget *w = Control->parentWidget(); w; w = w->parentWidget())
        if (OwnsControls(w))
            return w->objectName();
    // A window without a parent window belongs to the application.
    return QCoreApplication::instance() ? QCoreApplication::instance()->objectName() : QString();
}

QString BoolText(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// The widget of the program that shows Window.
QWidget *WidgetOf(QWindow *Window)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == Window)
            return top;
    return nullptr;
}
} // namespace

TClickLog::TClickLog(QObject *parent) : QObject(parent) {}

TClickLog::~TClickLog()
{
    Uninstall();
}

void TClickLog::SetOwnsControls(QWidget *Frame)
{
    ::SetOwnsControls(Frame);
}

void TClickLog::Install()
{
    if (FInstalled || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    FInstalled = true;
}

void TClickLog::InstallFor(QTabWidget *Pages)
{
    ShownPageCaption = [pages = QPointer<QTabWidget>(Pages)] {
        return pages ? pages->tabText(pages->currentIndex()) : QString();
    };
    Install();
}

void TClickLog::Uninstall()
{
    if (!FInstalled)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    FInstalled = false;
}

QStringList TClickLog::LinesFor(QWidget *Control) const
{
    Control = ControlOf(Control);
    if (!Control)
        return {};
    const QString page = ShownPageCaption ? ShownPageCaption() : QString();
    const QString head = QLatin1Char('[') + OwnerName(Control) + QStringLiteral("][") +
                         Control->objectName() + QStringLiteral("][") + page;
    QStringList lines{head + QStringLiteral("] Clicked")};

    if (const auto *slider = qobject_cast<const QSlider *>(Control)) {
        lines << head + QStringLiteral("] Trackbar value: ") + QString::number(slider->value());
    } else if (const auto *check = qobject_cast<const QCheckBox *>(Control)) {
        // The release is seen before the box handles it: the state it is about to take.
        lines << head + QStringLiteral("] Checked: ") + BoolText(!check->isChecked());
    } else if (const auto *group = qobject_cast<const QGroupBox *>(Control); group && group->isCheckable()) {
        lines << head + QStringLiteral("] Checked: ") + BoolText(!group->isChecked());
    } else if (const auto *edit = qobject_cast<const QLineEdit *>(Control)) {
        lines << head + QStringLiteral("] Edit Value: ") + edit->text();
    } else if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(Control)) {
        lines << head + QStringLiteral("] Edit Value: ") + spin->text();
    } else if (const auto *frame = qobject_cast<const QFrame *>(Control);
               frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine)) {
        lines << head + QStringLiteral("] Line Pos: ") + QString::number(frame->geometry().top()) +
                     QLatin1Char('/') + QString::number(frame->geometry().left());
    }
    return lines;
}

bool TClickLog::eventFilter(QObject *Watched, QEvent *Event)
{
    // A release reaches the window first and then the widgets (and their parents, while nobody
    // takes it): looking at the window's copy logs each release once, before any control acts.
    if (Event->type() != QEvent::MouseButtonRelease || !Watched->isWindowType())
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(Event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    QWidget *top = WidgetOf(static_cast<QWindow *>(Watched));
    if (!top)
        return false;
    // childAt finds disabled controls too: a click on a disabled control is logged as well.
    const QPoint at = mouse->position().toPoint();
    QWidget *control = top->childAt(at);
    if (!control)
        control = top;
    try {
        for (const QString &line : LinesFor(control))
            AppLogger().Debug(line);
    } catch (...) {
    }
    return false;
}
