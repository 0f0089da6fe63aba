#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QApplication;

namespace orvane::ui {

class MainWindow;

inline constexpr const char* APP_NAME = "Orvane";
inline constexpr const char* APP_FULL_NAME = "Orvane Studio";
inline constexpr const char* ORG_NAME = "Orvane Studio";
inline constexpr const char* APP_USER_MODEL_ID = "Orvane.Studio.Desktop";
// The icon and logo are compiled into the program from app/ui/assets.
inline constexpr const char* ICON_PATH = ":/orvane/assets/orvane.ico";
inline constexpr const char* LOGO_PATH = ":/orvane/assets/orvane_logo.png";

// The application-wide style sheet, applied to every window and dialog.
extern const QString APP_STYLESHEET;

// The application icon (16 to 256 px), or an empty icon when the file is missing.
QIcon app_icon();

// Names, organisation, display name, icon and, on Windows, the taskbar
// identity. Safe to call more than once.
void configure_app_identity(QApplication& app);

// On Windows, groups the process under its own taskbar button; elsewhere, and
// on any failure, it does nothing.
void _set_windows_app_user_model_id();

// The start-up step between building the window and showing it: leftovers of
// killed instances are removed from the recovery folder, the snapshots of
// instances that ended abnormally are offered (newest first, until one is
// recovered), and unless one was recovered the first argument after the
// program name that names an existing regular file is opened.
void open_start_file_or_offer_recovery(MainWindow& window, const QStringList& arguments);

// The application's entry: identity and style, the disclaimer gate, the main
// window and the event loop. "--smoke-test" anywhere among the arguments builds
// and closes the main window and returns 0 without any dialog or event loop;
// "--diagram ..." draws one diagram into a file and returns (diagram_export.h).
int run_app(int& argc, char** argv);

}  // namespace orvane::ui
