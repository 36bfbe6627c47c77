// The script editor against the system's real CPython: the page shown and left inside a tab
// widget, files opened and saved in a temporary folder, the command line and Execute sharing
// "__main__", a restart that fails, unsaved edits across page switches, and the themes. File
// pickers and questions answer from the test; the engine monitor runs on the virtual clock.
#include "telemetry/ScriptEditForm.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "support/FakeDialogs.h"
#include "support/FileReplacements.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/QuietPluginHost.h"
#include "support/VirtualTimerSource.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutputRelay.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kGuardMs = 5000;

class ScriptEditFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetAppFolder(Dir.path() + QLatin1Char('/'));
        ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("plugins")));
        ASSERT_TRUE(OpenLogFiles());
        Settings.SetPath(Dir.path() + QStringLiteral("/test.ini"));
        ::Theme = TThemeTyp::ttDark;

        Relay = std::make_unique<TPythonOutputRelay>();
        Manager = std::make_unique<TPluginManager>(nullptr, Settings, Host, true, &Relay->Output());
        ASSERT_TRUE(Manager->Initialized());

        auto *other = new QWidget;
        auto *page = new QWidget;
        Form = new TScriptEditForm(
            *Relay, Settings, [this] { return Manager.get(); }, page);
        (new QVBoxLayout(page))->addWidget(Form);
        Form->SetFileAsker([this](bool Save, const QString &Folder) {
            Asked.push_back({Save, Folder});
            if (Answers.empty())
                return QString();
            const QString answer = Answers.front();
            Answers.pop_front();
            return answer;
        });
        Pages.addTab(other, QStringLiteral("Base"));
        Pages.addTab(page, QStringLiteral("Scripting"));
        Pages.resize(1000, 600);
        Pages.show();
    }

    void TearDown() override
    {
        Pages.clear();
        delete Form;
        Manager.reset();
        Relay.reset();
        CloseLogFiles();
        PythonDllFileName = SavedDll;
    }

    void ShowPage() { Pages.setCurrentIndex(1); }
    void LeavePage() { Pages.setCurrentIndex(0); }
    QString Path(const QString &Name) const { return Dir.path() + QStringLiteral("/plugins/") + Name; }
    void WriteFile(const QString &Name, const QByteArray &Text)
    {
        QFile file(Path(Name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Text);
    }
    QByteArray ReadFile(const QString &Name)
    {
        QFile file(Path(Name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString Caption() const { return Form->gEditor()->title(); }
    QString LastScript()
    {
        return Settings.ReadString(QStringLiteral("Plugins"), QStringLiteral("LastScript"), {});
    }
    // Types at the end of the editor's text, as the user does.
    void Type(const QString &Text)
    {
        QsciScintilla *editor = Form->Editor();
        editor->setFocus();
        int lastLine = editor->lines() - 1;
        editor->setCursorPosition(lastLine, editor->text(lastLine).length());
        const QStringList lines = Text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClicks(editor, lines[i]);
        }
    }
    bool OutputShows(const QString &Text)
    {
        return QTest::qWaitFor([&] { return Form->Memo1()->toPlainText().contains(Text); }, kGuardMs);
    }
    bool Logged(const QString &Text) const
    {
        for (const auto &line : Log.Lines)
            if (line.Text == Text)
                return true;
        return false;
    }
    std::vector<FakeDialogs::TCall> Confirmations() const
    {
        std::vector<FakeDialogs::TCall> found;
        for (const auto &call : Questions.Calls())
            if (call.Kind == FakeDialogs::TKind::Confirmation)
                found.push_back(call);
        return found;
    }

    QTemporaryDir Dir;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    PostedLogRecorder Log;
    FakeDialogs Questions;
    TBrixConfig Settings;
    QuietPluginHost Host;
    std::unique_ptr<TPythonOutputRelay> Relay;
    std::unique_ptr<TPluginManager> Manager;
    QTabWidget Pages;
    TScriptEditForm *Form = nullptr;
    std::deque<QString> Answers;
    std::vector<std::pair<bool, QString>> Asked;
    const std::string SavedDll = PythonDllFileName;
};

TEST_F(ScriptEditFormTest, CaptionsAndSaveFollowTheFileTheEditorWorksOn)
{
    EXPECT_FALSE(Form->EditorCreated());
    ShowPage();
    ASSERT_TRUE(Form->EditorCreated());
    EXPECT_EQ(Caption(), QStringLiteral("Script"));

    // A new editor: typing names no file, so no "*"; Save asks where, and a cancel writes nothing.
    Type(QStringLiteral("x = 1"));
    EXPECT_TRUE(Form->Modified());
    EXPECT_EQ(Caption(), QStringLiteral("Script"));
    Form->btnSaveScriptClick();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_TRUE(Asked[0].first);
    EXPECT_EQ(Asked[0].second, PluginsFolder());
    EXPECT_TRUE(QDir(Dir.path() + QStringLiteral("/plugins")).isEmpty());

    // Open F (the unsaved text is given up only when the user agrees).
    WriteFile(QStringLiteral("f.xqe"), "print('f')\n");
    Answers.push_back(Path(QStringLiteral("f.xqe")));
    Questions.QueueConfirmation(IDialogs::mrOk);
    Form->btnOpenScriptClick();
    EXPECT_EQ(Confirmations().size(), 1u);
    EXPECT_EQ(Caption(), QStringLiteral("Script - ") + Path(QStringLiteral("f.xqe")));
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("print('f')\n"));
    EXPECT_EQ(LastScript(), Path(QStringLiteral("f.xqe")));

    Type(QStringLiteral("# edited"));
    EXPECT_EQ(Caption(), QStringLiteral("Script - ") + Path(QStringLiteral("f.xqe")) + QLatin1Char('*'));
    FileReplacements replacements(Path(QStringLiteral("f.xqe")));
    ASSERT_TRUE(replacements.Valid());
    QTest::mouseClick(Form->btnSaveScript(), Qt::LeftButton);
    EXPECT_EQ(ReadFile(QStringLiteral("f.xqe")), QByteArray("print('f')\n# edited"));
    // Written through the program's writer, whose temporary file a start after a kill knows as ours.
    EXPECT_EQ(replacements.Take(), 1);
    ASSERT_EQ(replacements.MovedAway().size(), 1);
    EXPECT_TRUE(IsWriteTempName(replacements.MovedAway().front()))
        << replacements.MovedAway().front().toStdString();
    EXPECT_EQ(Caption(), QStringLiteral("Script - ") + Path(QStringLiteral("f.xqe")));

    // Save As makes G the file worked on: the next Save writes G, never F.
    Answers.push_back(Path(QStringLiteral("g.py")));
    QTest::mouseClick(Form->btnSaveAs(), Qt::LeftButton);
    EXPECT_EQ(ReadFile(QStringLiteral("g.py")), QByteArray("print('f')\n# edited"));
    EXPECT_EQ(Caption(), QStringLiteral("Script - ") + Path(QStringLiteral("g.py")));
    EXPECT_EQ(LastScript(), Path(QStringLiteral("g.py")));
    Type(QStringLiteral("\n# g only"));
    Form->btnSaveScriptClick();
    EXPECT_EQ(ReadFile(QStringLiteral("g.py")), QByteArray("print('f')\n# edited\n# g only"));
    EXPECT_EQ(ReadFile(QStringLiteral("f.xqe")), QByteArray("print('f')\n# edited"));

    // A file that cannot be opened changes neither the caption, nor the target, nor LastScript.
    Answers.push_back(Path(QStringLiteral("missing.xqe")));
    Form->btnOpenScriptClick();
    EXPECT_EQ(Caption(), QStringLiteral("Script - ") + Path(QStringLiteral("g.py")));
    EXPECT_EQ(Form->FileName(), Path(QStringLiteral("g.py")));
    EXPECT_EQ(LastScript(), Path(QStringLiteral("g.py")));
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("print('f')\n# edited\n# g only"));
    EXPECT_EQ(Questions.Calls().back().Kind, FakeDialogs::TKind::Information);
    EXPECT_EQ(Questions.Calls().back().Text, QStringLiteral("Unable to open ") +
                                                 Path(QStringLiteral("missing.xqe")) +
                                                 QStringLiteral(": No such file or directory"));

    // A save that fails keeps the "*" and the target, and says why.
    Type(QStringLiteral("\n# more"));
    Answers.push_back(Dir.path() + QStringLiteral("/no/such/folder/h.py"));
    Form->btnSaveAsClick();
    EXPECT_EQ(Caption(), QStringLiteral("Script - ") + Path(QStringLiteral("g.py")) + QLatin1Char('*'));
    EXPECT_TRUE(Questions.Calls().back().Text.startsWith(QStringLiteral("Unable to save ") + Dir.path() +
                                                         QStringLiteral("/no/such/folder/h.py")));
    bool logged = false;
    for (const auto &line : Log.Lines)
        logged = logged || line.Text.startsWith(QStringLiteral("Unable to save "));
    EXPECT_TRUE(logged);
}

