#pragma once
// Keeps every log window glued to the right edge of its owner: whenever the owner moves or
// changes size, its log windows follow with a short elastic animation.
//
// Window placement needs X11: on Wayland no client may place its windows, and the log window then
// simply stays where the compositor put it.

#include <QObject>

class QWidget;
class TFormLog;

class TAQPStickyTools final : public QObject
{
    Q_OBJECT
public:
    static constexpr int AnimationMs = 350;

    // Installs the position listener on Owner unless it has one already; the listener follows
    // every change of the owner's position or size with UpdatePosition for each of the owner's log
    // windows. The owner's events are only watched, never consumed.
    static void Autorun(QWidget *Owner);
    // Moves Window to its place beside its owner: cancels a running move and animates its
    // top-left corner there over AnimationMs with an elastic ease-in, width and height unchanged.
    static void UpdatePosition(TFormLog *Window);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    explicit TAQPStickyTools(QWidget *Owner);
};
