#include "shell/ProgramStart.h"

#include "shell/SingleInstance.h"

std::unique_ptr<TMainForm> StartMainWindow(TMainFormOptions Options, TSingleInstance *Instance)
{
    auto mainForm = std::make_unique<TMainForm>(std::move(Options));
    if (Instance != nullptr) {
        TMainForm *form = mainForm.get();
        QObject::connect(Instance, &TSingleInstance::ActivationRequested, form, [form] {
            if (form->isMinimized())
                form->showNormal();
            form->show();
            form->raise();
            form->activateWindow();
        });
    }
    mainForm->show();
    // Without a window manager (a bare X server) nothing would give the new window the focus,
    // and its first activation starts the device monitor.
    mainForm->activateWindow();
    return mainForm;
}