TEST_F(ScriptEditFormTest, CommandLineAndExecuteShareMainAndPrintToThePane)
{
    ShowPage();
    Form->edtCmd()->setText(QStringLiteral("v=42"));
    QTest::keyClick(Form->edtCmd(), Qt::Key_Return);
    EXPECT_TRUE(Form->edtCmd()->text().isEmpty());
    Form->Editor()->setText(QStringLiteral("print(v)\nprint('twice', v * 2)\n"));
    QTest::mouseClick(Form->btnExec(), Qt::LeftButton);
    ASSERT_TRUE(OutputShows(QStringLiteral("42\ntwice 84")));

    // An error: the command stays for mending, the traceback goes to the pane, Execute stays.
    Form->edtCmd()->setText(QStringLiteral("1/0"));
    QTest::keyClick(Form->edtCmd(), Qt::Key_Return);
    EXPECT_EQ(Form->edtCmd()->text(), QStringLiteral("1/0"));
    ASSERT_TRUE(OutputShows(QStringLiteral("ZeroDivisionError")));
    Clock.Advance(TScriptEditForm::EngineMonIntervalMs);
    EXPECT_TRUE(Form->btnExec()->isEnabled());

    // Leaving the page and coming back starts a new engine: v is gone.
    LeavePage();
    EXPECT_FALSE(Form->EngineMonEnabled());
    ShowPage();
    EXPECT_TRUE(Form->EngineMonEnabled());
    EXPECT_EQ(Form->findChildren<QsciScintilla *>().size(), 1);
    Form->edtCmd()->setText(QStringLiteral("print(v)"));
    QTest::keyClick(Form->edtCmd(), Qt::Key_Return);
    ASSERT_TRUE(OutputShows(QStringLiteral("NameError")));
}

