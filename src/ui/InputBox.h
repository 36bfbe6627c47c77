#pragma once
// The one-line text input box. Keeps its own result; Enter does not close it.

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class TInputBox : public QDialog
{
public:
    static constexpr int mrNone = -1;
    static constexpr int mrOk = 100;
    static constexpr int mrCancel = 101;

    explicit TInputBox(QWidget *parent = nullptr);

    // Shows the box titled Title with the prompt sCaption and Value in the edit. True when it was
    // closed with OK: Value then holds the edit's text. Otherwise Value is left as it was.
    bool Execute(const QString &Title, const QString &sCaption, QString &Value);

    int Result() const { return FResult; }

    void btnOkClick();
    void btnCancelClick();

    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *lblCaption = nullptr;
    QLineEdit *Query = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int FResult = mrNone;
};
