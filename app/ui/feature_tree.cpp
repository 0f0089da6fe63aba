#include "ui/feature_tree.h"

#include <QHash>
#include <QHeaderView>
#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>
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
        if ((change.affects_solution() || change.loops_changed() || change.active_loop_changed) &&
            !_follow(change))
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

namespace {

// True when `added` are the last records of `records`, in their order.
template <class Records>
bool added_at_end(const Records& records, const std::vector<std::string>& added) {
    if (added.size() > records.size())
        return false;
    auto record = std::prev(records.end(), static_cast<std::ptrdiff_t>(added.size()));
    for (const std::string& id : added)
        if ((record++)->id != id)
            return false;
    return true;
}

// Takes the rows of `ids` from under `parent`, all at once when they are many.
void remove_rows(QTreeWidgetItem* parent, const std::unordered_set<std::string_view>& ids) {
    const auto gone = [&](QTreeWidgetItem* row) {
        const QString id = row->data(0, FEATURE_TREE_DATA_ROLE).toStringList().value(1);
        return ids.count(id.toStdString()) != 0;
    };
    if (ids.size() <= FEW_ROWS) {
        for (int i = parent->childCount() - 1; i >= 0; --i)
            if (gone(parent->child(i)))
                delete parent->takeChild(i);
        return;
    }
    QList<QTreeWidgetItem*> kept;
    for (QTreeWidgetItem* row : parent->takeChildren()) {
        if (gone(row))
            delete row;
        else
            kept.push_back(row);
    }
    parent->addChildren(kept);
}

}  // namespace

bool FeatureTree::_follow(const ModelChange& change) {
    // Records added at the end (an add, a paste, its redo) or taken out (a
    // delete, an undo of a paste) change only their own rows; anything else
    // is matched row by row.
    const Project& project = _document->project();
    if (change.loops_changed() || change.active_loop_changed || change.settings_changed ||
        change.connection_order_changed || !change.components_changed.empty() ||
        !change.connections_changed.empty() ||
        topLevelItemCount() != static_cast<int>(project.loops.size()) ||
        !added_at_end(project.components, change.components_added) ||
        !added_at_end(project.connections, change.connections_added))
        return false;
    std::unordered_map<std::string_view, int> loop_rows;
    int index = 0;
    for (const Loop& loop : project.loops)
        loop_rows.emplace(loop.id, index++);
    const auto group = [&](const std::string& loop_id, int child) -> QTreeWidgetItem* {
        const auto found = loop_rows.find(loop_id);
        return found == loop_rows.end() ? nullptr : topLevelItem(found->second)->child(child);
    };
    const auto first_added = std::prev(project.components.end(),
                                       static_cast<std::ptrdiff_t>(change.components_added.size()));
    // A record outside every loop: the full match tells what to show.
    for (auto c = first_added; c != project.components.end(); ++c)
        if (!loop_rows.count(c->loop_id))
            return false;

    const std::unordered_set<std::string_view> removed_components(change.components_removed.begin(),
                                                                  change.components_removed.end());
    const std::unordered_set<std::string_view> removed_connections(
        change.connections_removed.begin(), change.connections_removed.end());
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (!removed_components.empty())
            remove_rows(topLevelItem(i)->child(0), removed_components);
        if (!removed_connections.empty())
            remove_rows(topLevelItem(i)->child(1), removed_connections);
    }

    // New rows go to the end of their loop's headings, gathered per heading.
    std::unordered_map<QTreeWidgetItem*, QList<QTreeWidgetItem*>> fresh;
    std::vector<QTreeWidgetItem*> touched;
    for (auto component = first_added; component != project.components.end(); ++component) {
        QTreeWidgetItem* devices = group(component->loop_id, 0);
        QTreeWidgetItem* row = new_row({q(component->name) + " (" + q(component->kind) + ")",
                                        {"component", q(component->id)}});
        fresh[devices].push_back(row);
        touched.push_back(row);
    }
    std::unordered_map<std::string_view, const Component*> by_id;
    if (!change.connections_added.empty())
        for (const Component& c : project.components)
            by_id.emplace(c.id, &c);
    auto stream = std::prev(project.connections.end(),
                            static_cast<std::ptrdiff_t>(change.connections_added.size()));
    for (; stream != project.connections.end(); ++stream) {
        const auto from = by_id.find(stream->from_component);
        if (from == by_id.end())
            continue;  // a stream from nowhere has no row
        QTreeWidgetItem* states = group(port_loop_id(*from->second, stream->from_port), 1);
        if (!states)
            continue;
        QTreeWidgetItem* row = new_row(
            {q(stream->name.empty() ? stream->id : stream->name), {"connection", q(stream->id)}});
        fresh[states].push_back(row);
        touched.push_back(row);
    }
    for (auto& [heading, rows] : fresh)
        heading->addChildren(rows);
    _widen_for(touched);
    return true;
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
