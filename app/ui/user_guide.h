#pragma once

// Help › User Guide: the manual shipped under guide/ of the installation root,
// with its component reference written from the catalogue at the moment it
// opens, shown rendered in the window.

#include <QDialog>
#include <QString>
#include <filesystem>
#include <optional>

class QTextBrowser;

namespace orvane::ui {

// guide/user_guide.md under the installation root.
std::filesystem::path user_guide_path();

// The guide's Markdown with the catalogue's component reference in place of
// its marker; nothing when the file cannot be read.
std::optional<QString> user_guide_markdown();

class UserGuideDialog : public QDialog {
    Q_OBJECT
  public:
    UserGuideDialog(QWidget* parent, const QString& markdown);
    QTextBrowser* browser = nullptr;
};

// Opens the guide, or says where it was looked for.
void show_user_guide(QWidget* parent);

}  // namespace orvane::ui
