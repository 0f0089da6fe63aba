#include "ui/app.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "domain/model.h"
#include "ui/autosave.h"
#include "ui/diagram_export.h"
#include "ui/disclaimer_dialog.h"
#include "ui/main_window.h"
#include "version/version.h"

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
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);
    QApplication::setApplicationDisplayName(APP_NAME);
    app.setWindowIcon(app_icon());
    _set_windows_app_user_model_id();
}

void open_start_file_or_offer_recovery(MainWindow& window, const QStringList& arguments) {
    window.autosave->remove_leftovers();
    // Unsaved work comes first, whatever the command line: the file argument is
    // opened unless a snapshot was recovered instead.
    window._offer_recovery();
    if (window.autosave->slot())
        return;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (QFileInfo(arguments[i]).isFile()) {
            // A failure has been shown; the empty project stays.
            window.load_path(arguments[i].toStdString(), false);
            return;
        }
    }
}

int run_app(int& argc, char** argv) {
    const bool diagram_export = wants_diagram_export(argc, argv);
    // A picture needs no screen: draw it offscreen unless a platform is chosen.
    if (diagram_export && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QApplication> owned;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        owned = std::make_unique<QApplication>(argc, argv);
        app = owned.get();
    }
    configure_app_identity(*app);
    app->setStyleSheet(APP_STYLESHEET);

    if (diagram_export) {
        const QStringList arguments = QApplication::arguments();
        return run_diagram_export(arguments.mid(arguments.indexOf(DIAGRAM_SWITCH) + 1));
    }

    bool smoke_test = false;
    for (int i = 0; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == "--smoke-test")
            smoke_test = true;

    // Every title and the About box show the version: without it there is no window.
    try {
        (void)get_version();
    } catch (const FileError& e) {
        if (smoke_test)
            std::fprintf(stderr, "%s\n", e.what());
        else
            QMessageBox::critical(nullptr, APP_FULL_NAME, QString::fromUtf8(e.what()));
        return 1;
    }

    if (smoke_test) {
        MainWindow window{Project()};
        window.show();
        window.close();
        return 0;
    }

    if (!require_disclaimer_acceptance(nullptr))
        return 0;

    MainWindow window{Project()};
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    open_start_file_or_offer_recovery(window, arguments);
    window.start_autosave();
    window.show();
    window.start_update_check();
    return app->exec();
}

}  // namespace orvane::ui
