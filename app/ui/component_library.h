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

class MainWindow;

// Secondary texts of the Workbench.
inline constexpr const char* SECONDARY_TEXT_STYLE = "color: #5a6b76; font-size: 10px;";

// The left pane: the catalogue's kinds by category, with the loop that
// receives new devices. A double click or the add button places the kind at
// the centre of the view.
class ComponentLibrary : public QWidget {
    Q_OBJECT
  public:
    explicit ComponentLibrary(MainWindow* window);

    // "New devices → {loop name} ({loop fluid})".
    void set_active_loop(const Loop& loop);
    // The kind of the current row; absent for a category row or no row.
    std::optional<std::string> _selected_kind() const;
    void _on_double_clicked(QTreeWidgetItem* item, int column);
    void _on_add_clicked();

    MainWindow* window;
    QLabel* active_loop_label = nullptr;
    QTreeWidget* tree = nullptr;
    QPushButton* add_button = nullptr;
};

}  // namespace orvane::ui
