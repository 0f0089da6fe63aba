#include "ui/feature_tree.h"

#include <QHash>
#include <QHeaderView>
#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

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
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    header()->setStretchLastSection(true);
    // Every row is one line of the same font: the view need not measure each.
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemClicked, this, &FeatureTree::_on_clicked);
    connect(document, &ProjectDocument::changed, this, [this](const ModelChange& change) {
        // Moves and turns show nowhere in the tree.
        if (change.affects_solution() || change.loops_changed() || change.active_loop_changed)
            refresh();
    });
    connect(document, &ProjectDocument::project_replaced, this, &FeatureTree::_refresh_whole);
    _refresh_whole();
}

namespace {

struct Row {
    QString text;
    QStringList data;  // (kind word, id)
};

QTreeWidgetItem* new_row(const Row& row) {
    auto* item = new QTreeWidgetItem(QStringList{row.text});
    item->setData(0, FEATURE_TREE_DATA_ROLE, row.data);
    return item;
}

void set_text(QTreeWidgetItem* item, int column, const QString& text) {
    if (item->text(column) != text)
        item->setText(column, text);
}

// Brings the children of `parent` to `rows`, keyed by record id: rows of
// records that stay are updated in place and keep their selection, so one
// edit costs a few row changes instead of a new tree.
// A change of more rows than this builds the rows anew in one insertion:
// the view would otherwise hear of each row on its own.
constexpr std::size_t FEW_ROWS = 256;

// A heading holds rows of one kind of record: the id alone tells them apart.
QString row_key(const QStringList& data) {
    return data.value(1);
}

void sync_rows(QTreeWidgetItem* parent, const std::vector<Row>& rows,
               std::vector<QTreeWidgetItem*>& touched) {
    QHash<QString, QTreeWidgetItem*> present;
    present.reserve(parent->childCount());
    for (int i = 0; i < parent->childCount(); ++i)
        present.insert(row_key(parent->child(i)->data(0, FEATURE_TREE_DATA_ROLE).toStringList()),
                       parent->child(i));
    std::size_t staying = 0;
    for (const Row& row : rows)
        staying += present.contains(row_key(row.data)) ? 1 : 0;
    const std::size_t added = rows.size() - staying;
    const std::size_t removed = static_cast<std::size_t>(parent->childCount()) - staying;
    if (added + removed > FEW_ROWS) {
        QList<QTreeWidgetItem*> old = parent->takeChildren();
        QList<QTreeWidgetItem*> fresh;
        fresh.reserve(static_cast<qsizetype>(rows.size()));
        for (const Row& row : rows) {
            QTreeWidgetItem* item = present.take(row_key(row.data));
            if (!item) {
                item = new_row(row);
                touched.push_back(item);
            } else if (item->text(0) != row.text) {
                item->setText(0, row.text);
                touched.push_back(item);
            }
            fresh.push_back(item);
        }
        qDeleteAll(present);  // the rows of records that went
        parent->addChildren(fresh);
        return;
    }
    std::set<QStringList> wanted;
    for (const Row& row : rows)
        wanted.insert(row.data);
    for (int i = parent->childCount() - 1; i >= 0; --i)
        if (!wanted.count(parent->child(i)->data(0, FEATURE_TREE_DATA_ROLE).toStringList()))
            delete parent->takeChild(i);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        QTreeWidgetItem* item = nullptr;
        for (int k = i; k < parent->childCount(); ++k) {
            if (parent->child(k)->data(0, FEATURE_TREE_DATA_ROLE).toStringList() == row.data) {
                item = parent->child(k);
                if (k != i)
                    parent->insertChild(i, parent->takeChild(k));
                break;
            }
        }
        if (!item) {
            item = new_row(row);
            parent->insertChild(i, item);
            touched.push_back(item);
            continue;
        }
        if (item->text(0) != row.text) {
            item->setText(0, row.text);
            touched.push_back(item);
        }
    }
}

}  // namespace

void FeatureTree::refresh() {
    const Project& project = _document->project();
    std::vector<QTreeWidgetItem*> touched;
    std::unordered_map<std::string_view, const Component*> by_id;
    by_id.reserve(project.components.size());
    for (const Component& c : project.components)
        by_id.emplace(c.id, &c);
    int index = 0;
    for (const Loop& loop : project.loops) {
        QTreeWidgetItem* loop_row = index < topLevelItemCount() ? topLevelItem(index) : nullptr;
        if (!loop_row) {
            loop_row = new QTreeWidgetItem(this, {q(loop.name), q(loop.fluid)});
            new QTreeWidgetItem(loop_row, {"Devices", ""});
            new QTreeWidgetItem(loop_row, {"States", ""});
            loop_row->setExpanded(true);
            loop_row->child(0)->setExpanded(true);
            loop_row->child(1)->setExpanded(true);
            touched.push_back(loop_row);
        }
        if (loop_row->text(0) != q(loop.name))
            touched.push_back(loop_row);
        set_text(loop_row, 0, q(loop.name));
        set_text(loop_row, 1, q(loop.fluid));
        std::vector<Row> devices;
        for (const Component* c : project.components_in_loop(loop.id)) {
            devices.push_back({q(c->name) + " (" + q(c->kind) + ")", {"component", q(c->id)}});
        }
        // A state belongs to the loop of the port it leaves: an exchanger's
        // cold outlet to its cold side's loop.
        std::vector<Row> states;
        for (const Connection& s : project.connections) {
            const auto from = by_id.find(s.from_component);
            if (from != by_id.end() && port_loop_id(*from->second, s.from_port) == loop.id)
                states.push_back({q(s.name.empty() ? s.id : s.name), {"connection", q(s.id)}});
        }
        sync_rows(loop_row->child(0), devices, touched);
        sync_rows(loop_row->child(1), states, touched);
        ++index;
    }
    while (topLevelItemCount() > index)
        delete takeTopLevelItem(index);
    _widen_for(touched);
}

void FeatureTree::_widen_for(const std::vector<QTreeWidgetItem*>& touched) {
    // Measuring every row on every change is what made a large tree slow;
    // the new and renamed rows are enough to keep the first column wide
    // enough. It is measured whole again when a project is opened. Of
    // thousands of new rows, those with the longest texts are measured.
    constexpr std::size_t MEASURED = 64;
    std::vector<QTreeWidgetItem*> items = touched;
    if (items.size() > MEASURED) {
        std::partial_sort(items.begin(), items.begin() + MEASURED, items.end(),
                          [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
                              return a->text(0).size() > b->text(0).size();
                          });
        items.resize(MEASURED);
    }
    int needed = columnWidth(0);
    for (QTreeWidgetItem* item : items) {
        int depth = rootIsDecorated() ? 1 : 0;
        for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            ++depth;
        needed =
            std::max(needed, sizeHintForIndex(indexFromItem(item)).width() + depth * indentation());
    }
    if (needed != columnWidth(0))
        setColumnWidth(0, needed);
}

void FeatureTree::_refresh_whole() {
    refresh();
    resizeColumnToContents(0);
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
