/*
 * Provides a page with a Python editor, an output pane and a button bar for the plugins' engine. A
 * non-spontaneous show creates the engine with the relay's output and starts a timer that enables
 * Execute only while an engine is initialized. It also builds the editor on first use and reloads
 * the last script named in the settings. Hiding stops the timer. LoadScriptFile checks size, NUL
 * bytes and line lengths before replacing the text, and saving writes atomically. After a load or
 * save, RememberDiskState records the file's time and size, so a later show can tell whether the
 * file changed.
 */
#include "telemetry/ScriptEditForm.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutputRelay.h"
#include "telemetry/ScriptFile.h"
#include "ui/Dialogs.h"
#include "ui/TimerSource.h"

#include <Qsci/qscilexerpython.h>
#include <Qsci/qsciscintilla.h>

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace {

// Settings section and key that hold the path of the last script loaded or saved.
const QString PluginsSection = QStringLiteral("Plugins");
const QString LastScriptKey = QStringLiteral("LastScript");
const QString CaptionPrefix = QStringLiteral("Script - ");

// The first line of Text longer than Max characters: its number from 1 and its length; 0 when none.
// Lines end as the editor ends them: at "\r\n", "\n" or "\r".
std::pair<int, qsizetype> FirstLongLine(const QString &Text, qsizetype Max)
{
    int line = 1;
    qsizetype length = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            // At the first character beyond Max, end scans on to the line end, so the whole length
            // is reported.
            if (++length > Max) {
                qsizetype end = i;
                while (end < Text.size() && Text.at(end) != QLatin1Char('\n') &&
                       Text.at(end) != QLatin1Char('\r'))
                    ++end;
                // Example: with Max 3 and the line "abcdef", length reaches 4 at i = 3 and end
                // stops at 6, so the result is 4 + (6 - 3 - 1) = 6.
                return {line, length + (end - i - 1)};
            }
            continue;
        }
        // A "\r\n" pair counts as one line end, and a lone "\r" or "\n" ends a line too.
        if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        ++line;
        length = 0;
    }
    return {0, 0};
}

// A lexer style number with its colour in the dark theme and in the light one.
struct TStyleColour
{
    int Style;
    QColor Dark;
    QColor Light;
};

// The highlighter's colours in the two themes (the light ones are the lexer's usual ones).
const std::array<TStyleColour, 17> StyleColours = {{
    {QsciLexerPython::Comment, QColor(0x6A, 0x99, 0x55), QColor(0x00, 0x7F, 0x00)},
    {QsciLexerPython::CommentBlock, QColor(0x6A, 0x99, 0x55), QColor(0x7F, 0x7F, 0x7F)},
    {QsciLexerPython::Number, QColor(0xB5, 0xCE, 0xA8), QColor(0x00, 0x7F, 0x7F)},
    {QsciLexerPython::DoubleQuotedString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x7F)},
    {QsciLexerPython::SingleQuotedString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x7F)},
    {QsciLexerPython::TripleSingleQuotedString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x00)},
    {QsciLexerPython::TripleDoubleQuotedString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x00)},
    {QsciLexerPython::DoubleQuotedFString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x7F)},
    {QsciLexerPython::SingleQuotedFString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x7F)},
    {QsciLexerPython::TripleSingleQuotedFString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x00)},
    {QsciLexerPython::TripleDoubleQuotedFString, QColor(0xCE, 0x91, 0x78), QColor(0x7F, 0x00, 0x00)},
    {QsciLexerPython::Keyword, QColor(0x56, 0x9C, 0xD6), QColor(0x00, 0x00, 0x7F)},
    {QsciLexerPython::ClassName, QColor(0x4E, 0xC9, 0xB0), QColor(0x00, 0x00, 0xFF)},
    {QsciLexerPython::FunctionMethodName, QColor(0xDC, 0xDC, 0xAA), QColor(0x00, 0x7F, 0x7F)},
    {QsciLexerPython::Operator, QColor(0xD4, 0xD4, 0xD4), QColor(0x00, 0x00, 0x00)},
    {QsciLexerPython::Decorator, QColor(0xC5, 0x86, 0xC0), QColor(0x80, 0x50, 0x00)},
    {QsciLexerPython::UnclosedString, QColor(0xF4, 0x47, 0x47), QColor(0x00, 0x00, 0x00)},
}};

