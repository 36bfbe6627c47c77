/*
 * Builds the about dialog: a framed panel with the program's icon beside the product name and a
 * version and build-date form, the notice text below it, and an OK button that accepts the dialog.
 * The constructor only lays the labels out empty. FormShow fills them, and showEvent calls it on
 * every show the program asks for, then centres the dialog on its screen and gives OK the focus.
 */
#include "shell/FormAbout.h"

#include "core/Version.h"
#include "wheelbase/WheelPicture.h"

#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int IconSize = 64;

// Checks for the resource first, so a build without the compiled-in resources still gets a 64 by
// 64 picture rather than a null pixmap.
QPixmap ProgramIcon()
{
    static const QString resource = QStringLiteral(":/images/xqz-config.svg");
    if (QFile::exists(resource))
        return QIcon(resource).pixmap(IconSize, IconSize);
    // Without the program's resources (the library alone): its wheel stands in.
    return QPixmap::fromImage(TWheelPicture::DrawWheel(true, IconSize));
}

} // namespace

const QString TFormAbout::NoticeLine =
    QStringLiteral("Copyright \u00A9 XQZ. Free software under the GNU GPL, "
                   "version 3 or later.");

TFormAbout::TFormAbout(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FIcon(new QLabel(this)), FProductName(new QLabel(QStringLiteral("XQZ Configuration"), this)),
      FVersion(new QLabel(this)), FBuildDate(new QLabel(this)), FNotice(new QLabel(this)),
      FOk(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(320, 250);

    FIcon->setPixmap(ProgramIcon());
    FIcon->setFixedSize(IconSize, IconSize);
    // Scaled contents stretch whatever pixmap came back to the fixed 64 by 64 box.
    FIcon->setScaledContents(true);
    FProductName->setObjectName(QStringLiteral("ProductName"));
    QFont title = FProductName->font();
    // 1.4 times the label's default size, bold: for example, a 9 pt font becomes 12.6 pt.
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setBold(true);
    FProductName->setFont(title);
    FVersion->setObjectName(QStringLiteral("Version"));
    FBuildDate->setObjectName(QStringLiteral("BuildDate"));
    FNotice->setObjectName(QStringLiteral("Notice"));
    FNotice->setWordWrap(true);
    // Selectable, so the user can copy the version and build text.
    for (QLabel *label : {FVersion, FBuildDate, FNotice})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FOk->setObjectName(QStringLiteral("OK"));
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto *facts = new QFormLayout;
    facts->addRow(QStringLiteral("Version:"), FVersion);
    facts->addRow(QStringLiteral("Built:"), FBuildDate);
    auto *texts = new QVBoxLayout;
    texts->addWidget(FProductName);
    texts->addLayout(facts);
    texts->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addWidget(FIcon, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addLayout(texts, 1);
    auto *inner = new QVBoxLayout(panel);
    inner->addLayout(top);
    inner->addWidget(FNotice);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
}

void TFormAbout::FormShow()
{
    // The file version and the build identifier are joined by '@'. They are read again on each
    // show rather than once in the constructor.
    FVersion->setText(GetOwnFileVersion() + QLatin1Char('@') + BuildId());
    FBuildDate->setText(GetExeBuildDateText());
    FNotice->setText(NoticeLine);
}

void TFormAbout::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // Spontaneous shows come from the window system, for example a restore after minimising. They
    // neither refill the labels nor move the dialog.
    if (Event->spontaneous())
        return;
    FormShow();
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FOk->setFocus();
}
