/*
 * Builds the update wizard at fixed pixel positions, draws its side picture and keeps its labels
 * and bars current while the updater downloads. The updater calls ShowFile for each file and
 * ShowProgress from the progress handler. It calls ShowFailure or ShowNote to put a text where the
 * time left stood, and Finish for the end state. OK in the end state hides the dialog and emits
 * Closed(false). Every other close runs through reject, which asks first unless CloseQuietly set
 * FQuiet, and a confirmed close emits Closed(true). Both paths end in deleteLater, so whoever
 * holds the dialog must hold it through a guarded pointer.
 */
#include "update/auAutoUpgraderWizardForm.h"

#include "core/Version.h"
#include "ui/Dialogs.h"
#include "update/UpgraderMessages.h"

#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The wizard's picture: a dusk-coloured panel with a download arrow over a tray.
QPixmap WizardPicture(const QSize &Size)
{
    // The gradient fill covers the whole pixmap, so none of the pixmap's uninitialised content
    // shows. The arrow's top sits at 28% of the height: for the 204-pixel picture that is about
    // 57, the tip about 131 and the tray about 149, all inside the picture.
    QPixmap picture(Size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, Size.height());
    sky.setColorAt(0, QColor(0x1C, 0x3D, 0x6E));
    sky.setColorAt(1, QColor(0x07, 0x12, 0x24));
    painter.fillRect(picture.rect(), sky);
    const qreal cx = Size.width() / 2.0;
    const qreal top = Size.height() * 0.28;
    QPainterPath arrow;
    arrow.moveTo(cx - 11, top);
    arrow.lineTo(cx + 11, top);
    arrow.lineTo(cx + 11, top + 44);
    arrow.lineTo(cx + 26, top + 44);
    arrow.lineTo(cx, top + 74);
    arrow.lineTo(cx - 26, top + 44);
    arrow.lineTo(cx - 11, top + 44);
    arrow.closeSubpath();
    painter.fillPath(arrow, QColor(0xF2, 0xA5, 0x1A));
    painter.setPen(QPen(QColor(0xDD, 0xE6, 0xF0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal tray = top + 92;
    painter.drawPolyline(
        QPolygonF{{cx - 34, tray - 12}, {cx - 34, tray}, {cx + 34, tray}, {cx + 34, tray - 12}});
    return picture;
}

// The label belongs to Parent and has no text yet. Its size comes later from adjustSize, once its
// text is set.
QLabel *Label(QWidget *Parent, int Left, int Top)
{
    auto *label = new QLabel(Parent);
    label->move(Left, Top);
    return label;
}

} // namespace

TauAutoUpgraderWizardForm::TauAutoUpgraderWizardForm(const TauAutoUpgraderWizard &Options, QWidget *Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("auAutoUpgraderWizardForm"));
    // With CustomizeWindowHint only the listed hints apply: a title, the system menu and a close
    // box, with no minimise or maximise buttons.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (Options.StayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    // Shown above the other windows without taking the focus from the one in use.
    setAttribute(Qt::WA_ShowWithoutActivating, Options.StayOnTop);
    // The fixed size and the absolute geometries below make up the whole layout; no layout manager
    // moves anything.
    setFixedSize(461, 257);

    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(10, 10, 104, 206);
    auto *image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(1, 1, 102, 204);
    // The picture is drawn at the label's own 102×204 size, one pixel inside the sunken 104×206
    // frame.
    image->setPixmap(WizardPicture(QSize(102, 204)));

    WizardTitle = Label(this, 136, 2);
    WizardTitle->setObjectName(QStringLiteral("WizardTitle"));
    QFont titleFont = WizardTitle->font();
    titleFont.setBold(true);
    titleFont.setItalic(true);
    titleFont.setPixelSize(14);
    WizardTitle->setFont(titleFont);

    // Its text stays empty until Finish, so until then it shows nothing under the group boxes.
    AfterNote = Label(this, 138, 43);
    AfterNote->setObjectName(QStringLiteral("AfterNote"));
    AfterNote->setWordWrap(true);
    AfterNote->setFixedWidth(319);

    LCurrentFile = new QGroupBox(this);
    LCurrentFile->setObjectName(QStringLiteral("LCurrentFile"));
    LCurrentFile->setGeometry(130, 14, 321, 118);
    LDownloadingFileFrom = Label(LCurrentFile, 8, 18);
    FileURL = new QLineEdit(LCurrentFile);
    FileURL->setObjectName(QStringLiteral("FileURL"));
    // A read-only, frameless, transparent line edit shows the address like a label but keeps a
    // long address within its fixed 300-pixel width.
    FileURL->setGeometry(13, 32, 300, FileURL->sizeHint().height());
    FileURL->setFrame(false);
    FileURL->setReadOnly(true);
    FileURL->setFocusPolicy(Qt::NoFocus);
    FileURL->setStyleSheet(QStringLiteral("background: transparent"));
    LFileSize = Label(LCurrentFile, 8, 55);
    LTransferRate = Label(LCurrentFile, 8, 75);
    LTransferRate->setObjectName(QStringLiteral("LTransferRate"));
    ProgressCurrentFile = new QProgressBar(LCurrentFile);
    ProgressCurrentFile->setObjectName(QStringLiteral("ProgressCurrentFile"));
    ProgressCurrentFile->setGeometry(8, 85, 302, 17);
    ProgressCurrentFile->setRange(0, 100);
    ProgressCurrentFile->setValue(0);
    LEstimatedTime = Label(LCurrentFile, 8, 95);
    LEstimatedTime->setObjectName(QStringLiteral("LEstimatedTime"));

    LAllFiles = new QGroupBox(this);
    LAllFiles->setObjectName(QStringLiteral("LAllFiles"));
    LAllFiles->setGeometry(130, 142, 321, 74);
    AllDownloading = Label(LAllFiles, 8, 20);
    AllDownloading->setObjectName(QStringLiteral("AllDownloading"));
    ProgressAllFiles = new QProgressBar(LAllFiles);
    ProgressAllFiles->setObjectName(QStringLiteral("ProgressAllFiles"));
    ProgressAllFiles->setGeometry(8, 43, 301, 17);
    ProgressAllFiles->setRange(0, 100);
    ProgressAllFiles->setValue(0);

    auto *bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    bevel->setGeometry(11, 221, 446, 5);

    FinishBtn = new QPushButton(this);
    FinishBtn->setObjectName(QStringLiteral("FinishBtn"));
    FinishBtn->setGeometry(308, 229, 66, 23);
    FinishBtn->setEnabled(false);
    FinishBtn->setAutoDefault(false);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(380, 229, 66, 23);
    CancelBtn->setAutoDefault(false);
    connect(FinishBtn, &QPushButton::clicked, this, &TauAutoUpgraderWizardForm::FinishBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TauAutoUpgraderWizardForm::CancelBtnClick);

    // Without the address the controls move up into its place. LFileSize takes y 18, the rate 23,
    // the time left 43 and the bar 63. The box moves 10 pixels down and loses 20 of height, from
    // 118 to 98.
    if (Options.HideFileLocation) {
        FileURL->hide();
        LDownloadingFileFrom->hide();
        LFileSize->move(LFileSize->x(), LDownloadingFileFrom->y());
        LTransferRate->move(LTransferRate->x(), LFileSize->y() + 5);
        LEstimatedTime->move(LEstimatedTime->x(), LTransferRate->y() + 20);
        ProgressCurrentFile->move(ProgressCurrentFile->x(), LEstimatedTime->y() + 20);
        LCurrentFile->setGeometry(LCurrentFile->x(), LCurrentFile->y() + 10, LCurrentFile->width(),
                                  LCurrentFile->height() - 20);
    }

    // The texts are set after the geometry, and the labels are then sized to them. LFileSize and
    // AfterNote are not resized here.
    LEstimatedTime->setText(UpgraderMessage(UpgraderMsg::Preparing));
    setWindowTitle(QStringLiteral("Update Wizard"));
    WizardTitle->setText(UpgraderMessage(UpgraderMsg::DownloadingFiles));
    LCurrentFile->setTitle(QLatin1Char(' ') + UpgraderMessage(UpgraderMsg::CurrentFile) + QLatin1Char(' '));
    LAllFiles->setTitle(QLatin1Char(' ') + UpgraderMessage(UpgraderMsg::AllFiles) + QLatin1Char(' '));
    LDownloadingFileFrom->setText(UpgraderMessage(UpgraderMsg::DownloadingFileFrom));
    FinishBtn->setText(UpgraderMessage(UpgraderMsg::Next));
    CancelBtn->setText(UpgraderMessage(UpgraderMsg::Cancel));
    for (QLabel *label : {WizardTitle, LDownloadingFileFrom, LTransferRate, LEstimatedTime, AllDownloading})
        label->adjustSize();

    // Without a primary screen the dialog keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Each file is worth 100/Count percent. The finished files count rounded, and the current file's
// share uses integer division. With Count 3, Index 1 and PercentsDone 50 the result is 33 + 16 =
// 49; with Index 2 and 100 it is 67 + 33 = 100. A Count of zero or less gives 0.
std::uint8_t TauAutoUpgraderWizardForm::TotalPercent(std::uint8_t PercentsDone, int Index, int Count)
{
    if (Count <= 0)
        return 0;
    const double files = std::nearbyint(Index * 100.0 / Count);
    return static_cast<std::uint8_t>(PercentsDone / Count + static_cast<int>(files));
}

void TauAutoUpgraderWizardForm::ShowFile(const QString &Address, int Number, int Count)
{
    FileURL->setText(Address);
    // The message is a printf format that takes Number and Count as two ints.
    AllDownloading->setText(
        QString::asprintf(qPrintable(UpgraderMessage(UpgraderMsg::DownloadingNofM)), Number, Count));
    AllDownloading->adjustSize();
}

void TauAutoUpgraderWizardForm::ShowProgress(std::uint8_t PercentsDone, qint64 EstimatedTimeLeft,
                                             float TransferRate, int Index, int Count)
{
    ProgressCurrentFile->setValue(PercentsDone);
    ProgressAllFiles->setValue(TotalPercent(PercentsDone, Index, Count));
    LTransferRate->setText(QString::asprintf(qPrintable(UpgraderMessage(UpgraderMsg::TransferRate)),
                                             static_cast<double>(TransferRate)));
    LTransferRate->adjustSize();
    // A negative time left is shown as zero. The seconds are split into hours, minutes and
    // seconds: 3725 gives 1, 2 and 5.
    const int left = static_cast<int>(std::max<qint64>(0, EstimatedTimeLeft));
    LEstimatedTime->setText(QString::asprintf(qPrintable(UpgraderMessage(UpgraderMsg::EstimatedTimeLeft)),
                                              left / 3600, (left / 60) % 60, left % 60));
    LEstimatedTime->adjustSize();
}

void TauAutoUpgraderWizardForm::ShowFailure(const QString &Text)
{
    // The file's progress and rate mean nothing any more: the reason takes their place, over as
    // many lines as it needs.
    ProgressCurrentFile->hide();
    LTransferRate->hide();
    // The text moves up to where the hidden rate stood, which gives the reason more room in the
    // box.
    LEstimatedTime->move(LEstimatedTime->x(), LTransferRate->y());
    ShowNote(Text);
}

void TauAutoUpgraderWizardForm::ShowNote(const QString &Text)
{
    LEstimatedTime->setText(Text);
    LEstimatedTime->setWordWrap(true);
    // The label fills the box less its left margin on both sides: 321 − 2·8 = 305 pixels when it
    // sits at x 8.
    LEstimatedTime->setFixedWidth(LCurrentFile->width() - 2 * LEstimatedTime->x());
    LEstimatedTime->adjustSize();
    // Never past the frame of its box.
    LEstimatedTime->resize(
        LEstimatedTime->width(),
        std::min(LEstimatedTime->height(), LCurrentFile->height() - LEstimatedTime->y() - 4));
}

void TauAutoUpgraderWizardForm::Finish()
{
    // Finished lets the updater tell the end state from the downloads.
    FFinished = true;
    WizardTitle->setText(UpgraderMessage(UpgraderMsg::UpgradeCompleted));
    WizardTitle->adjustSize();
    AfterNote->setText(QString::asprintf(qPrintable(UpgraderMessage(UpgraderMsg::UpdateDone)),
                                         qPrintable(ApplicationTitle())));
    AfterNote->adjustSize();
    LCurrentFile->hide();
    LAllFiles->hide();
    // Only OK is left. It becomes the default and takes the focus, so Enter confirms it.
    CancelBtn->setEnabled(false);
    FinishBtn->setText(UpgraderMessage(UpgraderMsg::Ok));
    FinishBtn->setEnabled(true);
    FinishBtn->setDefault(true);
    FinishBtn->setFocus();
}

void TauAutoUpgraderWizardForm::FinishBtnClick()
{
    // FinishBtn is disabled until Finish, so this runs only in the end state. The dialog is hidden
    // before Closed is emitted, and it is deleted only after the handler has returned.
    FQuiet = false;
    hide();
    emit Closed(false);
    deleteLater();
}

void TauAutoUpgraderWizardForm::CancelBtnClick()
{
    // As the close box: through the window's own close, which asks.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TauAutoUpgraderWizardForm::reject()
{
    // A quiet close skips the question; any answer but OK leaves the wizard open.
    if (!FQuiet) {
        // The question would open under a window held above all others: the wizard steps down
        // while it is asked.
        const bool onTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        SetStayOnTop(false);
        const int answer = ShowConfirmation(UpgraderMessage(UpgraderMsg::AbortQuestion), 0, 0, true);
        if (answer != IDialogs::mrOk) {
            SetStayOnTop(onTop);
            return; // the download goes on
        }
    }
    // Whether the close is quiet is read before QDialog::reject runs; a quiet close emits no
    // Closed.
    const bool quiet = FQuiet;
    QDialog::reject();
    if (!quiet)
        emit Closed(true);
    deleteLater();
}

void TauAutoUpgraderWizardForm::SetStayOnTop(bool Value)
{
    // An unchanged flag returns at once, which also spares the window the hide and show that a
    // flag change costs.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == Value)
        return;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, Value);
    // Changing the flags hides the window.
    if (shown)
        show();
}

void TauAutoUpgraderWizardForm::CloseQuietly()
{
    // FQuiet makes reject skip both the question and the Closed signal.
    FQuiet = true;
    reject();
}
