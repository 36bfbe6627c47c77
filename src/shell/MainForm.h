#pragma once

#include <QMainWindow>

// The program's main window. It owns the pages and the global objects of the program and is
// created once by main().
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;
};
