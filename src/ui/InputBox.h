#pragma once
// The one-line text input box. Keeps its own result; Enter does not close it. It opens with the
// focus on OK, and makes room for a long prompt beside the edit.

#include "ui/BrixModalBox.h"

#include <QString>

class QLabel;
class QLineEdit;

class TInputBox : public TBrixModalBox
{
public:
    explicit TInputBox(QWidget *parent = nullptr);

    // Shows the box titled Title with the prompt sCaption and Value in the edit. True when it was
    // closed with OK: Value then holds the edit's text. Otherwise Value is left as it was.
    bool Execute(const QString &Title, const QString &sCaption, QString &Value);

    QLabel *lblCaption = nullptr;
    QLineEdit *Query = nullptr;

private:
    void FitPrompt();
};
