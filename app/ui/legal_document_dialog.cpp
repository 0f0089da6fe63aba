/*
 * Finds a legal document below the installation root, reads it as UTF-8 and shows it in a modal,
 * scrolling dialog. show_legal_document drives the rest: it asks legal_document_path for the
 * location, and a failed open or read ends in an information box naming that path instead of the
 * dialog.
 */
#include "ui/legal_document_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "version/version.h"

namespace orvane::ui {

std::filesystem::path legal_document_path(const QString& name) {
    // The path is made absolute and tidied without the file having to exist, so the message about
    // a missing document can still name a full location.
    const std::filesystem::path path = installation_root() / "legal" / (name.toStdString() + ".md");
    return std::filesystem::absolute(path).lexically_normal();
}

LegalDocumentDialog::LegalDocumentDialog(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent) {
    setWindowTitle(title);
    setMinimumSize(620, 560);
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* scroll = new QScrollArea;
    // A resizable label takes the width of the viewport, which is what lets its word wrap work
    // inside the scroll area.
    scroll->setWidgetResizable(true);
    text_label = new QLabel(text);
    text_label->setTextFormat(Qt::AutoText);
    text_label->setWordWrap(true);
    text_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_label->setContentsMargins(8, 8, 16, 8);
    scroll->setWidget(text_label);
    layout->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, this,
            &QDialog::accept);
    layout->addWidget(buttons);
}

QString missing_document_message(const QString& title, const std::filesystem::path& path) {
    return "The " + title + " document could not be found at:\n" +
           QString::fromStdU16String(path.u16string()) +
           "\n\nSee the legal/ folder of the Orvane Studio distribution.";
}

void show_legal_document(QWidget* parent, const QString& name, const QString& title) {
    const std::filesystem::path path = legal_document_path(name);
    QFile file(QString::fromStdU16String(path.u16string()));
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::information(parent, title, missing_document_message(title, path));
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // readAll returns whatever it got before a failure, so the error is checked afterwards and a
    // partly read document is not shown as if complete.
    if (file.error() != QFileDevice::NoError) {
        QMessageBox::information(parent, title, missing_document_message(title, path));
        return;
    }
    LegalDocumentDialog dialog(parent, title, text);
    dialog.exec();
}

}  // namespace orvane::ui
