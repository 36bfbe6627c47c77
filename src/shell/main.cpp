#include "shell/MainForm.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication::setOrganizationName(QStringLiteral("XQZ"));
    QApplication::setApplicationName(QStringLiteral("xqz-config"));
    QApplication app(argc, argv);

    TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
