#pragma once

#include <QStringList>

namespace orvane::ui {

class MainWindow;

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
