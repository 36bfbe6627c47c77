// The information, confirmation and input boxes, driven as a user would while they wait modally.
#include "ui/Dialogs.h"
#include "support/FakeDialogs.h"
#include "support/QtPrinters.h"
#include "ui/InputBox.h"
#include "ui/dlgInformation.h"

#include "BuildInfo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <ostream>
#include <vector>

namespace {

// Runs Act on the modal box of type TBox as soon as it shows. Act is expected to close it; a box
// left open is a failure and is closed so that the test cannot hang.
template <class TBox> void WhenShown(std::function<void(TBox *)> Act)
{
    // With qApp as context, the zero-delay shot runs from the next turn of the event loop, which
    // is the box's modal loop once it is executing.
    QTimer::singleShot(0, qApp, [Act] {
        auto *box = dynamic_cast<TBox *>(QApplication::activeModalWidget());
        // No box or a box of another kind: the failure is recorded and any modal dialog is ended
        // with -5 so the caller's wait returns.
        if (!box) {
            ADD_FAILURE() << "no modal box of the expected kind is showing";
            if (auto *other = dynamic_cast<QDialog *>(QApplication::activeModalWidget()))
                other->done(-5);
            return;
        }
        Act(box);
        // Act should have closed the box; if it is still showing, that is recorded and the box is
        // ended with -5.
        if (box->isVisible()) {
            ADD_FAILURE() << "the box is still open";
            box->done(-5);
        }
    });
}

// Where a key typed by the user lands: the box's focused control, else the box.
QWidget *KeyTarget(QWidget *Box)
{
    // focusWidget() is the child that would get focus, and may be null, in which case the key goes
    // to the box itself.
    QWidget *focus = Box->focusWidget();
    return focus ? focus : Box;
}

// The four ways a user can end a box; each case table below names the result each one must give.
enum class TClose
{
    Ok,
    Cancel,
    Escape,
    WindowClose
};

void CloseBox(QDialog *Box, QPushButton *Ok, QPushButton *Cancel, TClose How)
{
    switch (How) {
    case TClose::Ok:
        // A real mouse click, so the button's clicked signal runs just as for a user.
        QTest::mouseClick(Ok, Qt::LeftButton);
        break;
    case TClose::Cancel:
        QTest::mouseClick(Cancel, Qt::LeftButton);
        break;
    case TClose::Escape:
        // Escape is typed on the focused control, so it reaches the dialog as a user's key would,
        // through the control first.
        QTest::keyClick(KeyTarget(Box), Qt::Key_Escape);
        break;
    case TClose::WindowClose:
        // close() is what the title bar's close box triggers.
        Box->close();
        break;
    }
}

struct TConfirmCase
{
    const char *Name;
    TClose How;
    // The value ShowConfirmation must return for this way of closing.
    int Expected;
};

// Lets gtest print a case by its name instead of as raw bytes in failure messages.
void PrintTo(const TConfirmCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ShowConfirmationResult : public ::testing::TestWithParam<TConfirmCase>
{
};

TEST_P(ShowConfirmationResult, ReportsHowTheBoxWasClosed)
{
    const TConfirmCase &c = GetParam();
    // c comes from GetParam() and lives for the whole test, so capturing it by reference is enough
    // for the deferred call.
    WhenShown<TdlgInformation>([&c](TdlgInformation *box) {
        // A confirmation box shows both OK and Cancel, unlike an information box.
        EXPECT_TRUE(box->Confirm());
        EXPECT_TRUE(box->btnCancel->isVisible());
        EXPECT_EQ(box->LabelInformation->text(), QStringLiteral("Calibrate the wheel now?"));
        CloseBox(box, box->btnOk, box->btnCancel, c.How);
    });
    // Results: OK 100, Cancel 101, Escape or the close box -1, as listed below.
    EXPECT_EQ(ShowConfirmation(QStringLiteral("Calibrate the wheel now?"), 0, 0, false), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ShowConfirmationResult,
                         ::testing::Values(TConfirmCase{"Ok", TClose::Ok, 100},
                                           TConfirmCase{"Cancel", TClose::Cancel, 101},
                                           TConfirmCase{"Escape", TClose::Escape, -1},
                                           TConfirmCase{"WindowClose", TClose::WindowClose, -1}),
                         [](const auto &param) { return std::string(param.param.Name); });

TEST(Dialogs, ShowInformationShowsTextVersionAndOnlyOk)
{
    WhenShown<TdlgInformation>([](TdlgInformation *box) {
        EXPECT_FALSE(box->Confirm());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("XQZ Configuration"));
        EXPECT_EQ(box->LabelInformation->text(), QStringLiteral("Move the lever to 1st gear"));
        // The version label shows "v" followed by the build's file version from BuildInfo.h.
        EXPECT_EQ(box->LabelVersion->text(), QStringLiteral("v" XQZ_FILE_VERSION));
        EXPECT_EQ(box->btnOk->text(), QStringLiteral("OK"));
        EXPECT_TRUE(box->btnOk->isVisible());
        EXPECT_FALSE(box->btnCancel->isVisible());
        // The icon is compared as an image, pixel for pixel.
        EXPECT_EQ(box->SignImg->pixmap().toImage(), box->Icons.at(TdlgInformation::iiInformation).toImage());
        QTest::mouseClick(box->btnOk, Qt::LeftButton);
    });
    ShowInformation(QStringLiteral("Move the lever to 1st gear"), 0, 0, false);
}

// A message that wraps to more lines than its label holds in this platform's font keeps all of
// them: the version and the buttons move below it, and a short message keeps the sizes as set.
TEST(Dialogs, ALongMessageKeepsItsLastLinesAndTheButtonsStayBelowIt)
{
    // CRLF line ends and long steps, so the text wraps to more lines than the label was sized for.
    const QString steps = QStringLiteral(
        "Please follow the below instruction to calibrate your shifter.\r\n"
        "Step 1: Click on Calibrate button (it will turn into Finish)\r\n"
        "Step 2: Switch your shifter to the top-most, left-most, bottom-most, right-most positions (do it "
        "several times to ensure min and max positions can be found)\r\n"
        "Step 3: Click Finish when you're done\r\nStep 4: Adjust the gridlines to correct all gear "
        "positions.\r\nStep 5: Click Save to persist calibrated information to ROM\r\n"
        "Step 6: and one line more than the box was made for, so that it must grow here too");
    for (const bool longText : {true, false}) {
        SCOPED_TRACE(longText ? "long" : "short");
        WhenShown<TdlgInformation>([longText](TdlgInformation *box) {
            const QLabel *label = box->LabelInformation;
            // The label is at least as tall as its wrapped text needs at its width, so no last
            // line is cut off.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            // Both the version label and OK must start at or below the label's last row.
            EXPECT_GE(box->LabelVersion->y(), label->geometry().bottom());
            EXPECT_GE(box->btnOk->y(), label->geometry().bottom());
            // OK must still fit inside the grown box.
            EXPECT_LE(box->btnOk->geometry().bottom(), box->height());
            if (!longText) {
                // A short message keeps the size the offsets give: 354 + 75 wide and 150 + 80
                // high, the base size of the plain information box.
                EXPECT_EQ(box->size(), QSize(429, 230));
            }
            QTest::mouseClick(box->btnOk, Qt::LeftButton);
        });
        // HOffset 80 and WOffset 75 with left alignment; only the short text may keep the size
        // they give.
        ShowInformation(longText ? steps : QStringLiteral("Device has been reset."), 80, 75, true);
    }
}

// A box opened while another waits must not change what the first one returns.
TEST(Dialogs, NestedBoxesKeepTheirOwnResults)
{
    int inner = 0;
    // The outer box's handler opens a second box and waits in that box's own modal loop before it
    // answers.
    WhenShown<TdlgInformation>([&inner](TdlgInformation *outer) {
        // Queued now, so it fires inside the inner box's loop and clicks OK there.
        WhenShown<TdlgInformation>(
            [](TdlgInformation *box) { QTest::mouseClick(box->btnOk, Qt::LeftButton); });
        inner = ShowConfirmation(QStringLiteral("Inner"), 0, 0, false);
        // Once the inner box has closed, the outer one is modal again and still waiting.
        ASSERT_EQ(QApplication::activeModalWidget(), outer);
        QTest::keyClick(KeyTarget(outer), Qt::Key_Escape);
    });
    const int outerResult = ShowConfirmation(QStringLiteral("Outer"), 0, 0, false);
    // The inner OK gives 100 and the outer Escape -1: neither result leaks into the other.
    EXPECT_EQ(inner, 100);
    EXPECT_EQ(outerResult, -1);
}

// Neither box has a default button: Enter (Return or the keypad's Enter), typed wherever the focus
// is, closes nothing, also after the user moved the focus with Tab; only a click answers. Both show
// a title bar without buttons.
TEST(Dialogs, EnterClosesNeitherTheInformationNorTheConfirmationBox)
{
    struct TCase
    {
        const char *Name;
        bool Confirm;
        // Typed on the focused control, in order, before the Enter checks.
        std::vector<Qt::Key> Keys; // typed on the focused control, in order
        bool ClickOk;              // how the test closes the box afterwards
        int Expected;
    };
    // The keypad Enter case ends with Cancel and expects 101, so the result comes from the click
    // alone, not from any earlier key.
    const TCase cases[] = {
        {"confirmation, Return", true, {Qt::Key_Return}, true, 100},
        {"confirmation, keypad Enter", true, {Qt::Key_Enter}, false, 101},
        {"confirmation, Tab to Cancel, Return", true, {Qt::Key_Tab, Qt::Key_Return}, true, 100},
        {"information, Return", false, {Qt::Key_Return}, true, 100},
        {"information, keypad Enter", false, {Qt::Key_Enter}, true, 100},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Built directly, so options and size are set before Execute() shows it.
        TdlgInformation box;
        box.SetOpts(c.Confirm);
        // No offsets: the plain layout.
        box.SetSize(0, 0, false);
        WhenShown<TdlgInformation>([&c](TdlgInformation *shown) {
            // OK is first in the tab order, so it has the focus when the box opens.
            EXPECT_EQ(shown->focusWidget(), shown->btnOk) << "the first in the tab order has the focus";
            EXPECT_FALSE(shown->btnOk->isDefault());
            EXPECT_FALSE(shown->btnCancel->isDefault());
            EXPECT_TRUE(shown->windowFlags().testFlag(Qt::WindowTitleHint));
            // Only the title bar shows: no system menu, close, minimise, maximise or help button.
            for (const Qt::WindowType icon : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                              Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                              Qt::WindowContextHelpButtonHint})
                EXPECT_FALSE(shown->windowFlags().testFlag(icon)) << "no border icons: " << icon;
            for (const Qt::Key key : c.Keys)
                QTest::keyClick(KeyTarget(shown), key);
            // Return and Enter are also typed on each button and on the box itself, wherever the
            // earlier keys left the focus.
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(shown->btnOk, key);
                QTest::keyClick(shown->btnCancel, key);
                QTest::keyClick(shown, key);
            }
            EXPECT_TRUE(shown->isVisible());
            // Result() stays -1 while no button has answered.
            EXPECT_EQ(shown->Result(), -1);
            QTest::mouseClick(c.ClickOk ? shown->btnOk : shown->btnCancel, Qt::LeftButton);
        });
        // The last argument is 0 here, where the countdown test passes 3.
        EXPECT_EQ(box.Execute(QStringLiteral("Reset the shifter?"), QStringLiteral("1"), 0), c.Expected);
    }
}