TEST_F(ScriptEditFormTest, ARestartThatFailsDisablesExecuteUntilOneSucceeds)
{
    ShowPage();
    Clock.Advance(TScriptEditForm::EngineMonIntervalMs);
    ASSERT_TRUE(Form->btnExec()->isEnabled());

    PythonDllFileName = (Dir.path() + QStringLiteral("/python/libpython-missing.so.1.0")).toStdString();
    QTest::mouseClick(Form->btnRestart(), Qt::LeftButton);
    EXPECT_TRUE(Form->btnRestart()->isEnabled());
    Clock.Advance(TScriptEditForm::EngineMonIntervalMs);
    EXPECT_FALSE(Form->btnExec()->isEnabled());
    QStringList lines;
    for (const auto &line : Log.Lines)
        lines << line.Text;
    EXPECT_TRUE(lines.contains(QStringLiteral("Restarting Python engine...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Unable to init Python engine. Please restart the UI")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Python engine is up")));

    PythonDllFileName = SavedDll;
    Form->btnRestartClick();
    Clock.Advance(TScriptEditForm::EngineMonIntervalMs);
    EXPECT_TRUE(Form->btnExec()->isEnabled());
    lines.clear();
    for (const auto &line : Log.Lines)
        lines << line.Text;
    EXPECT_TRUE(lines.contains(QStringLiteral("Python engine is up")));
}

TEST_F(ScriptEditFormTest, UnsavedEditsSurviveAPageSwitchAndAChangeOnDiskIsAskedAbout)
{
    WriteFile(QStringLiteral("s.xqe"), "a = 1\n");
    Settings.WriteString(QStringLiteral("Plugins"), QStringLiteral("LastScript"),
                         Path(QStringLiteral("s.xqe")));
    ShowPage();
    ASSERT_EQ(Form->Editor()->text(), QStringLiteral("a = 1\n"));
    const QString caption = QStringLiteral("Script - ") + Path(QStringLiteral("s.xqe"));
    EXPECT_EQ(Caption(), caption);

    Type(QStringLiteral("b = 2"));
    LeavePage();
    ShowPage();
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("a = 1\nb = 2"));
    EXPECT_EQ(Caption(), caption + QLatin1Char('*'));
    EXPECT_TRUE(Confirmations().empty());

    // Changed on disk meanwhile: the user decides. Cancel keeps the edits, OK loads the file.
    WriteFile(QStringLiteral("s.xqe"), "a = 1\nc = 3\n");
    LeavePage();
    Questions.QueueConfirmation(IDialogs::mrCancel);
    ShowPage();
    ASSERT_EQ(Confirmations().size(), 1u);
    EXPECT_TRUE(Confirmations()[0].Text.contains(QStringLiteral("s.xqe changed on disk")));
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("a = 1\nb = 2"));
    LeavePage();
    Questions.QueueConfirmation(IDialogs::mrOk);
    ShowPage();
    EXPECT_EQ(Confirmations().size(), 2u);
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("a = 1\nc = 3\n"));
    EXPECT_EQ(Caption(), caption);

    // Nothing unsaved: a change on disk is simply loaded.
    WriteFile(QStringLiteral("s.xqe"), "d = 4\n");
    LeavePage();
    ShowPage();
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("d = 4\n"));
    EXPECT_EQ(Confirmations().size(), 2u);

    // LastScript naming no file (the default): the editor keeps its text.
    Settings.WriteString(QStringLiteral("Plugins"), QStringLiteral("LastScript"),
                         QStringLiteral("FileNotFound"));
    LeavePage();
    ShowPage();
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("d = 4\n"));
}

