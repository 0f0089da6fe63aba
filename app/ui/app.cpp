#include "ui/app.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/model.h"
#include "ui/app_identity.h"
#include "ui/autosave.h"
#include "ui/diagram_export.h"
#include "ui/disclaimer_dialog.h"
#include "ui/main_window.h"
#include "version/version.h"

namespace orvane::ui {

void open_start_file_or_offer_recovery(MainWindow& window, const QStringList& arguments) {
    window.autosave->remove_leftovers();
    // Unsaved work comes first, whatever the command line: the file argument is
    // opened unless a snapshot was recovered instead.
    window.offer_recovery();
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
        // argv as the system gave it (less what Qt took): file names need not be UTF-8.
        std::vector<std::string> arguments;
        bool after_switch = false;
        for (int i = 1; i < argc; ++i) {
            if (after_switch)
                arguments.emplace_back(argv[i]);
            else
                after_switch = std::string_view(argv[i]) == DIAGRAM_SWITCH;
        }
        return run_diagram_export(arguments);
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
