#include "ui/feature_tree.h"

#include <QHeaderView>
#include <set>

#include "ui/project_document.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

FeatureTree::FeatureTree(ProjectDocument* document, QWidget* parent)
    : QTreeWidget(parent), _document(document) {
    setHeaderLabels({"Item", "Loop"});
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemClicked, this, &FeatureTree::_on_clicked);
    connect(document, &ProjectDocument::changed, this, [this](const ModelChange& change) {
        // Moves and turns show nowhere in the tree.
        if (change.affects_solution() || change.loops_changed() || change.active_loop_changed)
            refresh();
    });
    connect(document, &ProjectDocument::project_replaced, this, &FeatureTree::refresh);
    refresh();
}

void FeatureTree::refresh() {
    clear();
    const Project& project = _document->project();
    for (const Loop& loop : project.loops) {
        auto* loop_row = new QTreeWidgetItem(this, {q(loop.name), q(loop.fluid)});
        auto* devices = new QTreeWidgetItem(loop_row, {"Devices", ""});
        auto* states = new QTreeWidgetItem(loop_row, {"States", ""});
        std::set<std::string> members;
        for (const Component* c : project.components_in_loop(loop.id)) {
            members.insert(c->id);
            auto* row = new QTreeWidgetItem(devices, {q(c->name) + " (" + q(c->kind) + ")"});
            row->setData(0, FEATURE_TREE_DATA_ROLE, QStringList{"component", q(c->id)});
        }
        for (const Connection& s : project.connections) {
            if (!members.count(s.from_component))
                continue;
            auto* row = new QTreeWidgetItem(states, {q(s.name.empty() ? s.id : s.name)});
            row->setData(0, FEATURE_TREE_DATA_ROLE, QStringList{"connection", q(s.id)});
        }
    }
    expandAll();
}

void FeatureTree::_on_clicked(QTreeWidgetItem* item, int) {
    if (!item)
        return;
    const QStringList row_data = item->data(0, FEATURE_TREE_DATA_ROLE).toStringList();
    if (row_data.size() != 2)
        return;
    emit record_clicked(row_data[0], row_data[1]);
}

}  // namespace orvane::ui
