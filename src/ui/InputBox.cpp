#include "ui/InputBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {
// The layout at its narrowest: the prompt at the left, the edit at EditLeft up to Margin from the
// right edge, the buttons below it.
constexpr int BoxWidth = 349;
constexpr int BoxHeight = 82;
constexpr int PromptLeft = 16;
constexpr int EditLeft = 130;
constexpr int EditTop = 17;
constexpr int EditHeight = 24;
constexpr int Margin = 9;
// Between the prompt and the edit, and the least the edit keeps for a name.
constexpr int Gap = 8;
constexpr int MinEditWidth = 150;
} // namespace

TInputBox::TInputBox(QWidget *parent) : TBrixModalBox(parent, QRect(174, 47, 75, 25), QRect(265, 47, 75, 25))
{
    setFixedSize(BoxWidth, BoxHeight);

    Query = new QLineEdit(this);
    Query->setObjectName(QStringLiteral("Query"));
    Query->setGeometry(EditLeft, EditTop, BoxWidth - Margin - EditLeft, EditHeight);

    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setTextFormat(Qt::PlainText);
    lblCaption->move(PromptLeft, 20);

    // Tab order: OK, Cancel, then the edit.
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, Query);
}

bool TInputBox::Execute(const QString &Title, const QString &sCaption, QString &Value)
{
    setWindowTitle(Title);
    lblCaption->setText(sCaption);
    lblCaption->adjustSize();
    FitPrompt();
    Query->setText(Value);
    // As in the information box, the first in the tab order has the focus: OK, then Cancel, the
    // edit last (Tab into it selects the suggested name).
    btnOk->setFocus(Qt::OtherFocusReason);
    if (!RunModal() || Result() != mrOk) // a box freed with its owner while it waited changes nothing
        return false;
    Value = Query->text();
    return true;
}

void TInputBox::FitPrompt()
{
    // A prompt longer than the room left of the edit pushes the edit to the right, and the box
    // grows when the edit would get too narrow; the buttons keep to the right edge.
    const QPoint centre = geometry().center();
    const int editLeft = std::max(EditLeft, lblCaption->x() + lblCaption->width() + Gap);
    const int width = std::max(BoxWidth, editLeft + MinEditWidth + Margin);
    setFixedSize(width, BoxHeight);
    Query->setGeometry(editLeft, EditTop, width - Margin - editLeft, EditHeight);
    const int shift = width - BoxWidth;
    btnOk->move(174 + shift, btnOk->y());
    btnCancel->move(265 + shift, btnCancel->y());
    if (shift > 0)
        move(centre - QPoint(width / 2, height() / 2));
}
