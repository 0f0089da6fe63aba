#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

namespace orvane::ui {

class ProjectDocument;
struct ModelChange;

// Role of the (kind word, id) pair on feature-tree rows: a QStringList.
inline constexpr int FEATURE_TREE_DATA_ROLE = Qt::UserRole;

// Every loop with its devices and states, brought up to date after every
// change of the document. A click on a device or state row asks for that record to be
// selected on the canvas.
class FeatureTree : public QTreeWidget {
    Q_OBJECT
  public:
    explicit FeatureTree(ProjectDocument* document, QWidget* parent = nullptr);

    // Matches the rows to the project, changing only the rows that differ.
    void refresh();

  signals:
    // kind is "component" or "connection".
    void record_clicked(const QString& kind, const QString& id);

  private:
    // Follows a change that only adds records at the end or takes records
    // out, row by row; false (nothing done) for any other change.
    bool _follow(const ModelChange& change);
    void _on_clicked(QTreeWidgetItem* item, int column);
    // Widens the first column to fit `items` (never narrows it).
    void _widen_for(const std::vector<QTreeWidgetItem*>& items);
    // Refreshes and fits the first column to every row.
    void _refresh_whole();

    ProjectDocument* _document;
};

}  // namespace orvane::ui
