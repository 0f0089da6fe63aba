#pragma once

// Who the application is: its names, icon and look, shared by the program,
// its picture tools and the window tests.

#include <QIcon>
#include <QString>

class QApplication;

namespace orvane::ui {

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

}  // namespace orvane::ui