QString AskFileWithDialog(QWidget *Parent, bool Save, const QString &Folder)
{
    // The dialogs start with the plugin filter selected among FileFilter's choices.
    QString filter = TScriptEditForm::PluginFilter;
    // The open dialog leaves the working folder as it is; Qt's dialogs never change it.
    if (Save)
        return QFileDialog::getSaveFileName(Parent, QStringLiteral("Save script"), Folder,
                                            TScriptEditForm::FileFilter, &filter);
    return QFileDialog::getOpenFileName(Parent, QStringLiteral("Open script"), Folder,
                                        TScriptEditForm::FileFilter, &filter);
}

} // namespace

const QString TScriptEditForm::FileFilter =
    QStringLiteral("Any (*);;XQZ Plugins (*.xqe *.xqp);;Python scripts (*.py)");
const QString TScriptEditForm::PluginFilter = QStringLiteral("XQZ Plugins (*.xqe *.xqp)");

// Builds the widgets but not the editor. CreateEditor makes that later, so FEditor may be null,
// and the methods that use it check for it or create it first.
TScriptEditForm::TScriptEditForm(TPythonOutputRelay &Relay, TBrixConfig &Settings,
                                 std::function<TPluginManager *()> Manager, QWidget *Parent)
    : QWidget(Parent), FRelay(Relay), FSettings(Settings), FManager(std::move(Manager)),
      FEditorBox(new QGroupBox(QStringLiteral("Script"), this)), FOutput(new QPlainTextEdit),
      FCommand(new QLineEdit), FExec(new QPushButton(QStringLiteral("Execute"))),
      FOpen(new QPushButton(QStringLiteral("Open"))), FSave(new QPushButton(QStringLiteral("Save"))),
      FSaveAs(new QPushButton(QStringLiteral("Save As"))),
      FRestart(new QPushButton(QStringLiteral("Restart Engine"))), FEngineMon(TimerSource().CreateTimer())
{
    setObjectName(QStringLiteral("ScriptEditForm"));
    // Open and Save As ask for a file name through FAskFile; an empty name cancels them.
    FAskFile = [this](bool Save, const QString &Folder) { return AskFileWithDialog(this, Save, Folder); };

    FEditorBox->setObjectName(QStringLiteral("gEditor"));
    auto *editorLayout = new QVBoxLayout(FEditorBox);
    editorLayout->setContentsMargins(4, 4, 4, 4);

    auto *outputBox = new QGroupBox(QStringLiteral("Output"), this);
    outputBox->setObjectName(QStringLiteral("sGroupBox2"));
    outputBox->setFixedWidth(OutputWidth);
    FOutput->setObjectName(QStringLiteral("Memo1"));
    FOutput->setReadOnly(true);
    // The pane keeps as many lines as TPythonOutput keeps by default; older blocks drop off the
    // top.
    FOutput->setMaximumBlockCount(static_cast<int>(TPythonOutput::DefaultMaxLines));
    FOutput->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *outputLayout = new QVBoxLayout(outputBox);
    outputLayout->setContentsMargins(4, 4, 4, 4);
    outputLayout->addWidget(FOutput);

    auto *bar = new QGroupBox(this);
    bar->setObjectName(QStringLiteral("sGroupBox3"));
    bar->setFixedHeight(ButtonBarHeight);
    auto *barLayout = new QHBoxLayout(bar);
    const std::array<std::pair<QPushButton *, const char *>, 5> buttons = {{{FExec, "btnExec"},
                                                                            {FOpen, "btnOpenScript"},
                                                                            {FSave, "btnSaveScript"},
                                                                            {FSaveAs, "btnSaveAs"},
                                                                            {FRestart, "btnRestart"}}};
    for (const auto &[button, name] : buttons) {
        button->setObjectName(QString::fromLatin1(name));
        // Turned off so that no button acts as a default button that Enter could press.
        button->setAutoDefault(false);
        barLayout->addWidget(button);
    }
    FExec->setToolTip(QStringLiteral("Runs the editor's text in the plugins' Python engine"));
    FRestart->setToolTip(QStringLiteral("Starts the Python engine anew"));
    FCommand->setObjectName(QStringLiteral("edtCmd"));
    FCommand->setPlaceholderText(QStringLiteral("Python command, Enter runs it"));
    barLayout->addSpacing(8);
    barLayout->addWidget(FCommand, 1);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(FEditorBox, 0, 0);
    grid->addWidget(outputBox, 0, 1);
    grid->addWidget(bar, 1, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    connect(FExec, &QPushButton::clicked, this, &TScriptEditForm::btnExecClick);
    connect(FOpen, &QPushButton::clicked, this, &TScriptEditForm::btnOpenScriptClick);
    connect(FSave, &QPushButton::clicked, this, &TScriptEditForm::btnSaveScriptClick);
    connect(FSaveAs, &QPushButton::clicked, this, &TScriptEditForm::btnSaveAsClick);
    connect(FRestart, &QPushButton::clicked, this, &TScriptEditForm::btnRestartClick);
    connect(FCommand, &QLineEdit::returnPressed, this, &TScriptEditForm::edtCmdEnter);
    // The relay's lines arrive as batches on this object's thread and are appended by
    // AppendOutput.
    connect(&FRelay, &TPythonOutputRelay::LinesWritten, this, &TScriptEditForm::AppendOutput);

    // The timer polls the engine state and only runs while the page is shown.
    FEngineMon->SetInterval(EngineMonIntervalMs);
    FEngineMon->SetOnTimer([this] { EngineMonTimer(); });
}

TScriptEditForm::~TScriptEditForm() = default;

void TScriptEditForm::CreateEditor()
{
    FEditor = new QsciScintilla(FEditorBox);
    FEditor->setObjectName(QStringLiteral("Editor"));
    // The lexer is a child of the editor, so it is deleted with it.
    FLexer = new QsciLexerPython(FEditor);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    FLexer->setFont(font);
    FLexer->setFoldComments(true);
    FEditor->setUtf8(true);
    FEditor->setLexer(FLexer);
    FEditor->setFrameShape(QFrame::NoFrame);
    FEditor->setWrapMode(QsciScintilla::WrapWord);
    FEditor->setMarginType(0, QsciScintilla::NumberMargin);
    FEditor->setMarginLineNumbers(0, true);
    FEditor->setMarginsFont(font);
    // The margin is wide enough for five digits of line numbers.
    FEditor->setMarginWidth(0, QStringLiteral("00000"));
    FEditor->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    FEditor->setTabWidth(4);
    FEditor->setIndentationsUseTabs(true);
    FEditor->setEdgeMode(QsciScintilla::EdgeLine);
    FEditor->setEdgeColumn(100);
    // Lines on screen keep their layout until they change: a repaint does not measure them again.
    FEditor->SendScintilla(QsciScintilla::SCI_SETLAYOUTCACHE, QsciScintilla::SC_CACHE_PAGE);
    FEditorBox->layout()->addWidget(FEditor);
    // The caption's "*" follows the editor's modified flag.
    connect(FEditor, &QsciScintilla::modificationChanged, this, [this] { UpdateCaption(); });
}

void TScriptEditForm::ApplyTheme(TThemeTyp Theme)
{
    // Before the editor exists there is nothing to colour. ShowingChanged applies the theme again
    // once it has created the editor.
    if (FEditor == nullptr)
        return;
    // Any theme other than light counts as dark.
    const bool dark = Theme != TThemeTyp::ttLight;
    const QColor paper = dark ? QColor(Qt::black) : QColor(Qt::white);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    // 0x3B3B3B and, as blue-green-red 0xF0FFFF, a pale yellow.
    const QColor gutter = dark ? QColor(0x3B, 0x3B, 0x3B) : QColor(0xFF, 0xFF, 0xF0);
    FLexer->setDefaultPaper(paper);
    // Style -1 sets the paper of every style at once.
    FLexer->setPaper(paper, -1);
    FLexer->setDefaultColor(text);
    FLexer->setColor(text, QsciLexerPython::Default);
    FLexer->setColor(text, QsciLexerPython::Identifier);
    FLexer->setColor(text, QsciLexerPython::HighlightedIdentifier);
    // Styles not listed in StyleColours keep the colour the lexer gives them.
    for (const TStyleColour &style : StyleColours)
        FLexer->setColor(dark ? style.Dark : style.Light, style.Style);
    FEditor->setPaper(paper);
    FEditor->setColor(text);
    FEditor->setCaretForegroundColor(text);
    FEditor->setMarginsBackgroundColor(gutter);
    FEditor->setMarginsForegroundColor(text);
    FEditor->setFoldMarginColors(gutter, gutter);
    FEditor->setEdgeColor(dark ? QColor(0x50, 0x50, 0x50) : QColor(0xD0, 0xD0, 0xD0));
    FEditor->setSelectionBackgroundColor(dark ? QColor(0x26, 0x4F, 0x78) : QColor(0xAD, 0xD6, 0xFF));
    FEditor->setSelectionForegroundColor(text);
}

void TScriptEditForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // A window brought back from the task bar is not the page being shown anew.
    if (!Event->spontaneous())
        ShowingChanged(true);
}

