#include "ui/guided_panel.h"

#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>

#include "ui/project_document.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr const char* INTRO_STYLE = "color:#5a6b76;font-size:10px;padding:8px 10px 0;";
constexpr const char* BUTTON_STYLE = "padding:6px 12px;";
constexpr const char* DETAIL_STYLE = "color:#2d3e4b;";
constexpr const char* SECTION_STYLE =
    "color:#5a6b76;font-size:10px;font-weight:700;letter-spacing:0.08em;padding-top:8px;";
constexpr const char* DONE_STYLE = "color:#1d6b32;font-weight:400;";
constexpr const char* OPEN_STYLE = "color:#2d3e4b;font-weight:600;";
constexpr const char* HINT_STYLE = "color:#5a6b76;font-size:10px;padding-left:20px;";
constexpr const char* STEP_STYLE = "color:#2d3e4b;padding-left:2px;";
constexpr const char* CROSS_STYLE =
    "color:#a12626;font-weight:600;background:#fbeaea;border:1px solid #e3b5b5;"
    "border-radius:4px;padding:6px 8px;";

}  // namespace

QString level_color(std::string_view level) {
    if (level == LEVEL_NEEDS_INFO)
        return "#b26a00";
    if (level == LEVEL_CONFLICT)
        return "#a12626";
    if (level == LEVEL_READY)
        return "#1d6b32";
    return "#1261a0";  // empty, building and anything else
}

GuidedPanel::GuidedPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    intro_label = new QLabel(GUIDED_INTRO_TEXT);
    intro_label->setWordWrap(true);
    intro_label->setStyleSheet(INTRO_STYLE);
    layout->addWidget(intro_label);

    scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    body = new QVBoxLayout(content);
    body->setContentsMargins(10, 8, 10, 8);
    body->setSpacing(6);
    body->addStretch(1);
    scroll->setWidget(content);
    // The tab page shows through, so the body reads as one page with the introduction.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    check_button = new QPushButton("Check my setup");
    example_button = new QPushButton("Open an example to learn from");
    for (QPushButton* b : {check_button, example_button}) {
        b->setStyleSheet(BUTTON_STYLE);
        layout->addWidget(b);
    }
    connect(check_button, &QPushButton::clicked, this, [this] {
        if (on_check)
            on_check();
    });
    connect(example_button, &QPushButton::clicked, this, [this] {
        if (on_example)
            on_example();
    });
}

QLabel* GuidedPanel::_add_label(const QString& text, const QString& style) {
    // Labels are kept by style and reused: a new text on a label is cheap,
    // a new label or a new style sheet costs a parse and a polish.
    std::vector<QLabel*>& kept = _labels[style];
    std::size_t& taken = _taken[style];
    QLabel* label = nullptr;
    if (taken < kept.size()) {
        label = kept[taken];
        if (label->text() != text)
            label->setText(text);
    } else {
        label = new QLabel(text, scroll->widget());
        // Issue texts come from the solver; nothing in them is markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(style);
        kept.push_back(label);
    }
    ++taken;
    _order.push_back(label);
    return label;
}

void GuidedPanel::_place_labels() {
    // Showing a label lays the body out at once; with the layout off while
    // labels move and show, it is laid out once, before the next paint.
    body->setEnabled(false);
    const std::set<QLabel*> shown(_order.begin(), _order.end());
    // The rendering's labels go first, in order. A label moved in the layout
    // loses its cached sizes, so labels of the last rendering that are not
    // shown now step to the back instead of pushing the rest along.
    for (int i = 0; i < static_cast<int>(_order.size()); ++i) {
        QLabel* want = _order[static_cast<std::size_t>(i)];
        for (;;) {
            QLayoutItem* at = body->itemAt(i);
            auto* there = at ? qobject_cast<QLabel*>(at->widget()) : nullptr;
            if (there == want)
                break;
            if (there && !shown.count(there) && body->indexOf(want) > i) {
                body->removeWidget(there);
                body->insertWidget(body->count() - 1, there);  // before the closing stretch
                continue;
            }
            if (body->indexOf(want) >= 0)
                body->removeWidget(want);
            body->insertWidget(i, want);
            break;
        }
    }
    for (const auto& [style, kept] : _labels)
        for (QLabel* label : kept)
            if (!shown.count(label))
                label->setVisible(false);
    for (QLabel* label : _order)
        if (label->isHidden())
            label->setVisible(true);
    body->setEnabled(true);
    body->invalidate();
}

void GuidedPanel::follow(ProjectDocument* document) {
    auto refresh = [this, document] {
        const std::optional<SolveResult>& result = document->solve_result();
        set_guidance(assess_setup(document->project(), result ? &*result : nullptr));
    };
    connect(document, &ProjectDocument::changed, this, [refresh](const ModelChange& change) {
        // Positions and the active loop tell the coach nothing.
        if (change.affects_solution())
            refresh();
    });
    connect(document, &ProjectDocument::result_held, this, refresh);
    connect(document, &ProjectDocument::result_dropped, this, refresh);
    connect(document, &ProjectDocument::project_replaced, this, refresh);
    refresh();
}

void GuidedPanel::set_guidance(const SetupGuidance& g) {
    if (guidance && *guidance == g)
        return;  // the labels show it already
    guidance = g;
    headline_text = q(g.headline);
    level = g.level;
    const QString colour = level_color(g.level);

    _taken.clear();
    _order.clear();
    // A temperature cross makes every figure below doubtful: it comes first.
    for (std::size_t i = 0; i < g.temperature_crosses && i < g.warnings.size(); ++i)
        _add_label(QString::fromUtf8("\u26a0  ") + q(g.warnings[i]), CROSS_STYLE);
    _add_label(headline_text, "color:" + colour + ";font-size:14px;font-weight:700;");
    // Inputs the solve did not use as given, in the headline's colour.
    for (std::size_t i = g.temperature_crosses; i < g.warnings.size(); ++i)
        _add_label(QString::fromUtf8("\u26a0  ") + q(g.warnings[i]),
                   "color:" + level_color(LEVEL_NEEDS_INFO) + ";font-weight:600;");
    _add_label(q(g.detail), DETAIL_STYLE);
    _add_label(QString("Checklist").toUpper(), SECTION_STYLE);
    for (const ChecklistItem& item : g.checklist) {
        if (item.done) {
            _add_label(QString::fromUtf8("\u2611  ") + q(item.label), DONE_STYLE);
            continue;
        }
        _add_label(QString::fromUtf8("\u2610  ") + q(item.label), OPEN_STYLE);
        if (!item.hint.empty())
            _add_label(q(item.hint), HINT_STYLE);
    }
    if (!g.next_steps.empty()) {
        _add_label(QString("What to do next").toUpper(), SECTION_STYLE);
        for (const std::string& step : g.next_steps)
            _add_label(QString::fromUtf8("\u2192  ") + q(step), STEP_STYLE);
    }

    _place_labels();
    check_button->setEnabled(g.level != LEVEL_EMPTY);
}

}  // namespace orvane::ui