TEST_F(ScriptEditFormTest, ThemesColourTheEditorOnceItExistsAndAtEveryShow)
{
    // Before the first show there is nothing to colour, and nothing fails; the first show takes
    // the program's theme of the moment.
    Form->ApplyTheme(TThemeTyp::ttDark);
    ::Theme = TThemeTyp::ttLight;
    ShowPage();
    QsciScintilla *editor = Form->Editor();
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, QsciScintilla::STYLE_DEFAULT), 0xFFFFFF);
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, 5 /* keyword */), 0xFFFFFF);
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, QsciScintilla::STYLE_LINENUMBER),
              0xF0FFFF); // blue-green-red: a pale yellow
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETFORE, QsciScintilla::STYLE_DEFAULT), 0x000000);

    Form->ApplyTheme(TThemeTyp::ttDark);
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, QsciScintilla::STYLE_DEFAULT), 0x000000);
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, QsciScintilla::STYLE_LINENUMBER),
              0x3B3B3B);
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETFORE, QsciScintilla::STYLE_LINENUMBER),
              0xFFFFFF);
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, 5 /* keyword */), 0x000000);

    // The page shown again takes the program's theme once more.
    LeavePage();
    ShowPage();
    EXPECT_EQ(editor->SendScintilla(QsciScintilla::SCI_STYLEGETBACK, QsciScintilla::STYLE_DEFAULT), 0xFFFFFF);
}