void TScriptEditForm::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    if (!Event->spontaneous())
        ShowingChanged(false);
}

void TScriptEditForm::ShowingChanged(bool Shown)
{
    if (Shown) {
        // CreateEngine is called on each show, with the relay's output to print to.
        if (TPluginManager *manager = Manager())
            manager->CreateEngine(&FRelay.Output());
        FEngineMon->SetEnabled(true);
        if (FEditor == nullptr)
            CreateEditor();
        ReloadLastScript();
        // Called once right away, so Execute has the right state before the first tick.
        EngineMonTimer();
    } else {
        FEngineMon->SetEnabled(false);
    }
    // Runs on hide as well as on show, reading the global theme each time.
    ApplyTheme(::Theme);
}

void TScriptEditForm::ReloadLastScript()
{
    // DefaultLastScript is used when the settings hold no path.
    const QString path =
        FSettings.ReadString(PluginsSection, LastScriptKey, QString::fromLatin1(DefaultLastScript));
    // A missing path, or one that is no regular file, leaves the editor as it is.
    if (!QFileInfo(path).isFile())
        return;
    // The file as the editor has it: reading it again would only move the caret and forget the
    // undo history.
    if (path == FFileName && !ChangedOnDisk())
        return;
    if (Modified() &&
        !ConfirmDiscard(QStringLiteral("The script in the editor has changes that are not saved, "
                                       "and %1 changed on disk.\r\nLoad the file from disk and "
                                       "lose the changes?")
                            .arg(QFileInfo(path).fileName())))
        return;
    QString why;
    // A failed reload only sets the status line, without a dialog, because it happens on a page
    // show.
    if (!LoadScriptFile(path, why))
        SetAppStatus(etError, why);
}

