#pragma once
// Which widget owns the controls inside it, as the click log names them: a window, or a frame
// marked here (the pages' frames mark themselves where they are made, whatever folder they live in).

class QWidget;

// Marks Frame as the owner of the controls inside it.
void SetOwnsControls(QWidget *Frame);
// A window, or a widget marked with SetOwnsControls.
bool OwnsControls(const QWidget *Widget);
