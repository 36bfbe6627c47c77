#pragma once
// The click log: every left-button release over a control is written to the application log at
// debug level as "[owner][control][shown page] Clicked", followed for some kinds of control by a
// second line with the value the click is about to change. The lines go straight to the
// application logger: they reach no window and are written even while the program closes.
//
// The owner of a control is the nearest widget above it that owns its controls: a window, or a
// widget marked with SetOwnsControls (ui/ControlOwner.h: the pages' frames). A window's own owner
// is its parent window, or the application.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTabWidget;
class QWidget;

class TClickLog final : public QObject
{
    Q_OBJECT
public:
    explicit TClickLog(QObject *parent = nullptr);
    ~TClickLog() override;

    // Marks Frame as the owner of the controls inside it (the same as ui/ControlOwner.h).
    static void SetOwnsControls(QWidget *Frame);

    // The caption of the page the main window shows, asked for at every click. Unset: empty.
    std::function<QString()> ShownPageCaption;

    // Starts watching the application's mouse releases.
    void Install();
    // Install, with the caption of the page Pages shows as the shown page.
    void InstallFor(QTabWidget *Pages);
    void Uninstall();

    // The lines for a left-button release over Control (not yet handled by it): one or two, none
    // when it has no owner.
    QStringList LinesFor(QWidget *Control) const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool FInstalled = false;
};
