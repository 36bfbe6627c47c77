#pragma once
// The main window's menu and actions: the menu tab at the left end of the page tabs with its popup
// menu (File, Themes, Window, Plugins, Preferences, Help), the hidden bootloader entry and the
// wheel picture's double click, each entry a QAction that the window holds, so that its shortcut
// works while the menu is closed.
//
// The parts of the program attach their handlers to the entries (SetHandler). The menu itself
// answers Help and Home Page, telling on the status line when the page cannot be opened. The home
// page and the donation page are build settings: without a home page the entry is disabled and its
// tooltip says why.

#include "core/Consts.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QAction;
class QMenu;
class QTabWidget;
class QToolButton;
class QWidget;

enum class TMenuEntry
{
    Exit,               // File, Exit (Alt+X)
    ThemeDark,          // Themes, Dark
    ThemeLight,         // Themes, Light
    Log,                // Window, Log (Ctrl+F9), checkable
    Debug,              // Window, Debug (Ctrl+F12), checkable: the Debug page
    ScriptEditor,       // Window, Script Editor (F9), checkable: the Scripting page
    Telemetry,          // Window, Telemetry (shows Ctrl+T, the telemetry panel's), checkable
    DeviceStats,        // Window, Device Stats
    ShowDevices,        // Window, Show/Hide Devices (F6)
    SerialPort,         // Window, Serial Port
    ReloadPlugins,      // Plugins, Reload (Ctrl+F5)
    PluginStore,        // Plugins, Plugin Store
    Preferences,        // Preferences (F2)
    EnterBootloader,    // hidden; reached by its shortcut (Ctrl+F2)
    Help,               // Help, Help (F1)
    HomePage,           // Help, Home Page
    CheckForUpdates,    // Help, Check for Updates (F12)
    About,              // Help, About
    WheelAnimationTest, // no menu entry: the double click on the Base page's wheel picture
};

class TMainMenu : public QObject
{
    Q_OBJECT
public:
    // Why Help > Home Page is disabled in a build without a home page.
    static const QString NoHomePageText;
    // The help page opened by F1: AppFolder/help/<keyword>.html.
    inline static const QString HelpKeyword = QStringLiteral("intro");

    // The actions belong to Window (their shortcuts work there); the menu tab goes into the top
    // left corner of PageControl.
    TMainMenu(QWidget &Window, QTabWidget &PageControl);

    QAction *Action(TMenuEntry Entry) const;
    // The action by its object name ("ShowLogAction", "mnuStats", ...); null for an unknown name.
    QAction *Action(const QString &Name) const;
    QMenu *Menu() const { return FMenu; }
    QToolButton *TabMenu() const { return FTabMenu; }

    // Handler runs when the entry is chosen (or its shortcut pressed), in place of an earlier one.
    void SetHandler(TMenuEntry Entry, std::function<void()> Handler);

    // The home page and the donation page: the build's (XQZ_HOME_PAGE_URL, XQZ_DONATION_PAGE_URL),
    // empty when it has none. Another pair (tests) updates the Home Page entry and tells
    // WebPagesChanged.
    QString HomePageURL() const { return FHomePageURL; }
    QString DonatePageURL() const { return FDonatePageURL; }
    void SetWebPages(const QString &HomePage, const QString &DonatePage);

    // The check marks of the two theme entries.
    void ShowTheme(TThemeTyp Theme);

    // Help: our own page in AppFolder/help at the help keyword. Home Page and the donation picture:
    // the home and donation pages in the browser (nothing without an address). Each tells on the
    // status line when the page cannot be opened.
    void ShowHelpActionExecute();
    void mnuHomePageClick();
    void donateMeClick();

signals:
    void WebPagesChanged();

private:
    void ShowHomePageEntry();
    QAction *AddAction(TMenuEntry Entry, const QString &Name, const QString &Caption,
                       const QKeySequence &Shortcut = {});

    QWidget &FWindow;
    QMenu *FMenu = nullptr;
    QToolButton *FTabMenu = nullptr;
    std::map<TMenuEntry, QAction *> FEntries;
    QHash<QString, QAction *> FByName;
    std::map<TMenuEntry, QMetaObject::Connection> FHandlers;
    QString FHomePageURL;
    QString FDonatePageURL;
};
