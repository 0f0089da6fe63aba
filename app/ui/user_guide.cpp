/*
 * Reads the Markdown guide from disk, swaps a marker in it for a component reference generated at
 * that moment, and shows the result in a modal dialog. Reading is kept apart from showing, so an
 * unreadable guide ends in a message naming the path instead of an empty window.
 */
#include "ui/user_guide.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "domain/catalogue.h"
#include "version/version.h"

namespace orvane::ui {

namespace {

// Must match the guide's text character for character; otherwise replace() finds nothing and the
// reference is left out without an error.
constexpr const char* REFERENCE_MARKER = "<!-- component reference -->";

}  // namespace

std::filesystem::path user_guide_path() {
    return std::filesystem::absolute(installation_root() / "guide" / "user_guide.md")
        .lexically_normal();
}

std::optional<QString> user_guide_markdown() {
    // Going through UTF-16 keeps non-ASCII folder names intact whatever the local 8-bit encoding
    // is.
    QFile file(QString::fromStdU16String(user_guide_path().u16string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    // readAll() cannot report a failure through its result, so a guide cut short by a read error
    // is caught here.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    text.replace(REFERENCE_MARKER, QString::fromStdString(component_reference_markdown()));
    return text;
}

UserGuideDialog::UserGuideDialog(QWidget* parent, const QString& markdown) : QDialog(parent) {
    setWindowTitle("User Guide");
    resize(900, 760);
    auto* layout = new QVBoxLayout(this);
    browser = new QTextBrowser;
    browser->setOpenExternalLinks(false);
    browser->setMarkdown(markdown);
    layout->addWidget(browser, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, this,
            &QDialog::accept);
    layout->addWidget(buttons);
}

void show_user_guide(QWidget* parent) {
    const std::optional<QString> markdown = user_guide_markdown();
    if (!markdown) {
        QMessageBox::information(parent, "User Guide",
                                 "The user guide could not be found at:\n" +
                                     QString::fromStdU16String(user_guide_path().u16string()));
        return;
    }
    UserGuideDialog dialog(parent, *markdown);
    dialog.exec();
}

}  // namespace orvane::ui
