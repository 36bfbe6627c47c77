/*
 * Builds the main window's popup menu and its actions, and answers the Help and Home Page entries
 * itself. Every action is made by AddAction, which keeps it in two lookups: one by entry and one
 * by object name. Handlers are attached later through SetHandler, which keeps one connection per
 * entry. The constructor fills the menus, attaches Help and Home Page, sets the Home Page entry's
 * state from the build's address, and then puts the menu tab in the page control's top left
 * corner.
 */
#include "shell/MainMenu.h"

#include "WebPages.h"
#include "core/AppHost.h"
#include "core/Log.h"
#include "ui/Themes.h"
#include "ui/UrlOpener.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

const QString TMainMenu::NoHomePageText =
    QStringLiteral("This build of the program has no home page address.");

// The menu object and its popup are children of Window, so the window deletes them. The two
// addresses come from the build macros and may be empty.
TMainMenu::TMainMenu(QWidget &Window, QTabWidget &PageControl)
    : QObject(&Window), FWindow(Window), FHomePageURL(QStringLiteral(XQZ_HOME_PAGE_URL)),
      FDonatePageURL(QStringLiteral(XQZ_DONATION_PAGE_URL))
{
    FMenu = new QMenu(&Window);
    FMenu->setObjectName(QStringLiteral("MainMenu"));

    QMenu *file = FMenu->addMenu(QStringLiteral("&File"));
    file->addAction(AddAction(TMenuEntry::Exit, QStringLiteral("ExitAction"), QStringLiteral("E&xit"),
                              QKeySequence(Qt::ALT | Qt::Key_X)));

    // The two theme entries are checkable but belong to no action group, so only ShowTheme keeps
    // their check marks consistent.
    QMenu *themes = FMenu->addMenu(QStringLiteral("Themes"));
    for (QAction *theme :
         {AddAction(TMenuEntry::ThemeDark, QStringLiteral("mnuThemeDark"), QStringLiteral("Dark")),
          AddAction(TMenuEntry::ThemeLight, QStringLiteral("mnuThemeLight"), QStringLiteral("Light"))}) {
        theme->setCheckable(true);
        themes->addAction(theme);
    }

    QMenu *window = FMenu->addMenu(QStringLiteral("Window"));
    // The check marks flip when triggered; what they stand for follows the mark.
    for (QAction *toggle : {AddAction(TMenuEntry::Log, QStringLiteral("ShowLogAction"), QStringLiteral("Log"),
                                      QKeySequence(Qt::CTRL | Qt::Key_F9)),
                            AddAction(TMenuEntry::Debug, QStringLiteral("ShowDebugAction"),
                                      QStringLiteral("Debug"), QKeySequence(Qt::CTRL | Qt::Key_F12)),
                            AddAction(TMenuEntry::ScriptEditor, QStringLiteral("OpenScriptEditorAction"),
                                      QStringLiteral("Script Editor"), QKeySequence(Qt::Key_F9))}) {
        toggle->setCheckable(true);
        window->addAction(toggle);
    }
    window->addSeparator();
    // The telemetry panel's action carries Ctrl+T; the menu entry shows it without binding it twice.
    QAction *telemetry =
        AddAction(TMenuEntry::Telemetry, QStringLiteral("mnuTelemetry"), QStringLiteral("Telemetry"));
    // This setShortcut replaces the empty shortcut AddAction gave, and the context replaces
    // AddAction's Qt::WindowShortcut.
    telemetry->setCheckable(true);
    telemetry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    telemetry->setShortcutContext(Qt::WidgetShortcut);
    window->addAction(telemetry);
    window->addSeparator();
    window->addAction(
        AddAction(TMenuEntry::DeviceStats, QStringLiteral("mnuStats"), QStringLiteral("Device Stats")));
    window->addAction(AddAction(TMenuEntry::ShowDevices, QStringLiteral("ShowDevicesAction"),
                                QStringLiteral("Show/Hide Devices"), QKeySequence(Qt::Key_F6)));
    window->addSeparator();
    window->addAction(
        AddAction(TMenuEntry::SerialPort, QStringLiteral("mnuSerialPortDlg"), QStringLiteral("Serial Port")));

    FMenu->addSeparator();
    QMenu *plugins = FMenu->addMenu(QStringLiteral("Plugins"));
    plugins->addAction(AddAction(TMenuEntry::ReloadPlugins, QStringLiteral("ReloadPluginsAction"),
                                 QStringLiteral("Reload"), QKeySequence(Qt::CTRL | Qt::Key_F5)));
    plugins->addSeparator();
    plugins->addAction(
        AddAction(TMenuEntry::PluginStore, QStringLiteral("mnuPluginStore"), QStringLiteral("Plugin Store")));
    FMenu->addSeparator();
    FMenu->addAction(AddAction(TMenuEntry::Preferences, QStringLiteral("PreferencesAction"),
                               QStringLiteral("&Preferences"), QKeySequence(Qt::Key_F2)));
    FMenu->addSeparator();
    // The bootloader entry stays hidden; its action answers its shortcut.
    QAction *enterBootloader =
        AddAction(TMenuEntry::EnterBootloader, QStringLiteral("EnterBootloader"),
                  QStringLiteral("EnterBootloader"), QKeySequence(Qt::CTRL | Qt::Key_F2));
    // A second, invisible action in the popup with the same text. Its triggered signal forwards to
    // the real action, so both reach the one handler attached to EnterBootloader.
    QAction *bootloader = FMenu->addAction(enterBootloader->text());
    bootloader->setVisible(false);
    connect(bootloader, &QAction::triggered, enterBootloader, &QAction::trigger);

    QMenu *help = FMenu->addMenu(QStringLiteral("&Help"));
    help->addAction(AddAction(TMenuEntry::Help, QStringLiteral("ShowHelpAction"), QStringLiteral("Help"),
                              QKeySequence(Qt::Key_F1)));
    help->addAction(
        AddAction(TMenuEntry::HomePage, QStringLiteral("mnuHomePage"), QStringLiteral("Home Page")));
    help->addAction(AddAction(TMenuEntry::CheckForUpdates, QStringLiteral("CheckUpdateAction"),
                              QStringLiteral("Check for Updates"), QKeySequence(Qt::Key_F12)));
    help->addAction(AddAction(TMenuEntry::About, QStringLiteral("mMenuAbout"), QStringLiteral("About")));
    // Only added to the window and the lookups, not to any menu, so it is reached only through
    // Action() and its handler.
    AddAction(TMenuEntry::WheelAnimationTest, QStringLiteral("WheelAnimationTestAction"),
              QStringLiteral("Wheel Animation Test"));

    // A disabled entry says why when the mouse rests on it.
    for (QMenu *menu : {file, themes, window, plugins, help})
        menu->setToolTipsVisible(true);
    // The other parts of the program can still replace these two handlers through SetHandler.
    SetHandler(TMenuEntry::Help, [this] { ShowHelpActionExecute(); });
    SetHandler(TMenuEntry::HomePage, [this] { mnuHomePageClick(); });
    // Must come after the Home Page action exists, because ShowHomePageEntry dereferences
    // Action(HomePage) without a check.
    ShowHomePageEntry();

    // The menu tab at the left end of the page tabs.
    FTabMenu = new QToolButton(&PageControl);
    FTabMenu->setObjectName(QStringLiteral("TabMenu"));
    FTabMenu->setText(QStringLiteral("Menu"));
    FTabMenu->setAutoRaise(true);
    // InstantPopup opens the menu on press instead of waiting for a click and hold.
    FTabMenu->setPopupMode(QToolButton::InstantPopup);
    FTabMenu->setMenu(FMenu);
    PageControl.setCornerWidget(FTabMenu, Qt::TopLeftCorner);
}

