#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/guidance.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvane::ui {

class ProjectDocument;

// Headline colour of a guidance level; #1261a0 for a level it does not know.
QString level_color(std::string_view level);

inline constexpr const char* GUIDED_INTRO_TEXT =
    "Guided Setup walks you through defining what you want to solve. Work down the checklist; "
    "the tips tell you exactly what to add next.";

// The plain-language coach of the side panel: the setup guidance as the last
// solve's temperature crosses, a coloured headline, a detail sentence, a
// checklist with hints for the open items and the next steps, with "Check my
// setup" and "Open an example to learn from".
// Its fields are public so that its state can be read without the rendering.
class GuidedPanel : public QWidget {
    Q_OBJECT
  public:
    explicit GuidedPanel(QWidget* parent = nullptr);

    std::function<void()> on_check;    // run by "Check my setup"
    std::function<void()> on_example;  // run by "Open an example to learn from"
    std::optional<SetupGuidance> guidance;
    QString headline_text;
    std::string level = std::string(LEVEL_EMPTY);

    QLabel* intro_label = nullptr;
    QScrollArea* scroll = nullptr;
    QVBoxLayout* body = nullptr;  // the rendering, then one closing stretch
    QPushButton* check_button = nullptr;
    QPushButton* example_button = nullptr;

    // Replaces everything shown by a rendering of `guidance`.
    void set_guidance(const SetupGuidance& guidance);
    // Shows the guidance of the document's project and held result now and
    // after every change of either.
    void follow(ProjectDocument* document);

  private:
    // Takes a label of `style` for the next row of the rendering.
    QLabel* _add_label(const QString& text, const QString& style);
    // Puts the rendering's labels at the top of the body and hides the rest.
    void _place_labels();

    std::optional<SetupGuidance> _shown;              // what the labels show
    std::map<QString, std::vector<QLabel*>> _labels;  // every label made, by style
    std::map<QString, std::size_t> _taken;            // of each style, this rendering
    std::vector<QLabel*> _order;                      // this rendering, top to bottom
};

}  // namespace orvane::ui
