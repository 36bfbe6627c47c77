/*
 * Sends the free wrappers to an installable IDialogs. The built-in one builds each box on the
 * stack, centres it on the first visible main window and runs it modally, returning its result.
 * Tests swap in a fake with SetDialogs and put the previous one back with its return value.
 */
#include "ui/Dialogs.h"

#include "BuildInfo.h"
#include "ui/InputBox.h"
#include "ui/dlgInformation.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace {

// The boxes are created without owner, so that nothing but the wrapper can free them while they
// wait, and centred on the program's main window (the screen's centre when there is none).
QWidget *MainWindow()
{
    // The first visible top-level QMainWindow is taken; hidden ones are passed over.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

void CentreOnMainWindow(QWidget *Dialog)
{
    if (const QWidget *owner = MainWindow())
        Dialog->move(owner->frameGeometry().center() - QPoint(Dialog->width() / 2, Dialog->height() / 2));
}

// The program's file version, shown under every information text.
QString OwnFileVersion()
{
    return QStringLiteral(XQZ_FILE_VERSION);
}

class TQtDialogs final : public IDialogs
{
public:
    void ShowInformation(const QString &Text, int HOffset, int WOffset, bool AlignLeft) override
    {
        TdlgInformation dlg;
        dlg.SetSize(HOffset, WOffset, AlignLeft);
        CentreOnMainWindow(&dlg);
        dlg.Execute(Text, OwnFileVersion(), 0);
    }

    int ShowConfirmation(const QString &Text, int HOffset, int WOffset, bool AlignLeft) override
    {
        TdlgInformation dlg;
        dlg.SetOpts(true);
        dlg.SetSize(HOffset, WOffset, AlignLeft);
        CentreOnMainWindow(&dlg);
        return dlg.Execute(Text, OwnFileVersion(), 0);
    }

    bool ShowInputBox(const QString &Caption, const QString &Prompt, QString &Value) override
    {
        TInputBox box;
        CentreOnMainWindow(&box);
        return box.Execute(Caption, Prompt, Value);
    }
};

// Always present, so Dialogs() has something to return before or without any SetDialogs.
TQtDialogs QtDialogs;
IDialogs *Installed = nullptr;

} // namespace

IDialogs &Dialogs()
{
    // A null installed pointer means the real boxes.
    return Installed ? *Installed : static_cast<IDialogs &>(QtDialogs);
}

IDialogs *SetDialogs(IDialogs *D)
{
    IDialogs *previous = Installed;
    Installed = D;
    return previous;
}

void ShowInformation(const QString &Text, int HOffset, int WOffset, bool AlignLeft)
{
    Dialogs().ShowInformation(Text, HOffset, WOffset, AlignLeft);
}

int ShowConfirmation(const QString &Text, int HOffset, int WOffset, bool AlignLeft)
{
    return Dialogs().ShowConfirmation(Text, HOffset, WOffset, AlignLeft);
}

bool ShowInputBox(const QString &Caption, const QString &Prompt, QString &Value)
{
    return Dialogs().ShowInputBox(Caption, Prompt, Value);
}
