#pragma once
// The program's colour dialog: Qt's own colour dialog (never a native one) without an alpha
// channel, with our custom colours going in and coming back out, and a preview callback that sees
// every colour the user tries and gets the starting colour back when the dialog is cancelled.
//
// Colours are TColor (0x00BBGGRR), the form the settings and the devices keep them in.

#include "core/Log.h"
#include "ui/Colors.h"

#include <QList>

#include <functional>

class QWidget;

class TBrixColorDialog
{
public:
    // The slots of the custom colour palette.
    static constexpr int CustomColorCount = 16;
    // The cells of the main palette.
    static constexpr int MainColorCount = 48;
    // What an empty custom palette shows.
    static constexpr TColor DefaultCustomColor = 0x00FFFFFF;

    // The starting colour; after OK the chosen one.
    TColor Color = 0;
    // The custom palette, in and out: up to CustomColorCount entries go in (the missing ones show
    // DefaultCustomColor); after the dialog all CustomColorCount come back, as the user left them,
    // whichever way the dialog was closed.
    QList<TColor> CustomColors;
    // The main palette while this dialog runs, when given (up to MainColorCount entries); otherwise
    // the standard one.
    QList<TColor> MainColors;
    // Called with every colour the user tries, and with Color again when the dialog is not closed
    // with OK, so that a previewed colour never stays behind.
    std::function<void(TColor)> OnPreview;

    // Shows the dialog modally over Parent. True when it was closed with OK (Color then holds the
    // choice); false for every other way of closing (Color unchanged).
    bool Execute(QWidget *Parent = nullptr);
};
