#include "ui/BrixModalBox.h"

#include "ui/Fonts.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

namespace {

QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Caption, const QRect &Bounds)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(QLatin1String(Name));
    button->setGeometry(Bounds);
    button->setFont(TahomaFont(13));
    // Neither button may take Enter: a dialog makes every push button auto-default otherwise.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TBrixModalBox::TBrixModalBox(QWidget *parent, const QRect &OkBounds, const QRect &CancelBounds)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(TahomaFont(11));

    btnOk = MakeButton(this, "btnOk", QStringLiteral("&OK"), OkBounds);
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("&Cancel"), CancelBounds);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

bool TBrixModalBox::RunModal()
{
    const QPointer<TBrixModalBox> self(this);
    exec();
    return !self.isNull();
}

void TBrixModalBox::showEvent(QShowEvent *event)
{
    btnOk->setText(QStringLiteral("OK"));
    FResult = mrNone;
    QDialog::showEvent(event);
}

void TBrixModalBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Closes and leaves the result as it is.
        reject();
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // Enter in the edit or on a button answers nothing: the user clicks (or presses the space
        // bar on) the button meant.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TBrixModalBox::btnOkClick()
{
    FResult = mrOk;
    accept();
}

void TBrixModalBox::btnCancelClick()
{
    FResult = mrCancel;
    reject();
}
