/*
 * Shows the disclaimer and keeps, in the per-user settings, whether it was acknowledged. The gate
 * reads the stored flag first, opens the dialog only when that flag is unset, and stores it only
 * once the dialog ends as accepted. Reading, recording and resetting each open QSettings with the
 * same organization and application names and the same versioned key, so they work on one value.
 * Rereading uses the same dialog class in its other mode and leaves the settings alone.
 */
#include "ui/disclaimer_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include "ui/app_identity.h"

namespace orvane::ui {

// The commas decide the paragraphs: neighboring literals without a comma between them are one
// string, so a comma lost or added at a line end merges or splits paragraphs.
const QString DISCLAIMER_TEXT =
    QStringList{
        "Orvane Studio is an engineering modeling aid. It helps you build and solve simplified, "
        "steady-state models of thermodynamic and fluid-flow systems. It is a tool for exploration "
        "and "
        "understanding, not an authority.",
        "Orvane Studio can be wrong. Its results come from simplified models and third-party "
        "fluid-property data, and may contain errors or be unsuitable for your specific situation.",
        "You are the engineer. You are responsible for what you build. Before you rely on any "
        "result "
        "for a real design, decision, or system, you must independently verify it - with hand "
        "calculations, established references and standards, physical testing, and review by a "
        "qualified (and where required, licensed) professional.",
        "Do not use Orvane Studio as the sole basis for any decision where a mistake could hurt "
        "someone "
        "or cause damage - anything safety-critical or life-critical, such as pressure vessels, "
        "refrigeration and HVAC equipment, and power or process systems. If a failure could cause "
        "death, injury, property damage, or environmental harm, the output is a starting point "
        "only, "
        "and must be independently verified and tested by qualified people.",
        "This disclaimer is part of the Terms of Service, which you can read at any time from Help "
        "> "
        "Legal. When the disclaimer changes, Orvane Studio asks you to read and acknowledge it "
        "again "
        "before you continue.",
    }
        .join("\n\n");

// The version is part of the key, so a bump from "1" to "2" looks up a key not yet written and
// leaves the old "_v1" entry where it is.
QString disclaimer_settings_key(const QString& version) {
    return "legal/disclaimer_accepted_v" + version;
}

bool disclaimer_accepted() {
    // The default of false makes a missing entry count as not accepted.
    return QSettings(ORG_NAME, APP_NAME).value(disclaimer_settings_key(), false).toBool();
}

void record_disclaimer_accepted() {
    QSettings settings(ORG_NAME, APP_NAME);
    settings.setValue(disclaimer_settings_key(), true);
    // Writes the value out now instead of leaving it to the event loop or the destructor.
    settings.sync();
}

void reset_disclaimer_acceptance() {
    QSettings settings(ORG_NAME, APP_NAME);
    // Removes the current version's entry only; the next call of the gate then asks again.
    settings.remove(disclaimer_settings_key());
    settings.sync();
}

DisclaimerDialog::DisclaimerDialog(QWidget* parent, bool require_acknowledgment) : QDialog(parent) {
    setWindowTitle(require_acknowledgment ? "Orvane - Important: read before use" : "Disclaimer");
    setMinimumSize(560, 480);
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel("Use Orvane Studio at your own engineering risk");
    heading->setStyleSheet("font-size: 15px; font-weight: bold;");
    layout->addWidget(heading);

    auto* scroll = new QScrollArea;
    // Lets the label follow the width of the scroll area, so that the text wraps to it and only
    // its height scrolls.
    scroll->setWidgetResizable(true);
    auto* body = new QLabel(DISCLAIMER_TEXT);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setContentsMargins(4, 4, 12, 4);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* note = new QLabel(
        "The full Terms of Service, Privacy Policy, and Refund Policy are available from the Help "
        "menu.");
    note->setWordWrap(true);
    note->setStyleSheet("color: #5a6b76; font-size: 11px;");
    layout->addWidget(note);

    if (require_acknowledgment) {
        acknowledge_box = new QCheckBox(
            "I understand. I am responsible for independently verifying all results, and I accept "
            "the "
            "Terms of Service.");
        layout->addWidget(acknowledge_box);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        agree_button = buttons->button(QDialogButtonBox::Ok);
        agree_button->setText("Agree and continue");
        // The box starts unticked and toggled() fires only on a change, so the first state has to
        // be set by hand.
        agree_button->setEnabled(false);
        quit_button = buttons->button(QDialogButtonBox::Cancel);
        quit_button->setText("Quit");
        // The signal's bool goes straight into setEnabled(), so unticking the box disables the
        // button again.
        connect(acknowledge_box, &QCheckBox::toggled, agree_button, &QPushButton::setEnabled);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        // Escape and the window's close button reject a QDialog too, so they count as "Quit".
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    } else {
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        close_button = buttons->button(QDialogButtonBox::Close);
        connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
        layout->addWidget(buttons);
    }
}

bool require_disclaimer_acceptance(QWidget* parent) {
    if (disclaimer_accepted())
        return true;
    DisclaimerDialog dialog(parent, true);
    // Nothing is stored on this path, so the next start asks again.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    record_disclaimer_accepted();
    return true;
}

void show_disclaimer(QWidget* parent) {
    DisclaimerDialog dialog(parent, false);
    dialog.exec();
}

}  // namespace orvane::ui