// What would hold the GUI thread is refused at once, by Open and by LastScript at the page's show,
// with the file and the limit named; the editor keeps its text and its file. A FIFO without a writer
// would block the open for good, /dev/zero would be read without end, a huge file or a huge line
// would keep the editor busy for seconds.
TEST_F(ScriptEditFormTest, WhatTheEditorCannotShowQuicklyIsRefusedWithTheReason)
{
    ShowPage();
    WriteFile(QStringLiteral("kept.py"), "kept = 1\n");
    ASSERT_TRUE(Form->LoadScript(Path(QStringLiteral("kept.py"))));

    const QString fifo = Path(QStringLiteral("fifo.xqe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    WriteFile(QStringLiteral("huge.xqe"), QByteArray(8 * 1024 * 1024 + 1, '#'));
    WriteFile(QStringLiteral("wide.xqe"), "x = 1\ns = '" + QByteArray(8193 - 6, 'a') + "'\r\ny = 2\n");
    WriteFile(QStringLiteral("nul.xqe"), QByteArray("a = 1\n\0b = 2\n", 13));
    struct TCase
    {
        QString File;
        QString Why;
    };
    const std::vector<TCase> cases{
        {fifo, QStringLiteral("it is not a regular file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("it is not a regular file")},
        {Dir.path(), QStringLiteral("it is not a regular file")},
        {Path(QStringLiteral("huge.xqe")),
         QStringLiteral("it has 8388609 bytes, and the script editor opens files of at most 8 MiB")},
        {Path(QStringLiteral("wide.xqe")),
         QStringLiteral(
             "line 2 has 8193 characters, and the script editor opens lines of at most 8192 characters")},
        // Taken as text, it would be cut at the NUL, and Save would write the cut text back.
        {Path(QStringLiteral("nul.xqe")), QStringLiteral("it holds a NUL byte, so it is no script")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        const QString message = QStringLiteral("Unable to open ") + c.File + QStringLiteral(": ") + c.Why;
        Answers.push_back(c.File);
        Form->btnOpenScriptClick();
        ASSERT_FALSE(Questions.Calls().empty());
        EXPECT_EQ(Questions.Calls().back().Kind, FakeDialogs::TKind::Information);
        EXPECT_EQ(Questions.Calls().back().Text, message);
        EXPECT_TRUE(Logged(message));
        EXPECT_EQ(Form->Editor()->text(), QStringLiteral("kept = 1\n"));
        EXPECT_EQ(Form->FileName(), Path(QStringLiteral("kept.py")));
        EXPECT_EQ(LastScript(), Path(QStringLiteral("kept.py")));
    }

    // LastScript naming a file too large: the show says so on the status line and loads nothing.
    Settings.WriteString(QStringLiteral("Plugins"), QStringLiteral("LastScript"),
                         Path(QStringLiteral("huge.xqe")));
    LeavePage();
    ShowPage();
    EXPECT_EQ(Form->Editor()->text(), QStringLiteral("kept = 1\n"));
    ASSERT_FALSE(Clock.StatusMessages().empty());
    EXPECT_EQ(
        Clock.StatusMessages().back(),
        std::make_pair(etError, QStringLiteral("Unable to open ") + Path(QStringLiteral("huge.xqe")) +
                                    QStringLiteral(": it has 8388609 bytes, and the script editor opens "
                                                   "files of at most 8 MiB")));

    // Up to the limits a file opens; word wrap only while the text is small enough to wrap at once.
    WriteFile(QStringLiteral("wide.xqe"), "x = 1\ns = '" + QByteArray(8192 - 6, 'a') + "'\r\ny = 2\n");
    ASSERT_TRUE(Form->LoadScript(Path(QStringLiteral("wide.xqe"))));
    EXPECT_EQ(Form->Editor()->lines(), 4);
    // A lone "\r" ends a line for the editor too.
    WriteFile(QStringLiteral("mac.xqe"), QByteArray("x = 1\r").repeated(2000));
    ASSERT_TRUE(Form->LoadScript(Path(QStringLiteral("mac.xqe"))));
    EXPECT_EQ(Form->Editor()->lines(), 2001);
    EXPECT_EQ(Form->Editor()->wrapMode(), QsciScintilla::WrapWord);
    QByteArray full;
    while (full.size() < 8 * 1024 * 1024)
        full += "x = 1234567  # 0123\n";
    full.truncate(8 * 1024 * 1024);
    WriteFile(QStringLiteral("full.xqe"), full);
    ASSERT_TRUE(Form->LoadScript(Path(QStringLiteral("full.xqe"))));
    EXPECT_EQ(Form->Editor()->length(), 8 * 1024 * 1024);
    EXPECT_EQ(Form->Editor()->wrapMode(), QsciScintilla::WrapNone);
    EXPECT_EQ(LastScript(), Path(QStringLiteral("full.xqe")));
}

TEST_F(ScriptEditFormTest, ALongScriptScrollsToItsLastLines)
{
    ShowPage();
    QStringList lines;
    for (int i = 1; i <= 40000; ++i)
        lines << QStringLiteral("line_%1 = %1").arg(i);
    Form->Editor()->setText(lines.join(QLatin1Char('\n')));
    QScrollBar *bar = Form->Editor()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const long onScreen = Form->Editor()->SendScintilla(QsciScintilla::SCI_LINESONSCREEN);
    ASSERT_GT(onScreen, 0);
    EXPECT_GE(Form->Editor()->firstVisibleLine() + onScreen, 40000);
}

} // namespace
