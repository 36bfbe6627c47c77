#pragma once
// Recording stand-in for the program's message and input boxes: installs itself for its lifetime,
// answers from a script instead of waiting for a user, and keeps every call in order.
// Link the test program with xqz_ui.

#include "ui/Dialogs.h"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

class FakeDialogs final : public IDialogs
{
public:
    enum class TKind
    {
        Information,
        Confirmation,
        InputBox
    };

    struct TCall
    {
        TKind Kind;
        QString Text; // the text of a box, the caption of an input box
        int HOffset = 0;
        int WOffset = 0;
        bool AlignLeft = false;
        QString Prompt;     // input box only
        QString ValueShown; // input box only: the value it opened with
    };

    FakeDialogs() { FPrevious = SetDialogs(this); }
    ~FakeDialogs() override { SetDialogs(FPrevious); }
    FakeDialogs(const FakeDialogs &) = delete;
    FakeDialogs &operator=(const FakeDialogs &) = delete;

    // The next confirmation answers Result (mrOk when nothing is queued).
    void QueueConfirmation(int Result) { FConfirmations.push_back(Result); }
    // The next input box is closed with OK after the user typed Text, or with Cancel for nullopt
    // (OK with the value unchanged when nothing is queued).
    void QueueInput(std::optional<QString> Text) { FInputs.push_back(std::move(Text)); }

    const std::vector<TCall> &Calls() const { return FCalls; }

    void ShowInformation(const QString &Text, int HOffset, int WOffset, bool AlignLeft) override
    {
        FCalls.push_back({TKind::Information, Text, HOffset, WOffset, AlignLeft, {}, {}});
    }

    int ShowConfirmation(const QString &Text, int HOffset, int WOffset, bool AlignLeft) override
    {
        FCalls.push_back({TKind::Confirmation, Text, HOffset, WOffset, AlignLeft, {}, {}});
        if (FConfirmations.empty())
            return mrOk;
        const int result = FConfirmations.front();
        FConfirmations.pop_front();
        return result;
    }

    bool ShowInputBox(const QString &Caption, const QString &Prompt, QString &Value) override
    {
        FCalls.push_back({TKind::InputBox, Caption, 0, 0, false, Prompt, Value});
        if (FInputs.empty())
            return true;
        const std::optional<QString> answer = FInputs.front();
        FInputs.pop_front();
        if (!answer)
            return false;
        Value = *answer;
        return true;
    }

private:
    IDialogs *FPrevious = nullptr;
    std::deque<int> FConfirmations;
    std::deque<std::optional<QString>> FInputs;
    std::vector<TCall> FCalls;
};