// An empty Shortcut (the default) leaves the action without a key. A second call for the same
// Entry or Name replaces the stored pointer, but the earlier action stays on the window.
QAction *TMainMenu::AddAction(TMenuEntry Entry, const QString &Name, const QString &Caption,
                              const QKeySequence &Shortcut)
{
    auto *action = new QAction(Caption, &FWindow);
    action->setObjectName(Name);
    action->setShortcut(Shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    // Shortcuts work while the menu is closed.
    FWindow.addAction(action);
    FEntries[Entry] = action;
    FByName.insert(Name, action);
    return action;
}

// Returns null for an entry that was never added.
QAction *TMainMenu::Action(TMenuEntry Entry) const
{
    const auto found = FEntries.find(Entry);
    return found != FEntries.end() ? found->second : nullptr;
}

QAction *TMainMenu::Action(const QString &Name) const
{
    return FByName.value(Name, nullptr);
}

// Does nothing for an entry without an action, and stores nothing for it. An empty Handler stays
// connected but runs nothing, which in effect clears the entry.
void TMainMenu::SetHandler(TMenuEntry Entry, std::function<void()> Handler)
{
    QAction *action = Action(Entry);
    if (action == nullptr)
        return;
    // The earlier connection is cut first, so at most one handler per entry runs on each trigger.
    if (const auto previous = FHandlers.find(Entry); previous != FHandlers.end())
        disconnect(previous->second);
    // The context object is the menu, so the connection ends when the menu is destroyed.
    FHandlers[Entry] = connect(action, &QAction::triggered, this, [handler = std::move(Handler)] {
        if (handler)
            handler();
    });
}

// An empty HomePage disables the entry and sets its tooltip to NoHomePageText. A non-empty one
// enables the entry and clears the tooltip.
void TMainMenu::SetWebPages(const QString &HomePage, const QString &DonatePage)
{
    FHomePageURL = HomePage;
    FDonatePageURL = DonatePage;
    ShowHomePageEntry();
    emit WebPagesChanged();
}

void TMainMenu::ShowHomePageEntry()
{
    QAction *entry = Action(TMenuEntry::HomePage);
    entry->setEnabled(!FHomePageURL.isEmpty());
    entry->setToolTip(FHomePageURL.isEmpty() ? NoHomePageText : QString());
}

void TMainMenu::ShowTheme(TThemeTyp Theme)
{
    // ThemeInfo supplies, for each theme, which of the two marks is set.
    const TThemeInfo &info = ThemeInfo(Theme);
    Action(TMenuEntry::ThemeDark)->setChecked(info.DarkMenuChecked);
    Action(TMenuEntry::ThemeLight)->setChecked(info.LightMenuChecked);
}

// The path is AppFolder() followed directly by "help/intro.html" for the keyword "intro". No
// separator is added between them.
void TMainMenu::ShowHelpActionExecute()
{
    // The status line names the page within the application folder: the whole path would not fit
    // (the log has it).
    const QString page = QStringLiteral("help/") + HelpKeyword + QStringLiteral(".html");
    const QString file = AppFolder() + page;
    // A missing file is reported on both the status line and the log, and OpenUrl is not tried.
    if (!QFile::exists(file)) {
        SetAppStatus(etWarning, QStringLiteral("The help page is missing: ") + page);
        LogMessage(etWarning, QStringLiteral("No help page at ") + file);
        return;
    }
    if (!OpenUrl(QUrl::fromLocalFile(file)))
        SetAppStatus(etWarning, QStringLiteral("Could not open the help page: ") + page);
}

void TMainMenu::mnuHomePageClick()
{
    // Nothing happens without an address. Reached from the entry only when it is enabled, but a
    // direct call can also land here.
    if (FHomePageURL.isEmpty())
        return;
    if (!OpenUrl(QUrl(FHomePageURL)))
        SetAppStatus(etWarning, QStringLiteral("Could not open the home page: ") + FHomePageURL);
}

void TMainMenu::donateMeClick()
{
    if (FDonatePageURL.isEmpty())
        return;
    if (!OpenUrl(QUrl(FDonatePageURL)))
        SetAppStatus(etWarning, QStringLiteral("Could not open the donation page: ") + FDonatePageURL);
}
