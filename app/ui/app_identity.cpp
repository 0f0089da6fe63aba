/*
 * Gives the running QApplication its names, window icon and desktop identity, and holds the text
 * of the shared style sheet. configure_app_identity does the work through the two helpers above
 * it; run_app calls it as soon as a QApplication exists and before it builds any window. The style
 * sheet is not applied here: run_app sets it on the application right afterwards. APP_STYLESHEET
 * is a QString built during static initialisation, so initialisers of globals in other source
 * files must not read it.
 */
#include "ui/app_identity.h"

#include <QApplication>
#include <QFile>

#ifdef _WIN32
#include <shobjidl.h>
#include <windows.h>
#endif

namespace orvane::ui {

// "padding: a b" is a vertical, b horizontal.
const QString APP_STYLESHEET = R"(
QMainWindow, QDialog { background: #f4f6f8; }
QToolBar { background: #ffffff; border-bottom: 1px solid #dde4e9; padding: 3px 6px; spacing: 4px; }
QToolBar QToolButton { padding: 5px 10px; border-radius: 5px; }
QToolBar QToolButton:hover { background: #e8eef3; }
QToolBar QToolButton:checked { background: #1261a0; color: #ffffff; }
QTabWidget::pane { border: 1px solid #dde4e9; background: #ffffff; border-radius: 4px; }
QTabBar::tab { padding: 6px 9px; background: #eceff2; border: 1px solid #dde4e9; border-bottom: none;
    border-top-left-radius: 5px; border-top-right-radius: 5px; margin-right: 2px; }
QTabBar::tab:selected { background: #ffffff; }
QGroupBox { border: 1px solid #dde4e9; border-radius: 6px; margin-top: 10px; padding-top: 6px;
    background: #ffffff; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #35505e; }
QPushButton { background: #ffffff; border: 1px solid #c8d3da; border-radius: 5px; padding: 6px 12px; }
QPushButton:hover { background: #eef4f8; border-color: #1261a0; }
QPushButton:pressed { background: #dfeaf2; }
QPushButton:disabled { color: #9aa8b1; background: #f0f2f4; }
QLineEdit, QTextEdit, QComboBox { background: #ffffff; border: 1px solid #c8d3da; border-radius: 4px;
    padding: 3px 6px; selection-background-color: #1261a0; }
QLineEdit:focus, QTextEdit:focus, QComboBox:focus { border-color: #1261a0; }
QTreeWidget, QTableWidget { background: #ffffff; border: 1px solid #dde4e9; border-radius: 4px;
    alternate-background-color: #f6f9fb; }
QHeaderView::section { background: #eef1f4; border: none; border-bottom: 1px solid #dde4e9;
    border-right: 1px solid #e6ebef; padding: 4px 6px; color: #35505e; }
QStatusBar { background: #ffffff; border-top: 1px solid #dde4e9; }
QScrollBar:vertical { width: 12px; background: #f0f2f4; }
QScrollBar:horizontal { height: 12px; background: #f0f2f4; }
QScrollBar::handle { background: #c3cdd4; border-radius: 5px; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: #a9b6bf; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QMenu { background: #ffffff; border: 1px solid #dde4e9; padding: 4px; }
QMenu::item { padding: 5px 22px; border-radius: 4px; }
QMenu::item:selected { background: #1261a0; color: #ffffff; }
)";

QIcon app_icon() {
    // The ":/" path names a resource compiled into the program, so this looks there and not on
    // disk. QIcon built from a missing file name would still not be null; returning a default one
    // lets callers rely on isNull().
    if (!QFile::exists(ICON_PATH))
        return QIcon();
    return QIcon(ICON_PATH);
}

void _set_windows_app_user_model_id() {
#ifdef _WIN32
    // Failure only loses the taskbar grouping; start-up goes on.
    const std::wstring id = QString(APP_USER_MODEL_ID).toStdWString();
    (void)SetCurrentProcessExplicitAppUserModelID(id.c_str());
#endif
}

void configure_app_identity(QApplication& app) {
    // These two names are also part of storage paths: Qt builds AppDataLocation from organisation
    // and application name, and default_recovery_dir puts its "recovery" folder below it. Changing
    // either one makes later starts look for snapshots in a different folder.
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);
    // The window titles end in it ("{file} — Orvane Studio"), so the platform
    // adds nothing.
    QApplication::setApplicationDisplayName(APP_FULL_NAME);
    // Ties the windows to the installed launcher entry (orvane.desktop).
    QGuiApplication::setDesktopFileName("orvane");
    app.setWindowIcon(app_icon());
    // Windows expects this ID before the process shows its first window, so the call belongs in
    // this early step.
    _set_windows_app_user_model_id();
}

}  // namespace orvane::ui
