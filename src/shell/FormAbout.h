#pragma once
// The about box (Help > About): the program's name, its version with the build identifier, the
// build date and the maker's notice line. Created once, shown modally, filled on every show.

#include <QDialog>

class QLabel;
class QPushButton;

class TFormAbout final : public QDialog
{
    Q_OBJECT
public:
    static const QString NoticeLine;

    explicit TFormAbout(QWidget *Parent = nullptr);

    QLabel *ProductName() const { return FProductName; }
    QLabel *Version() const { return FVersion; }
    QLabel *BuildDate() const { return FBuildDate; }
    QLabel *Notice() const { return FNotice; }
    QPushButton *OkButton() const { return FOk; }

    // Fills the labels (on every show).
    void FormShow();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    QLabel *FIcon;
    QLabel *FProductName;
    QLabel *FVersion;
    QLabel *FBuildDate;
    QLabel *FNotice;
    QPushButton *FOk;
};
