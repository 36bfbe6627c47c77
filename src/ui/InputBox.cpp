#include "ui/InputBox.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

namespace {

QFont Tahoma(int PixelSize)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(PixelSize);
    return f;
}

QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Caption, const QRect &Bounds)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(QLatin1String(Name));
    button->setGeometry(Bounds);
    button->setFont(Tahoma(13));
    // Neither button may take Enter: a dialog makes every push button auto-default otherwise.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TInputBox::TInputBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(349, 82);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(Tahoma(11));

    // Tab order: OK, Cancel, then the edit.
    btnOk = MakeButton(this, "btnOk", QStringLiteral("&OK"), QRect(174, 47, 75, 25));
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("&Cancel"), QRect(265, 47, 75, 25));
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    Query = new QLineEdit(this);
    Query->setObjectName(QStringLiteral("Query"));
    Query->setGeometry(130, 17, 210, 24);

    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setTextFormat(Qt::PlainText);
    lblCaption->move(16, 20);

    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, Query);
}

bool TInputBox::Execute(const QString &Title, const QString &sCaption, QString &Value)
{
    setWindowTitle(Title);
    lblCaption->setText(sCaption);
    lblCaption->adjustSize();
    Query->setText(Value);
    const QPointer<TInputBox> self(this);
    exec();
    if (!self || FResult != mrOk) // a box freed with its owner while it waited changes nothing
        return false;
    Value = Query->text();
    return true;
}

void TInputBox::showEvent(QShowEvent *event)
{
    btnOk->setText(QStringLiteral("OK"));
    FResult = mrNone;
    QDialog::showEvent(event);
}

void TInputBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // Enter in the edit or on a button does not close the box.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TInputBox::btnOkClick()
{
    FResult = mrOk;
    accept();
}

void TInputBox::btnCancelClick()
{
    FResult = mrCancel;
    reject();
}
