#pragma once
// The Scripting page's Python workbench: a source editor with line numbers, folding and Python
// highlighting, the output pane that shows everything the embedded engine prints (plugins, the tick
// script and the editor alike), a command line, and the buttons to run the editor's text, open,
// save and save-as script files and restart the engine.
//
// Every show of the page re-creates the plugin manager's engine, so what the editor ran before is
// gone, and reloads the file named by Plugins/LastScript from disk. Edits that were not saved are
// never thrown away without asking: when the file changed on disk meanwhile the user is asked
// whether to reload it, otherwise the edits stay. The caption names the file the editor writes to
// ("Script - <path>", with "*" while there are unsaved changes); Save As makes the new file that
// target, and a file that cannot be opened changes nothing.
//
// The frame is created with the main window and placed on the Scripting page by the page's show
// handler; the source editor itself is made at the first show.
//
// The editor opens only what it can show without holding the GUI thread: a regular file (a FIFO or
// a device named by the dialog or by LastScript is refused at once), of at most MaxFileSize bytes,
// without a NUL byte and without a line longer than MaxLineLength characters (the editor lays out a whole
// line for every paint and every key). Word wrap, which lays out the whole text up front, is on for scripts
// of up to WrapLimit characters. What is refused is said with the file's name and the limit.

#include "core/Consts.h"
#include "telemetry/ScriptFile.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ITimer;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QsciLexerPython;
class QsciScintilla;
class TBrixConfig;
class TPluginManager;
class TPythonOutputRelay;

class TScriptEditForm final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int EngineMonIntervalMs = 200;
    static constexpr int OutputWidth = 325;
    static constexpr int ButtonBarHeight = 73;
    static constexpr const char *DefaultLastScript = "FileNotFound";
    static constexpr qint64 MaxFileSize = MaxScriptFileSize;
    static constexpr int MaxLineLength = 8192;
    static constexpr int WrapLimit = 256 * 1024;
    static const QString FileFilter;
    static const QString PluginFilter;

    // Asks for a file to open (Save false) or to save to (Save true), starting in Folder; empty
    // when cancelled.
    using TFileAsker = std::function<QString(bool Save, const QString &Folder)>;

    // Relay: the output of every engine the plugin manager makes; it and Settings must outlive
    // the frame. Manager gives the plugin manager, null until the main window's first show made
    // it.
    TScriptEditForm(TPythonOutputRelay &Relay, TBrixConfig &Settings,
                    std::function<TPluginManager *()> Manager, QWidget *Parent = nullptr);
    ~TScriptEditForm() override;

    void SetFileAsker(TFileAsker Asker) { FAskFile = std::move(Asker); }

    // The editor's colours for the theme; nothing before the editor exists (each show applies the
    // current one). The main window's theme change calls it.
    void ApplyTheme(TThemeTyp Theme);

    // Loads FileName into the editor: the caption names it and Plugins/LastScript remembers it.
    // False (nothing changed, the reason logged) when the file cannot be read or is too large.
    bool LoadScript(const QString &FileName);

    void btnExecClick();
    void btnOpenScriptClick();
    void btnSaveScriptClick();
    void btnSaveAsClick();
    void btnRestartClick();
    // Enter in the command line.
    void edtCmdEnter();
    // "Execute" is available exactly while the manager has an initialised engine.
    void EngineMonTimer();

    QGroupBox *gEditor() const { return FEditorBox; }
    QsciScintilla *Editor() const { return FEditor; }
    bool EditorCreated() const { return FEditor != nullptr; }
    QPlainTextEdit *Memo1() const { return FOutput; }
    QLineEdit *edtCmd() const { return FCommand; }
    QPushButton *btnExec() const { return FExec; }
    QPushButton *btnOpenScript() const { return FOpen; }
    QPushButton *btnSaveScript() const { return FSave; }
    QPushButton *btnSaveAs() const { return FSaveAs; }
    QPushButton *btnRestart() const { return FRestart; }
    // The file the editor writes to; empty while none is named.
    QString FileName() const { return FFileName; }
    bool Modified() const;
    bool EngineMonEnabled() const;

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void CreateEditor();
    void ShowingChanged(bool Shown);
    void ReloadLastScript();
    // LoadScript without the log line: Why says what was refused.
    bool LoadScriptFile(const QString &FileName, QString &Why);
    bool WriteScript(const QString &FileName);
    // True when the editor's unsaved text may go (nothing unsaved, or the user agreed).
    bool ConfirmDiscard(const QString &Question);
    void UpdateCaption();
    void AppendOutput(const QStringList &Lines);
    void RememberDiskState();
    bool ChangedOnDisk() const;

    TPythonOutputRelay &FRelay;
    TBrixConfig &FSettings;
    TPluginManager *Manager() const { return FManager ? FManager() : nullptr; }

    std::function<TPluginManager *()> FManager;
    TFileAsker FAskFile;

    QGroupBox *FEditorBox;
    QsciScintilla *FEditor = nullptr;
    QsciLexerPython *FLexer = nullptr;
    QPlainTextEdit *FOutput;
    QLineEdit *FCommand;
    QPushButton *FExec;
    QPushButton *FOpen;
    QPushButton *FSave;
    QPushButton *FSaveAs;
    QPushButton *FRestart;
    std::unique_ptr<ITimer> FEngineMon;

    QString FFileName;
    // The file as it was when loaded or saved last: its time and size.
    qint64 FDiskTime = -1;
    qint64 FDiskSize = -1;
};