TEST(Dialogs, EnterLeavesTheInputBoxOpenWithWhatWasTyped)
{
    WhenShown<TInputBox>([](TInputBox *box) {
        // The input box also opens with the focus on OK and has no default button.
        EXPECT_EQ(box->focusWidget(), box->btnOk);
        EXPECT_FALSE(box->btnOk->isDefault());
        EXPECT_FALSE(box->btnCancel->isDefault());
        EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowCloseButtonHint)) << "no border icons";
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(KeyTarget(box), key); // on the focused OK
        EXPECT_TRUE(box->isVisible());
        // Selecting all first makes the typed text replace the suggestion instead of adding to it.
        box->Query->selectAll();
        QTest::keyClicks(box->Query, QStringLiteral("Rally"));
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(KeyTarget(box), key);
            QTest::keyClick(box->btnOk, key);
            QTest::keyClick(box->btnCancel, key);
        }
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->Query->text(), QStringLiteral("Rally"));
        QTest::mouseClick(box->btnOk, Qt::LeftButton);
    });
    QString value = QStringLiteral("User 3");
    // Only the final click on OK accepts, and the typed text comes back in value.
    EXPECT_TRUE(ShowInputBox(QStringLiteral("Add Profile"), QStringLiteral("Enter profile name"), value));
    EXPECT_EQ(value, QStringLiteral("Rally"));
}

