#pragma once

#include <QTreeWidget>
#include <string>

namespace orvane::ui {

class ProjectDocument;

// Role of the (kind word, id) pair on feature-tree rows: a QStringList.
inline constexpr int FEATURE_TREE_DATA_ROLE = Qt::UserRole;

// Every loop with its devices and states, rebuilt after every change of the
// document. A click on a device or state row asks for that record to be
// selected on the canvas.
class FeatureTree : public QTreeWidget {
    Q_OBJECT
  public:
    explicit FeatureTree(ProjectDocument* document, QWidget* parent = nullptr);

    void refresh();

  signals:
    // kind is "component" or "connection".
    void record_clicked(const QString& kind, const QString& id);

  private:
    void _on_clicked(QTreeWidgetItem* item, int column);

    ProjectDocument* _document;
};

}  // namespace orvane::ui
