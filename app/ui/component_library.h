#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "domain/model.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane::ui {

class ProjectDocument;

// Secondary texts of the Workbench.
inline constexpr const char* SECONDARY_TEXT_STYLE = "color: #5a6b76; font-size: 10px;";

// The left pane: the catalogue's kinds by category, with the loop that
// receives new devices. A double click or the add button asks for the kind to
// be placed (add_requested).
class ComponentLibrary : public QWidget {
    Q_OBJECT
  public:
    // Follows the document's active loop; without a document it shows none.
    explicit ComponentLibrary(ProjectDocument* document = nullptr, QWidget* parent = nullptr);

    // "New devices → {loop name} ({loop fluid})".
    void set_active_loop(const Loop& loop);
    // The kind of the current row; absent for a category row or no row.
    std::optional<std::string> selected_kind() const;

    QLabel* active_loop_label = nullptr;
    QTreeWidget* tree = nullptr;
    QPushButton* add_button = nullptr;

  signals:
    void add_requested(const QString& kind);

  private:
    void _on_double_clicked(QTreeWidgetItem* item, int column);
    void _on_add_clicked();
};

}  // namespace orvane::ui