struct TSizeCase
{
    const char *Name;
    bool Confirm;
    int HOffset, WOffset;
    bool AlignLeft;
    // The dialog's expected size, which the test compares with size().
    QSize Client; // the client area
    QPoint Ok;
    QPoint Cancel; // only where it shows
    // The information label's whole geometry: position and size.
    QRect Information;
    // The y of the version label.
    int VersionTop;
    // Index into Icons of the picture the box must show.
    int Icon;
};

void PrintTo(const TSizeCase &c, std::ostream *os)
{
    *os << c.Name;
}

class InformationSetSize : public ::testing::TestWithParam<TSizeCase>
{
};

// Offsets and alignment given to SetSize() must place every control exactly as the case lists.
TEST_P(InformationSetSize, PlacesTheControls)
{
    const TSizeCase &c = GetParam();
    TdlgInformation dlg;
    dlg.SetOpts(c.Confirm);
    dlg.SetSize(c.HOffset, c.WOffset, c.AlignLeft);

    EXPECT_EQ(dlg.size(), c.Client);
    EXPECT_EQ(dlg.btnOk->pos(), c.Ok);
    // The buttons end as far above the bottom as in the plain box, whatever the offsets.
    EXPECT_EQ(dlg.height() - dlg.btnOk->geometry().bottom() - 1, 13);
    EXPECT_EQ(dlg.btnCancel->isHidden(), !c.Confirm);
    if (c.Confirm) {
        EXPECT_EQ(dlg.btnCancel->pos(), c.Cancel);
    }
    EXPECT_EQ(dlg.LabelInformation->geometry(), c.Information);
    // Only the horizontal bits are compared; the vertical alignment is not part of the case.
    EXPECT_EQ(dlg.LabelInformation->alignment() & Qt::AlignHorizontal_Mask,
              c.AlignLeft ? Qt::AlignLeft : Qt::AlignHCenter);
    EXPECT_EQ(dlg.LabelVersion->y(), c.VersionTop);
    // Confirmation shows the warning icon, information the information icon.
    EXPECT_EQ(dlg.SignImg->pixmap().toImage(), dlg.Icons.at(c.Icon).toImage());
}