bool TScriptEditForm::LoadScript(const QString &FileName)
{
    QString why;
    if (LoadScriptFile(FileName, why))
        return true;
    // LoadScript reports through the log only, whereas Open also shows a dialog.
    LogMessage(etError, why, true);
    return false;
}

bool TScriptEditForm::LoadScriptFile(const QString &FileName, QString &Why)
{
    // Failure tells why the read stopped. Errno and Size are only read for the cases that report
    // them.
    const TRegularFileRead read = ReadRegularFile(FileName, MaxFileSize);
    const QString cannotOpen = QStringLiteral("Unable to open ") + FileName + QStringLiteral(": ");
    switch (read.Failure) {
    case TRegularFileRead::None:
        break;
    case TRegularFileRead::CannotOpen:
        Why = cannotOpen + ErrnoText(read.Errno);
        return false;
    case TRegularFileRead::NotRegular:
        Why = cannotOpen + QStringLiteral("it is not a regular file");
        return false;
    // Sizes are given in whole MiB, because MaxFileSize / (1024 * 1024) divides as integers.
    case TRegularFileRead::TooLarge:
        // A file that grew past the cap while it was read has no size to tell.
        Why = cannotOpen + (read.Size >= 0
                                ? QStringLiteral("it has %1 bytes, and the script editor opens files "
                                                 "of at most %2 MiB")
                                      .arg(read.Size)
                                      .arg(MaxFileSize / (1024 * 1024))
                                : QStringLiteral("it is larger than %1 MiB, the most the script "
                                                 "editor opens")
                                      .arg(MaxFileSize / (1024 * 1024)));
        return false;
    case TRegularFileRead::CannotRead:
        Why = QStringLiteral("Unable to read ") + FileName + QStringLiteral(": ") + ErrnoText(read.Errno);
        return false;
    }
    // The editor takes its text as a C string: a NUL byte would cut it there, and Save would then
    // write the cut text over the file. No script holds one (Python refuses it in source).
    if (read.Bytes.find('\0') != std::string::npos) {
        Why = cannotOpen + QStringLiteral("it holds a NUL byte, so it is no script");
        return false;
    }
    // Bytes that are not valid UTF-8 are replaced during conversion, not refused.
    const QString text = QString::fromUtf8(read.Bytes.data(), static_cast<qsizetype>(read.Bytes.size()));
    // Lengths are counted in UTF-16 code units of the converted text, not in bytes.
    if (const auto [line, length] = FirstLongLine(text, MaxLineLength); line > 0) {
        Why = cannotOpen + QStringLiteral("line %1 has %2 characters, and the script editor opens lines of "
                                          "at most %3 characters")
                               .arg(line)
                               .arg(length)
                               .arg(MaxLineLength);
        return false;
    }
    if (FEditor == nullptr)
        CreateEditor();
    // Word wrap is only used up to WrapLimit characters; a longer text is shown unwrapped.
    FEditor->setWrapMode(text.size() <= WrapLimit ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    FEditor->setText(text);
    // The loaded text counts as unmodified, so the caption shows no "*".
    FEditor->setModified(false);
    // The file name, disk state, caption and last-script setting change only after a successful
    // load; every failure above leaves them as they were.
    FFileName = FileName;
    RememberDiskState();
    UpdateCaption();
    FSettings.WriteString(PluginsSection, LastScriptKey, FileName);
    return true;
}

bool TScriptEditForm::WriteScript(const QString &FileName)
{
    // Through the program's own writer: a save cut short leaves the old script and a temporary
    // file that the next start knows as ours and removes.
    const QByteArray bytes = FEditor != nullptr ? FEditor->text().toUtf8() : QByteArray();
    QString error;
    if (!SaveFileAtomically(FileName, bytes, &error)) {
        const QString message = QStringLiteral("Unable to save ") + FileName + QStringLiteral(": ") + error;
        LogMessage(etError, message, true);
        // The failure is shown in a dialog as well as logged. Both save handlers then return
        // early, so the modified flag and the caption's "*" stay.
        ShowInformation(message);
        return false;
    }
    return true;
}

void TScriptEditForm::btnExecClick()
{
    // What goes wrong is printed to the output pane by the engine.
    if (TPluginManager *manager = Manager(); manager != nullptr && FEditor != nullptr)
        manager->RunScript(FEditor->text());
}

void TScriptEditForm::edtCmdEnter()
{
    // The command line is cleared only when the run succeeds, so a failed command stays there for
    // editing.
    if (TPluginManager *manager = Manager(); manager != nullptr && manager->RunScript(FCommand->text()).Ok)
        FCommand->clear();
}

void TScriptEditForm::btnOpenScriptClick()
{
    const QString name = FAskFile ? FAskFile(false, PluginsFolder()) : QString();
    if (name.isEmpty())
        return;
    // The question comes only after a file was chosen, and only when the editor has unsaved
    // changes.
    if (!ConfirmDiscard(
            QStringLiteral("The script in the editor has changes that are not saved.\r\nOpen %1 and "
                           "lose the changes?")
                .arg(QFileInfo(name).fileName())))
        return;
    QString why;
    if (!LoadScriptFile(name, why)) {
        LogMessage(etError, why, true);
        ShowInformation(why);
    }
}

void TScriptEditForm::btnSaveScriptClick()
{
    if (FEditor == nullptr)
        return;
    // With no file named yet, Save asks where, as Save As does.
    if (FFileName.isEmpty()) {
        btnSaveAsClick();
        return;
    }
    // On failure the editor stays modified and the recorded disk state is unchanged.
    if (!WriteScript(FFileName))
        return;
    FEditor->setModified(false);
    RememberDiskState();
    UpdateCaption();
}

void TScriptEditForm::btnSaveAsClick()
{
    if (FEditor == nullptr)
        return;
    const QString name = FAskFile ? FAskFile(true, PluginsFolder()) : QString();
    // An empty name means the dialog was cancelled.
    if (name.isEmpty() || !WriteScript(name))
        return;
    // The new file is the one the editor works on from now on: Save writes there.
    FFileName = name;
    FEditor->setModified(false);
    RememberDiskState();
    UpdateCaption();
    // The saved file becomes the one reloaded on the next show.
    FSettings.WriteString(PluginsSection, LastScriptKey, name);
}

void TScriptEditForm::btnRestartClick()
{
    LogMessage(etInfo, QStringLiteral("Restarting Python engine..."), true);
    // The button is disabled while CreateEngine runs and enabled again whatever the result.
    FRestart->setEnabled(false);
    TPluginManager *manager = Manager();
    const bool up = manager != nullptr && manager->CreateEngine(&FRelay.Output());
    LogMessage(etInfo,
               up ? QStringLiteral("Python engine is up")
                  : QStringLiteral("Unable to init Python engine. Please restart the UI"),
               true);
    FRestart->setEnabled(true);
}

void TScriptEditForm::EngineMonTimer()
{
    const TPluginManager *manager = Manager();
    const TPythonEngine *engine = manager != nullptr ? manager->Engine() : nullptr;
    // Execute is enabled only when a manager exists and its engine reports Initialized.
    FExec->setEnabled(engine != nullptr && engine->Initialized());
}

bool TScriptEditForm::Modified() const
{
    return FEditor != nullptr && FEditor->isModified();
}

bool TScriptEditForm::EngineMonEnabled() const
{
    return FEngineMon->Enabled();
}

bool TScriptEditForm::ConfirmDiscard(const QString &Question)
{
    // An unmodified editor has nothing to lose, so no question is asked.
    return !Modified() || ShowConfirmation(Question) == IDialogs::mrOk;
}

void TScriptEditForm::UpdateCaption()
{
    if (FFileName.isEmpty()) {
        FEditorBox->setTitle(QStringLiteral("Script"));
        return;
    }
    // Example: scripts/a.py with unsaved edits gives the title "Script - scripts/a.py*".
    FEditorBox->setTitle(CaptionPrefix + FFileName + (Modified() ? QStringLiteral("*") : QString()));
}

void TScriptEditForm::AppendOutput(const QStringList &Lines)
{
    // A batch becomes one append; each "\n" of the joined text starts a new block in the pane.
    FOutput->appendPlainText(Lines.join(QLatin1Char('\n')));
}

void TScriptEditForm::RememberDiskState()
{
    const QFileInfo info(FFileName);
    // The time is stored in milliseconds along with the size; a missing file stores -1 for both.
    FDiskTime = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    FDiskSize = info.exists() ? info.size() : -1;
}

bool TScriptEditForm::ChangedOnDisk() const
{
    const QFileInfo info(FFileName);
    // A file that is gone counts as changed. Otherwise any difference in modification time or size
    // counts, so an edit that keeps the size but changes the time still makes ReloadLastScript
    // read the file again.
    return !info.exists() || info.lastModified().toMSecsSinceEpoch() != FDiskTime || info.size() != FDiskSize;
}
