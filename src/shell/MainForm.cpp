#include "shell/MainForm.h"

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("XQZ Configuration"));
    resize(1100, 720);
}

TMainForm::~TMainForm() = default;