// The offsets add to the plain layout: WOffset 100 makes the box 354 + 100 = 454 wide and the
// label 270 + 100 wide, HOffset 40 moves OK from y 112 to 152 and the version from 120 to 160;
// with Cancel shown, Cancel takes OK's shifted place and OK moves 90 to its left.
INSTANTIATE_TEST_SUITE_P(Dialogs, InformationSetSize,
                         ::testing::Values(TSizeCase{"PlainInformation",
                                                     false,
                                                     0,
                                                     0,
                                                     false,
                                                     {354, 150},
                                                     {270, 112},
                                                     {},
                                                     {70, 8, 270, 80},
                                                     120,
                                                     TdlgInformation::iiInformation},
                                           TSizeCase{"WideConfirmationLeftAligned",
                                                     true,
                                                     40,
                                                     100,
                                                     true,
                                                     {454, 190},
                                                     {280, 152},
                                                     {370, 152},
                                                     {70, 8, 370, 120},
                                                     160,
                                                     TdlgInformation::iiWarning},
                                           TSizeCase{"TallInformation",
                                                     false,
                                                     60,
                                                     40,
                                                     false,
                                                     {394, 210},
                                                     {310, 172},
                                                     {},
                                                     {70, 8, 310, 140},
                                                     180,
                                                     TdlgInformation::iiInformation}),
                         [](const auto &param) { return std::string(param.param.Name); });

TEST(Dialogs, CountdownBoxClosesWithOkWhenItsTimeIsUp)
{
    TdlgInformation dlg;
    std::vector<QString> captions;
    WhenShown<TdlgInformation>([&captions](TdlgInformation *box) {
        // A countdown of 3 runs a 3000 ms timer that closes the box and a 1000 ms timer that
        // updates the caption.
        EXPECT_TRUE(box->TimerAutoClose->isActive());
        EXPECT_EQ(box->TimerAutoClose->interval(), 3000);
        EXPECT_TRUE(box->TimerCounter->isActive());
        EXPECT_EQ(box->TimerCounter->interval(), 1000);
        captions.push_back(box->btnOk->text());
        // The two timers' ticks, as they come after one and two seconds, then the close at three.
        box->TimerCounterTimer();
        captions.push_back(box->btnOk->text());
        box->TimerCounterTimer();
        captions.push_back(box->btnOk->text());
        box->TimerAutoCloseTimer();
    });
    // The countdown ends as OK would, with 100; the captions count down the remaining seconds on
    // OK.
    EXPECT_EQ(dlg.Execute(QStringLiteral("Restarting"), QStringLiteral("1.0"), 3), 100);
    EXPECT_EQ(captions, (std::vector<QString>{"OK", "OK[2]", "OK[1]"}));
    // Both timers are stopped once the box has closed, so no tick arrives after Execute() returns.
    EXPECT_FALSE(dlg.TimerAutoClose->isActive());
    EXPECT_FALSE(dlg.TimerCounter->isActive());
}

