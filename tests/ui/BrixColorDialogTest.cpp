// The colour dialog wrapper: TColor conversions, and the modal dialog driven from inside its own
// event loop as a user would drive it.

#include "ui/BrixColorDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// Runs Action on the colour dialog once it is up (inside its modal loop); Action must close it.
void WhileShown(std::function<void(QColorDialog &)> Action)
{
    // A zero-delay single shot runs once an event loop turns, which is the dialog's own modal loop
    // inside Execute(), so the dialog is the active modal widget by then.
    QTimer::singleShot(0, [Action = std::move(Action)] {
        QColorDialog *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            // Any colour dialog still open is rejected, so Execute() returns and the test fails
            // instead of hanging.
            ADD_FAILURE() << "no modal colour dialog";
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QColorDialog *>(w))
                    d->reject();
            return;
        }
        // Action is run exactly once and must close the dialog itself; nothing here checks that it
        // did.
        Action(*dialog);
    });
}

// A TColor is laid out as 0x00BBGGRR, so 0x00563412 is red 0x12, green 0x34, blue 0x56; each case
// is checked in both directions.
TEST(ColorConversion, TColorIsBlueGreenRed)
{
    const struct
    {
        TColor Color;
        QColor Qt;
    } cases[] = {
        {0x000000FF, QColor(255, 0, 0)},        {0x0000FF00, QColor(0, 255, 0)},
        {0x00FF0000, QColor(0, 0, 255)},        {0x00563412, QColor(0x12, 0x34, 0x56)},
        {0x00000000, QColor(0, 0, 0)},          {0x00FFFFFF, QColor(255, 255, 255)},
        {0x00C0C0C0, QColor(0xC0, 0xC0, 0xC0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Color);
        EXPECT_EQ(QColorFromTColor(c.Color), c.Qt);
        EXPECT_EQ(TColorFromQColor(c.Qt), c.Color);
    }
    // A system colour's flag byte is not a component; alpha never reaches a TColor.
    EXPECT_EQ(QColorFromTColor(0xFF000018), QColor(0x18, 0, 0));
    // The converted colour is fully opaque (alpha 255) whatever the high byte was.
    EXPECT_EQ(QColorFromTColor(0xFF000018).alpha(), 255);
    // The alpha of 0x40 is dropped; only the three components are packed.
    EXPECT_EQ(TColorFromQColor(QColor(0x12, 0x34, 0x56, 0x40)), TColor(0x00563412));
    // An HSV colour is converted through its RGB values: hue 240 at full saturation and value is
    // pure blue, 0x00FF0000.
    EXPECT_EQ(TColorFromQColor(QColor::fromHsv(240, 255, 255)), TColor(0x00FF0000));
}

class ColorDialogTest : public ::testing::Test
{
protected:
    TBrixColorDialog FDialog;
    // Every colour passed to OnPreview, in order, so the tests can check both the tried and the
    // restored colour.
    std::vector<TColor> FPreviews;

    void SetUp() override
    {
        FDialog.OnPreview = [this](TColor Color) { FPreviews.push_back(Color); };
    }
};

TEST_F(ColorDialogTest, CancelPutsTheStartingColourBackIntoThePreview)
{
    // 0x00FF0000 is blue in TColor order, which is why the dialog must open on QColor(0, 0, 255).
    FDialog.Color = 0x00FF0000; // blue
    bool alphaShown = true, native = true;
    WhileShown([&](QColorDialog &dialog) {
        alphaShown = dialog.testOption(QColorDialog::ShowAlphaChannel);
        // The dialog must be Qt's own widget, not a native one, or setCurrentColor and reject
        // could not drive it from here.
        native = !dialog.testOption(QColorDialog::DontUseNativeDialog);
        EXPECT_EQ(dialog.currentColor(), QColor(0, 0, 255));
        dialog.setCurrentColor(QColor(255, 0, 0)); // the user tries red
        dialog.reject();
    });
    EXPECT_FALSE(FDialog.Execute());
    EXPECT_FALSE(alphaShown);
    EXPECT_FALSE(native);
    EXPECT_EQ(FDialog.Color, TColor(0x00FF0000));
    // Exactly two previews: red from the user's try and blue on cancel; the opening itself must
    // add none.
    ASSERT_EQ(FPreviews.size(), 2u);
    EXPECT_EQ(FPreviews[0], TColor(0x000000FF)) << "the tried colour is previewed";
    EXPECT_EQ(FPreviews[1], TColor(0x00FF0000)) << "and the starting colour restored";
}

TEST_F(ColorDialogTest, ClosingWithTheCloseBoxIsNoChoiceEither)
{
    FDialog.Color = 0x00112233;
    WhileShown([](QColorDialog &dialog) {
        dialog.setCurrentColor(QColor(1, 2, 3));
        // close() is what the title bar's close box does, and must count as a cancel.
        dialog.close();
    });
    EXPECT_FALSE(FDialog.Execute());
    EXPECT_EQ(FDialog.Color, TColor(0x00112233));
    ASSERT_FALSE(FPreviews.empty());
    // Whatever was tried, the last preview is the starting colour again.
    EXPECT_EQ(FPreviews.back(), TColor(0x00112233));
}

TEST_F(ColorDialogTest, OkStoresTheChosenColourWithoutAlpha)
{
    FDialog.Color = 0x00FFFFFF;
    WhileShown([](QColorDialog &dialog) {
        dialog.setCurrentColor(QColor(0x12, 0x34, 0x56, 0x40));
        dialog.accept();
    });
    EXPECT_TRUE(FDialog.Execute());
    // The alpha of 0x40 chosen in the dialog does not reach Color.
    EXPECT_EQ(FDialog.Color, TColor(0x00563412));
    ASSERT_FALSE(FPreviews.empty());
    EXPECT_EQ(FPreviews.back(), TColor(0x00563412)) << "no restore after OK";
}

TEST_F(ColorDialogTest, CustomColoursGoInAndComeBackOut)
{
    // Two custom colours given; the dialog must show them in slots 0 and 1.
    FDialog.CustomColors = {0x000000FF, 0x0000FF00};
    std::vector<QColor> seen;
    WhileShown([&](QColorDialog &dialog) {
        for (int i = 0; i < 3; ++i)
            seen.push_back(QColorDialog::customColor(i));
        // A slot outside the two given, to see that slots changed in the dialog are read back too.
        QColorDialog::setCustomColor(3, QColor(0, 0, 255)); // the user adds blue
        dialog.reject();
    });
    FDialog.Execute();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], QColor(255, 0, 0));
    EXPECT_EQ(seen[1], QColor(0, 255, 0));
    EXPECT_EQ(seen[2], QColor(255, 255, 255)) << "an empty slot shows the default";
    // On return the list holds every slot, CustomColorCount of them, not only the two that went
    // in: slot 2 untouched reads white, slot 3 the added blue.
    ASSERT_EQ(FDialog.CustomColors.size(), TBrixColorDialog::CustomColorCount);
    EXPECT_EQ(FDialog.CustomColors[0], TColor(0x000000FF));
    EXPECT_EQ(FDialog.CustomColors[2], TColor(0x00FFFFFF));
    EXPECT_EQ(FDialog.CustomColors[3], TColor(0x00FF0000));

    // A second dialog with no custom colours of its own does not inherit the first one's.
    TBrixColorDialog second;
    // White in slot 0 shows the custom colours were reset for this dialog, although the dialog's
    // custom colours are shared, static state.
    QColor slot0;
    WhileShown([&](QColorDialog &dialog) {
        slot0 = QColorDialog::customColor(0);
        dialog.reject();
    });
    second.Execute();
    EXPECT_EQ(slot0, QColor(255, 255, 255));
}

TEST_F(ColorDialogTest, MainColoursHoldOnlyWhileTheirDialogRuns)
{
    // Saved before Execute(), to check the standard colour is put back once the dialog is gone.
    const QColor before = QColorDialog::standardColor(0);
    FDialog.MainColors = {0x00123456};
    QColor during;
    WhileShown([&](QColorDialog &dialog) {
        during = QColorDialog::standardColor(0);
        dialog.reject();
    });
    FDialog.Execute();
    // 0x00123456 in TColor order is red 0x56, green 0x34, blue 0x12.
    EXPECT_EQ(during, QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(QColorDialog::standardColor(0), before);
}

} // namespace
