#pragma once

// `orvane --diagram`: draws one cycle diagram of a project, or the T-Q
// diagram of one of its exchangers, into a PNG or SVG file without opening a
// window, for reports and scripts (the headless orvane-cli stays free of Qt
// and prints only the curve records).

#include <QSize>
#include <string>
#include <vector>

namespace orvane::ui {

inline constexpr const char* DIAGRAM_SWITCH = "--diagram";
inline constexpr const char* DIAGRAM_USAGE =
    "usage: orvane --diagram (FILE | --example ID) Ts|Pv|Ph|Hs (--png OUT | --svg OUT) "
    "[--size WxH]\n"
    "       orvane --diagram (FILE | --example ID) TQ --component NAME (--png OUT | --svg OUT) "
    "[--size WxH]";
// The picture's size when none is given: the plot's size in the diagram dialog.
inline constexpr QSize DEFAULT_DIAGRAM_SIZE{860, 720};

// True when the command line asks for a diagram picture.
bool wants_diagram_export(int argc, char** argv);

// Solves the project, builds the curves the diagram dialogs draw and writes
// the plot; returns the exit status (0 written, 1 not solved, no such diagram
// or not written, 2 bad usage or an unreadable project), with one sentence on
// stderr.
// `arguments` are those after the switch, as the system's bytes.
int run_diagram_export(const std::vector<std::string>& arguments);

}  // namespace orvane::ui
