#include "ui/InputBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TInputBox::TInputBox(QWidget *parent) : TBrixModalBox(parent, QRect(174, 47, 75, 25), QRect(265, 47, 75, 25))
{
    setFixedSize(349, 82);

    Query = new QLineEdit(this);
    Query->setObjectName(QStringLiteral("Query"));
    Query->setGeometry(130, 17, 210, 24);

    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setTextFormat(Qt::PlainText);
    lblCaption->move(16, 20);

    // Tab order: OK, Cancel, then the edit.
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, Query);
}

bool TInputBox::Execute(const QString &Title, const QString &sCaption, QString &Value)
{
    setWindowTitle(Title);
    lblCaption->setText(sCaption);
    lblCaption->adjustSize();
    Query->setText(Value);
    if (!RunModal() || Result() != mrOk) // a box freed with its owner while it waited changes nothing
        return false;
    Value = Query->text();
    return true;
}
