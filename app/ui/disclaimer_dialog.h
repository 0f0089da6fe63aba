#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;

namespace orvane::ui {

// Bumping it makes every user acknowledge the disclaimer again.
inline constexpr const char* DISCLAIMER_VERSION = "1";

// Five paragraphs separated by blank lines.
extern const QString DISCLAIMER_TEXT;

// "legal/disclaimer_accepted_v{version}" in the per-user settings.
QString disclaimer_settings_key(const QString& version = DISCLAIMER_VERSION);

bool disclaimer_accepted();
void record_disclaimer_accepted();
void reset_disclaimer_acceptance();

// The disclaimer, either as the first-run gate (a check box and "Agree and
// continue" / "Quit") or for rereading (a single "Close").
class DisclaimerDialog : public QDialog {
    Q_OBJECT
  public:
    DisclaimerDialog(QWidget* parent, bool require_acknowledgment);

    QCheckBox* acknowledge_box = nullptr;  // acknowledgment mode only
    QPushButton* agree_button = nullptr;   // acknowledgment mode only
    QPushButton* quit_button = nullptr;    // acknowledgment mode only
    QPushButton* close_button = nullptr;   // informational mode only
};

// True when the application may go on: at once when the acknowledgment is
// stored, else after the user agrees (which is then stored). Declining or
// closing the dialog stores nothing and returns false.
bool require_disclaimer_acceptance(QWidget* parent);

// The disclaimer for rereading, modal.
void show_disclaimer(QWidget* parent);

}  // namespace orvane::ui
