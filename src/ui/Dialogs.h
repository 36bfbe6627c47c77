#pragma once
// The program's message and input boxes behind one seam. Code calls the free wrappers below; they
// go to the installed IDialogs, which is the real modal boxes unless a test installed a fake.

#include <QString>

class IDialogs
{
public:
    // Results of ShowConfirmation.
    static constexpr int mrNone = -1; // closed any other way than OK or Cancel
    static constexpr int mrOk = 100;
    static constexpr int mrCancel = 101;

    virtual ~IDialogs() = default;
    // An information box with Text and the program's version; HOffset/WOffset enlarge it for a
    // longer text, AlignLeft aligns the text to the left.
    virtual void ShowInformation(const QString &Text, int HOffset, int WOffset, bool AlignLeft) = 0;
    // The same box with OK and Cancel: mrOk, mrCancel or mrNone.
    virtual int ShowConfirmation(const QString &Text, int HOffset, int WOffset, bool AlignLeft) = 0;
    // A one-line input box. True on OK, and only then Value takes the entered text.
    virtual bool ShowInputBox(const QString &Caption, const QString &Prompt, QString &Value) = 0;
};

// The installed dialogs: the real ones unless SetDialogs installed others.
IDialogs &Dialogs();
// Installs Dialogs (not owned; it must outlive its use); nullptr restores the real ones. Returns
// the previously installed ones (nullptr for the real ones).
IDialogs *SetDialogs(IDialogs *Dialogs);

void ShowInformation(const QString &Text, int HOffset = 0, int WOffset = 0, bool AlignLeft = false);
int ShowConfirmation(const QString &Text, int HOffset = 0, int WOffset = 0, bool AlignLeft = false);
bool ShowInputBox(const QString &Caption, const QString &Prompt, QString &Value);
