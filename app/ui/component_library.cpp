/*
 * Builds the pane that lists device kinds under their categories and turns a double click or the
 * add button into an add_requested signal carrying the kind. Each kind row keeps its kind string
 * under Qt::UserRole while category rows keep nothing there, and both request paths test that data
 * to tell the two apart. The label above the tree follows the document's active loop; the pane
 * itself only reads the document.
 */
#include "ui/component_library.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/graphics_items.h"
#include "ui/project_document.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

ComponentLibrary::ComponentLibrary(ProjectDocument* document, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    // The child widgets are created without a parent; adding them to the layout hands them to this
    // pane, which then deletes them.
    auto* title = new QLabel("Component Library");
    title->setStyleSheet("font-weight: bold;");
    layout->addWidget(title);

    active_loop_label = new QLabel;
    active_loop_label->setWordWrap(true);
    active_loop_label->setStyleSheet(SECONDARY_TEXT_STYLE);
    layout->addWidget(active_loop_label);

    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setIconSize(QSize(46, 25));
    for (const std::string& category : categories()) {
        auto* category_row = new QTreeWidgetItem(tree, {q(category)});
        // Clearing the flag stops selection only. The row can still be the current one, so
        // selected_kind() checks the stored data as well.
        category_row->setFlags(category_row->flags() & ~Qt::ItemIsSelectable);
        for (const std::string& kind : kinds_in_category(category)) {
            auto* row = new QTreeWidgetItem(category_row, {q(kind)});
            row->setData(0, Qt::UserRole, q(kind));
            row->setToolTip(0, q(COMPONENT_SPECS.at(kind).description));
            row->setIcon(0, component_kind_icon(kind));
        }
        category_row->setExpanded(true);
    }
    connect(tree, &QTreeWidget::itemDoubleClicked, this, &ComponentLibrary::_on_double_clicked);
    layout->addWidget(tree, 1);

    add_button = new QPushButton("Add Selected Component");
    connect(add_button, &QPushButton::clicked, this, &ComponentLibrary::_on_add_clicked);
    layout->addWidget(add_button);

    auto* hint = new QLabel(
        "Double-click a device to add it at the center.\n"
        "Ctrl+drag zooms with the wheel. Drag empty space for box selection.");
    hint->setWordWrap(true);
    hint->setStyleSheet(SECONDARY_TEXT_STYLE);
    layout->addWidget(hint);

    if (document) {
        auto follow = [this, document] { set_active_loop(document->project().active_loop()); };
        // With this pane as the context object, both connections end when it is destroyed.
        connect(document, &ProjectDocument::loops_changed, this, follow);
        connect(document, &ProjectDocument::project_replaced, this, follow);
        // The signals report later changes only, so the first text is set here, after the label
        // exists.
        follow();
    }
}

void ComponentLibrary::set_active_loop(const Loop& loop) {
    active_loop_label->setText(QString::fromUtf8("New devices \u2192 ") + q(loop.name) + " (" +
                               q(loop.fluid) + ")");
}

std::optional<std::string> ComponentLibrary::selected_kind() const {
    const QTreeWidgetItem* item = tree->currentItem();
    if (!item)
        return std::nullopt;
    const QVariant kind = item->data(0, Qt::UserRole);
    if (!kind.isValid())
        return std::nullopt;
    return kind.toString().toStdString();
}

void ComponentLibrary::_on_double_clicked(QTreeWidgetItem* item, int) {
    if (!item)
        return;
    // A double click on a category row arrives here too; its data is invalid, so nothing is
    // requested.
    const QVariant kind = item->data(0, Qt::UserRole);
    if (kind.isValid())
        emit add_requested(kind.toString());
}

void ComponentLibrary::_on_add_clicked() {
    if (const auto kind = selected_kind())
        emit add_requested(QString::fromStdString(*kind));
}

}  // namespace orvane::ui
