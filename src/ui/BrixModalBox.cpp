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
    // Enter presses the focused button, else the box's default button.
    button->setAutoDefault(true);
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
    SetDefaultButton(btnOk);
}

void TBrixModalBox::SetDefaultButton(QPushButton *Button)
{
    for (QPushButton *button : {btnOk, btnCancel})
        button->setDefault(button == Button);
}

QPushButton *TBrixModalBox::DefaultButton() const
{
    return btnCancel->isDefault() ? btnCancel : btnOk;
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
