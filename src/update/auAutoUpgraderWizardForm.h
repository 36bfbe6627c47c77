#pragma once
// The update wizard: while an upgrade downloads its files it shows the progress of the current
// file and of all files, the transfer rate and the time left; at the end it says the update is
// complete and waits for OK, after which the program hands over to the external updater. Closing
// it any other way (Cancel, the close box, Esc, Alt+F4) asks first, and a confirmed close aborts
// the upgrade.

#include <QDialog>
#include <QString>

#include <cstdint>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// How the wizard is shown (the updater's Wizard options).
struct TauAutoUpgraderWizard
{
    bool Enabled = true;
    // The address of the current file is not shown.
    bool HideFileLocation = true;
    bool StayOnTop = true;
};

class TauAutoUpgraderWizardForm : public QDialog
{
    Q_OBJECT
public:
    explicit TauAutoUpgraderWizardForm(const TauAutoUpgraderWizard &Options, QWidget *Parent = nullptr);

    // The file Number (from 1) of Count is being fetched from Address.
    void ShowFile(const QString &Address, int Number, int Count);
    // The progress handler: the current file's percentage, its time left in seconds and the rate
    // in KB/s; Index is the current file's position from 0 among Count files.
    void ShowProgress(std::uint8_t PercentsDone, qint64 EstimatedTimeLeft, float TransferRate, int Index,
                      int Count);
    // The current file cannot be fetched, written or installed: says so where the time left stood.
    void ShowFailure(const QString &Text);
    // What happens between the downloads and the end state, in the same place.
    void ShowNote(const QString &Text);
    // The end state: the note that the update is complete, only OK left.
    void Finish();
    bool Finished() const { return FFinished; }
    // Closes without asking and without emitting Closed (the updater aborts on its own).
    void CloseQuietly();

    // The all-files percentage: the current file's share plus the files before it.
    static std::uint8_t TotalPercent(std::uint8_t PercentsDone, int Index, int Count);

    // Controls, for the tests and the look.
    QLabel *WizardTitle = nullptr;
    QLabel *AfterNote = nullptr;
    QGroupBox *LCurrentFile = nullptr;
    QLabel *LDownloadingFileFrom = nullptr;
    QLineEdit *FileURL = nullptr;
    QLabel *LFileSize = nullptr;
    QLabel *LTransferRate = nullptr;
    QProgressBar *ProgressCurrentFile = nullptr;
    QLabel *LEstimatedTime = nullptr;
    QGroupBox *LAllFiles = nullptr;
    QLabel *AllDownloading = nullptr;
    QProgressBar *ProgressAllFiles = nullptr;
    QPushButton *FinishBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    void FinishBtnClick();
    void CancelBtnClick();

signals:
    // The wizard has closed: with OK in the end state (Aborted false), or after the user confirmed
    // the close question (Aborted true).
    void Closed(bool Aborted);

public slots:
    // Every way of closing but OK comes here (Esc, the close box through closeEvent, Cancel).
    void reject() override;

private:
    void SetStayOnTop(bool Value);

    bool FFinished = false;
    bool FQuiet = false;
};