struct TInputCase
{
    const char *Name;
    TClose How;
    // What ShowInputBox must return for this way of closing.
    bool Expected;
    // The value the caller's string must hold afterwards: the typed text only after OK.
    const char *ValueAfter;
};

void PrintTo(const TInputCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ShowInputBoxResult : public ::testing::TestWithParam<TInputCase>
{
};

TEST_P(ShowInputBoxResult, ChangesTheValueOnlyOnOk)
{
    const TInputCase &c = GetParam();
    WhenShown<TInputBox>([&c](TInputBox *box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("New profile"));
        EXPECT_EQ(box->lblCaption->text(), QStringLiteral("Profile name:"));
        EXPECT_EQ(box->Query->text(), QStringLiteral("Default"));
        // Selecting all first makes the typed "Drift" replace the suggestion.
        box->Query->selectAll();
        QTest::keyClicks(box->Query, QStringLiteral("Drift"));
        CloseBox(box, box->btnOk, box->btnCancel, c.How);
    });
    QString value = QStringLiteral("Default");
    EXPECT_EQ(ShowInputBox(QStringLiteral("New profile"), QStringLiteral("Profile name:"), value),
              c.Expected);
    // Cancel, Escape and the close box all leave the caller's "Default" as it was.
    EXPECT_EQ(value, QString::fromLatin1(c.ValueAfter));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ShowInputBoxResult,
                         ::testing::Values(TInputCase{"Ok", TClose::Ok, true, "Drift"},
                                           TInputCase{"Cancel", TClose::Cancel, false, "Default"},
                                           TInputCase{"Escape", TClose::Escape, false, "Default"},
                                           TInputCase{"WindowClose", TClose::WindowClose, false, "Default"}),
                         [](const auto &param) { return std::string(param.param.Name); });

// As the information box, the input box opens with the focus on OK, the first in the tab order:
// typing changes nothing, Tab goes to Cancel, to the edit and round to OK again, and the space bar
// on the focused OK takes the suggestion as it is.
TEST(Dialogs, TheInputBoxOpensWithTheFocusOnOkAndTabReachesTheEditLast)
{
    WhenShown<TInputBox>([](TInputBox *box) {
        EXPECT_EQ(box->focusWidget(), box->btnOk);
        // Nothing in the edit is selected when the box opens.
        EXPECT_FALSE(box->Query->hasSelectedText());
        // Typed while OK has the focus, the letters reach no edit, so the suggestion stays.
        QTest::keyClicks(KeyTarget(box), QStringLiteral("Rally"));
        EXPECT_EQ(box->Query->text(), QStringLiteral("User 5"));
        // Tab moves OK, Cancel, edit, and back to OK.
        for (QWidget *next : {static_cast<QWidget *>(box->btnCancel), static_cast<QWidget *>(box->Query),
                              static_cast<QWidget *>(box->btnOk)}) {
            QTest::keyClick(KeyTarget(box), Qt::Key_Tab);
            EXPECT_EQ(box->focusWidget(), next) << next->objectName().toStdString();
        }
        // Space presses the focused OK, which accepts the box with the suggestion unchanged.
        QTest::keyClick(KeyTarget(box), Qt::Key_Space);
    });
    QString value = QStringLiteral("User 5");
    EXPECT_TRUE(ShowInputBox(QStringLiteral("Add Profile"), QStringLiteral("Enter profile name"), value));
    EXPECT_EQ(value, QStringLiteral("User 5"));
}

