#include "ui/BrixColorDialog.h"

#include <QColorDialog>

#include <algorithm>
#include <vector>

bool TBrixColorDialog::Execute(QWidget *Parent)
{
    // Qt keeps both palettes for the whole process. The custom one is ours to fill and read back;
    // the main one is put back afterwards so that our cells do not show up in the next dialog.
    for (int i = 0; i < CustomColorCount; ++i) {
        const TColor color = i < CustomColors.size() ? CustomColors[i] : DefaultCustomColor;
        QColorDialog::setCustomColor(i, QColorFromTColor(color));
    }
    std::vector<QColor> savedMain;
    const int mainCount = std::min<int>(int(MainColors.size()), MainColorCount);
    for (int i = 0; i < mainCount; ++i) {
        savedMain.push_back(QColorDialog::standardColor(i));
        QColorDialog::setStandardColor(i, QColorFromTColor(MainColors[i]));
    }

    bool accepted = false;
    {
        QColorDialog dialog(QColorFromTColor(Color), Parent);
        // Our own dialog always, so it carries the theme's look and cursor; and no alpha: the
        // colour goes to the device as three bytes.
        dialog.setOption(QColorDialog::DontUseNativeDialog, true);
        dialog.setOption(QColorDialog::ShowAlphaChannel, false);
        if (OnPreview)
            QObject::connect(&dialog, &QColorDialog::currentColorChanged, &dialog,
                             [this](const QColor &Tried) { OnPreview(TColorFromQColor(Tried)); });
        accepted = dialog.exec() == QDialog::Accepted;
        if (accepted)
            Color = TColorFromQColor(dialog.selectedColor());
    }
    if (!accepted && OnPreview)
        OnPreview(Color);

    CustomColors.clear();
    for (int i = 0; i < CustomColorCount; ++i)
        CustomColors.push_back(TColorFromQColor(QColorDialog::customColor(i)));
    for (int i = 0; i < int(savedMain.size()); ++i)
        QColorDialog::setStandardColor(i, savedMain[static_cast<std::size_t>(i)]);
    return accepted;
}
