#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>

class QLabel;

namespace orvane::ui {

// Names of the shipped legal documents, each at legal/{name}.md.
inline constexpr const char* TERMS_OF_SERVICE = "TERMS_OF_SERVICE";
inline constexpr const char* PRIVACY_POLICY = "PRIVACY_POLICY";
inline constexpr const char* REFUND_POLICY = "REFUND_POLICY";

// The absolute, normalised path of legal/{name}.md under the installation
// root, the folder that also holds VERSION.
std::filesystem::path legal_document_path(const QString& name);

// A document's text shown as it is (Markdown unrendered), modal, with a
// "Close" button.
class LegalDocumentDialog : public QDialog {
    Q_OBJECT
  public:
    LegalDocumentDialog(QWidget* parent, const QString& title, const QString& text);

    QLabel* text_label = nullptr;
};

// The text of the information box shown when a document cannot be read.
QString missing_document_message(const QString& title, const std::filesystem::path& path);

// Shows the document, or the "could not be found" box when it cannot be read.
void show_legal_document(QWidget* parent, const QString& name, const QString& title);

}  // namespace orvane::ui