TEST(Dialogs, TheInputBoxKeepsItsPromptBesideTheEdit)
{
    // Prompts from very short to longer than any the program uses, so the box must widen for the
    // last.
    for (const char *prompt : {"Name:", "Enter profile name", "Enter new profile name",
                               "A prompt far longer than any the program asks with, to see the box grow"}) {
        SCOPED_TRACE(prompt);
        WhenShown<TInputBox>([](TInputBox *box) {
            const QRect label = box->lblCaption->geometry();
            const QRect edit = box->Query->geometry();
            // The label is at least as wide as its text wants, so the prompt is not clipped.
            EXPECT_GE(label.width(), box->lblCaption->sizeHint().width()) << "the prompt is shown whole";
            // The prompt must end left of the edit, never overlapping it.
            EXPECT_LT(label.right(), edit.left()) << "the prompt runs under the edit";
            EXPECT_GE(edit.width(), 150);
            EXPECT_GE(box->width(), 349);
            // Every control lies wholly inside the box.
            for (const QRect &inside : {label, edit, box->btnOk->geometry(), box->btnCancel->geometry()})
                EXPECT_TRUE(box->rect().contains(inside));
            EXPECT_FALSE(box->btnOk->geometry().intersects(edit));
            // Cancel's right edge lines up with the edit's right edge.
            EXPECT_EQ(box->btnCancel->geometry().right(), edit.right())
                << "the buttons keep to the right edge";
            QTest::mouseClick(box->btnCancel, Qt::LeftButton);
        });
        QString value = QStringLiteral("Profile 1");
        EXPECT_FALSE(ShowInputBox(QStringLiteral("Rename Profile"), QString::fromLatin1(prompt), value));
    }
}

TEST(Dialogs, ABoxFreedWithItsOwnerWhileItWaitsChangesNothing)
{
    {
        auto *owner = new QWidget;
        auto *box = new TdlgInformation(owner);
        // Deleting the owner also deletes the box, its child, while the box's modal loop is still
        // running.
        QTimer::singleShot(0, qApp, [owner] { delete owner; });
        // Freed while waiting, the information box answers mrNone.
        EXPECT_EQ(box->Execute(QStringLiteral("Profile saved."), QStringLiteral("1.0.0.0"), 0),
                  TdlgInformation::mrNone);
    }
    {
        auto *owner = new QWidget;
        auto *box = new TInputBox(owner);
        QTimer::singleShot(0, qApp, [owner, box] {
            // Text is typed before the box goes, so an unchanged value shows nothing was copied
            // back.
            box->Query->setText(QStringLiteral("Drift"));
            delete owner;
        });
        QString value = QStringLiteral("Default");
        EXPECT_FALSE(box->Execute(QStringLiteral("New profile"), QStringLiteral("Profile name:"), value));
        // The caller's string keeps "Default" although "Drift" was in the edit.
        EXPECT_EQ(value, QStringLiteral("Default"));
    }
}

TEST(Dialogs, AFakeTakesTheCallsWhileInstalled)
{
    {
        // Constructing the fake makes Dialogs() return it for the rest of this scope.
        FakeDialogs fake;
        ASSERT_EQ(&Dialogs(), &fake);
        // Queued answers are taken in order: 101 for the confirmation, no value for the first
        // input (a cancel), "Track day" for the second.
        fake.QueueConfirmation(101);
        fake.QueueInput(std::nullopt);
        fake.QueueInput(QStringLiteral("Track day"));

        // The information box needs no queued answer; the call is still recorded with its
        // arguments.
        ShowInformation(QStringLiteral("Done"), 10, 20, true);
        EXPECT_EQ(ShowConfirmation(QStringLiteral("Sure?")), 101);
        QString value = QStringLiteral("Old");
        // No value queued: the call reports false and leaves the caller's string alone.
        EXPECT_FALSE(ShowInputBox(QStringLiteral("Rename"), QStringLiteral("Name:"), value));
        EXPECT_EQ(value, QStringLiteral("Old"));
        EXPECT_TRUE(ShowInputBox(QStringLiteral("Rename"), QStringLiteral("Name:"), value));
        EXPECT_EQ(value, QStringLiteral("Track day"));

        // One record per call in order, holding the arguments it was made with.
        ASSERT_EQ(fake.Calls().size(), 4u);
        EXPECT_EQ(fake.Calls()[0].Kind, FakeDialogs::TKind::Information);
        EXPECT_EQ(fake.Calls()[0].HOffset, 10);
        EXPECT_EQ(fake.Calls()[0].WOffset, 20);
        EXPECT_TRUE(fake.Calls()[0].AlignLeft);
        // The second input call showed "Old", the value the caller passed in after the first input
        // changed nothing.
        EXPECT_EQ(fake.Calls()[3].ValueShown, QStringLiteral("Old"));
    }
    // Gone again: the real boxes answer.
    EXPECT_EQ(dynamic_cast<FakeDialogs *>(&Dialogs()), nullptr);
}

} // namespace
