// One window doing a seeded run of user operations until it is killed:
//   orvane_soak_agent PROJECT RECOVERY LOG SEED
// It starts as the application does (leftovers, recovery offer, else PROJECT
// opened; snapshots in RECOVERY), then edits through the window's commands:
// add, move, rotate, connect, delete, parameters, copy and paste through the
// clipboard, pastes of malformed groups, undo, redo, Save and snapshot ticks.
// Its questions (recover, reload, overwrite) are answered from the seed.
//
// Before each Save it appends "save {SHA-256}" of the document it is about to
// write to LOG, before each snapshot tick "snapshot {SHA-256}", each line
// flushed before the write begins. Standard output: "ready FILE" (followed by
// " recovered {SHA-256}" when the start recovered a snapshot, whose file it
// then edits), then "op N WHAT" after each operation, "saving" and
// "snapshotting" as a write begins, "dialog ANSWER" for each
// question answered, and "violation WHY" for every broken rule it sees itself.
// The soak test (soak_test.cpp) rewrites the file behind its back and kills it.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "ui/app.h"
#include "ui/autosave.h"
#include "ui/canvas.h"
#include "ui/file_watch.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/project_document.h"
#include "ui/properties_tab.h"

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::ui;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void violation(const std::string& why) {
    std::string one_line = why;
    for (char& c : one_line)
        if (c == '\n')
            c = ' ';
    say("violation " + one_line);
}

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Answers the window's questions as they come up, the way a user would:
// Recover or not, Reload or Keep Mine, Overwrite or Cancel, chosen from its
// own seeded stream so that the operations' stream does not depend on how
// many came up.
class Answerer {
  public:
    explicit Answerer(unsigned seed) : _rng(seed) {
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { poll(); });
        _timer.start();
    }
    int declined_overwrites = 0;

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("soak_answered").toBool())
            return;
        modal->setProperty("soak_answered", true);
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            violation("unexpected window " + modal->windowTitle().toStdString());
            modal->close();
            return;
        }
        const bool yes = std::bernoulli_distribution(0.5)(_rng);
        const QString text = box->text();
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        if (text.contains("Recover your unsaved work")) {
            // Another agent was killed before this one started.
            button = yes ? QMessageBox::Yes : QMessageBox::No;
            say(yes ? "dialog recover" : "dialog decline");
        } else if (text.contains("Reload it, or keep your version?")) {
            button = yes ? QMessageBox::Yes : QMessageBox::No;
            say(yes ? "dialog reload" : "dialog keep");
        } else if (text.contains("Overwrite it with your version?")) {
            button = yes ? QMessageBox::Yes : QMessageBox::Cancel;
            say(yes ? "dialog overwrite" : "dialog cancel");
            if (!yes)
                ++declined_overwrites;
        } else {
            violation("unexpected question " + box->windowTitle().toStdString() + ": " +
                      text.toStdString());
        }
        QAbstractButton* answer = button != QMessageBox::NoButton ? box->button(button) : nullptr;
        if (!answer)
            answer = box->buttons().value(0);
        answer->click();
    }

    std::mt19937 _rng;
    QTimer _timer;
};

const std::vector<std::string> KINDS = {"Boiler", "Turbine",  "Pump",        "Condenser",
                                        "Mixer",  "Splitter", "Recuperator", "Heater"};
// More than this and additions give way to deletions, so that a run stays small.
constexpr std::size_t MANY_COMPONENTS = 18;

class Agent {
  public:
    Agent(MainWindow& window, std::FILE* log, unsigned seed)
        : w(window), _log(log), _rng(seed), _answers(seed ^ 0x5eedu) {}

    // One operation; returns what it did.
    std::string step() {
        Project& p = w.document->project();
        const int choice = pick(100);
        if (choice < 10 || p.components.empty())
            return add();
        if (choice < 18)
            return move();
        if (choice < 22) {
            w.canvas->select({random_record(p.components)->id});
            w.action_rotate->trigger();
            return "rotate";
        }
        if (choice < 32)
            return connect();
        if (choice < 38)
            return remove();
        if (choice < 45)
            return parameters();
        if (choice < 52)
            return copy_and_paste();
        if (choice < 62)
            return malformed_paste();
        if (choice < 70) {
            w.action_undo->trigger();
            return "undo";
        }
        if (choice < 75) {
            w.action_redo->trigger();
            return "redo";
        }
        if (choice < 87)
            return save();
        return snapshot_tick();
    }

    // The rules the window keeps after every operation: the project is one
    // Save can write, and a window that says its work is saved either has it
    // in the file or knows that the file changed since.
    void check(const std::string& what) {
        const Project& p = w.document->project();
        try {
            check_project(p);
        } catch (const std::exception& e) {
            violation("after " + what + " the project cannot be saved: " + e.what());
        }
        if (w.document->is_dirty())
            return;
        if (read_bytes(*w.document->file_path()) != project_file_text(p) &&
            !w.file_watch->changed_on_disk())
            violation("after " + what +
                      " the window holds its project as saved, but the file holds another "
                      "version and the window does not know");
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }

    template <class List>
    typename List::value_type* random_record(List& list) {
        auto it = list.begin();
        std::advance(it, pick(static_cast<int>(list.size())));
        return &*it;
    }

    std::vector<std::string> random_group() {
        Project& p = w.document->project();
        std::vector<std::string> ids;
        const int size = 1 + pick(3);
        for (int i = 0; i < size; ++i) {
            const std::string id = random_record(p.components)->id;
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        return ids;
    }

    std::string add() {
        if (w.document->project().components.size() >= MANY_COMPONENTS)
            return remove();
        w.canvas->add_component_at_center(KINDS[static_cast<std::size_t>(pick(8))]);
        return "add";
    }

    std::string move() {
        Component* c = random_record(w.document->project().components);
        ComponentItem* const* item = w.canvas->component_items.get(c->id);
        if (!item) {
            violation("no canvas item for " + c->id);
            return "move";
        }
        (*item)->setPos(c->x + 24.0 * (pick(11) - 5), c->y + 24.0 * (pick(11) - 5));
        return "move";
    }

    // Onto any port, occupied or not.
    std::string connect() {
        Project& p = w.document->project();
        Component* from = random_record(p.components);
        Component* to = random_record(p.components);
        const ComponentSpec& from_spec = COMPONENT_SPECS.at(from->kind);
        const ComponentSpec& to_spec = COMPONENT_SPECS.at(to->kind);
        if (from_spec.outputs == 0 || to_spec.inputs == 0)
            return "connect-none";
        w.canvas->port_clicked(from->id, PortDirection::Out, pick(from_spec.outputs));
        w.canvas->port_clicked(to->id, PortDirection::In, pick(to_spec.inputs));
        return "connect";
    }

    std::string remove() {
        Project& p = w.document->project();
        std::vector<std::string> streams;
        if (!p.connections.empty() && pick(2))
            streams.push_back(random_record(p.connections)->id);
        w.canvas->select(pick(3) ? random_group() : std::vector<std::string>{}, streams);
        w.action_delete->trigger();
        return "delete";
    }

    // The component editor, sometimes with a field that does not parse.
    std::string parameters() {
        w.canvas->select({random_record(w.document->project().components)->id});
        PropertiesTab* tab = w.properties_tab;
        for (auto& [key, editor] : tab->property_editors()) {
            auto* line = qobject_cast<QLineEdit*>(editor);
            if (!line || pick(3) != 0)
                continue;
            if (key == NAME_EDITOR_KEY)
                line->setText("Part " + QString::number(pick(50)));
            else
                line->setText(pick(5) ? QString::number(pick(900) + 1) : "abc");
        }
        if (tab->apply_button())
            tab->apply_button()->click();
        return "parameters";
    }

    std::string copy_and_paste() {
        if (w.document->project().components.size() >= MANY_COMPONENTS)
            return remove();
        const std::vector<std::string> group = random_group();
        w.canvas->select(group);
        w.action_copy->trigger();
        const std::size_t before = w.document->project().components.size();
        w.action_paste->trigger();
        if (w.document->project().components.size() != before + group.size())
            violation(
                "a copied group of " + std::to_string(group.size()) +
                " was not pasted whole: " + w.document->paste_refusal().value_or("no reason"));
        return "paste";
    }

    // A group of ours that no file could hold, put on the clipboard the way
    // another program could; the paste must leave the project as it was.
    std::string malformed_paste() {
        std::string variant;
        const std::string text = malformed_fragment(variant);
        auto data = std::make_unique<QMimeData>();
        if (pick(2))
            data->setData(FRAGMENT_MIME_TYPE, QByteArray::fromStdString(text));
        else
            data->setText(QString::fromStdString(text));
        QApplication::clipboard()->setMimeData(data.release());  // the clipboard owns it

        const QUndoStack* stack = w.document->undo_stack();
        const std::string before = project_file_text(w.document->project());
        const int count = stack->count();
        const int index = stack->index();
        const bool dirty = w.document->is_dirty();
        w.action_paste->trigger();
        if (project_file_text(w.document->project()) != before || stack->count() != count ||
            stack->index() != index || w.document->is_dirty() != dirty) {
            violation("a malformed paste (" + variant + ") changed the project");
            return "malformed-accepted " + variant;
        }
        if (!w.document->paste_refusal()) {
            violation("a malformed paste (" + variant + ") was refused without a reason");
            return "malformed-unexplained " + variant;
        }
        return "malformed-refused " + variant;
    }

    // A copy of one to three components (two fresh heaters when there are
    // fewer than two) with one fault added.
    std::string malformed_fragment(std::string& variant) {
        JsonValue doc = parse_json(fragment_text(w.document->project(), random_group()));
        JsonArray& components = doc.as_object().get("components")->as_array();
        JsonArray& connections = doc.as_object().get("connections")->as_array();
        Project scratch;
        while (components.size() < 2) {
            JsonValue heater = scratch.add_component("Heater", 0.0, 0.0).to_dict();
            heater.as_object().set("id", "soak_extra_" + std::to_string(components.size()));
            components.push_back(std::move(heater));
        }
        const auto kind_of = [](const JsonValue& c) -> const ComponentSpec& {
            return COMPONENT_SPECS.at(c.as_object().get("kind")->as_string());
        };
        const auto id_of = [](const JsonValue& c) { return c.as_object().get("id")->as_string(); };
        // A stream the checks would let through: one outlet to another component's inlet.
        const auto sound_stream = [&]() -> std::optional<JsonValue> {
            for (const JsonValue& from : components)
                for (const JsonValue& to : components)
                    if (&from != &to && kind_of(from).outputs > 0 && kind_of(to).inputs > 0) {
                        Connection s;
                        s.id = "soak_stream";
                        s.from_component = id_of(from);
                        s.to_component = id_of(to);
                        return s.to_dict();
                    }
            return std::nullopt;
        };
        switch (pick(6)) {
            case 0: {
                variant = "stream-twice";
                if (connections.empty()) {
                    const auto stream = sound_stream();
                    if (!stream)
                        return fragment_with_nan(doc, variant);
                    connections.push_back(*stream);
                }
                JsonValue twice = connections[static_cast<std::size_t>(
                    pick(static_cast<int>(connections.size())))];
                twice.as_object().set("id", "soak_twice");
                connections.push_back(std::move(twice));
                break;
            }
            case 1:
            case 2: {
                static const int ports[] = {7, -1, 2147483647};
                const int port = ports[pick(3)];
                const char* end = pick(2) ? "from_port" : "to_port";
                variant = std::string(end) + "=" + std::to_string(port);
                auto stream = sound_stream();
                if (!stream)
                    return fragment_with_nan(doc, variant);
                stream->as_object().set(end, port);
                connections.push_back(std::move(*stream));
                break;
            }
            case 3: {
                variant = "end-outside-group";
                auto stream = sound_stream();
                if (!stream)
                    return fragment_with_nan(doc, variant);
                stream->as_object().set("to_component", "cp_not_in_the_group");
                connections.push_back(std::move(*stream));
                break;
            }
            case 4:
                variant = "component-twice";
                components.push_back(components.front());
                break;
            default:
                return fragment_with_nan(doc, variant);
        }
        return write_json(doc);
    }

    std::string fragment_with_nan(JsonValue& doc, std::string& variant) {
        static const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(), 2e7};
        const double value = values[pick(3)];
        const char* axis = pick(2) ? "x" : "y";
        variant = std::string(axis) + "=" + write_json_line(JsonValue(value));
        JsonArray& components = doc.as_object().get("components")->as_array();
        components[static_cast<std::size_t>(pick(static_cast<int>(components.size())))]
            .as_object()
            .set(axis, value);
        return write_json(doc);
    }

    std::string save() {
        note("save", project_file_text(w.document->project()));
        say("saving");  // the moment another program's write or a kill hurts most
        const int declined = _answers.declined_overwrites;
        w.action_save->trigger();
        return _answers.declined_overwrites == declined ? "save" : "save-declined";
    }

    std::string snapshot_tick() {
        note("snapshot", project_file_text(w.document->project()));
        const bool dirty = w.document->is_dirty();
        if (dirty)
            say("snapshotting");
        if (w.autosave->maybe_autosave())
            return "snapshot";
        if (dirty)
            violation("no snapshot written: " + w.autosave->failure_message().value_or("?"));
        return "tick";
    }

    // On disk before the write that may follow begins.
    void note(const char* what, const std::string& bytes) {
        std::fprintf(_log, "%s %s\n", what, sha256(bytes).c_str());
        std::fflush(_log);
    }

    MainWindow& w;
    std::FILE* _log;
    std::mt19937 _rng;
    Answerer _answers;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: orvane_soak_agent PROJECT RECOVERY LOG SEED\n");
        return 2;
    }
    QApplication app(argc, argv);
    const fs::path file = fs::absolute(argv[1]);
    const fs::path recovery = argv[2];
    const auto seed = static_cast<unsigned>(std::stoul(argv[4]));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(argv[3], "a"), &std::fclose);
    if (!log) {
        std::fprintf(stderr, "cannot open the log %s\n", argv[3]);
        return 2;
    }

    MainWindow window;
    window.autosave = std::make_unique<AutosaveManager>(window.document, recovery);
    Agent agent(window, log.get(), seed);
    // As the application starts: the snapshot of an agent killed before this
    // one started is offered; unless it is recovered, the file opens.
    open_start_file_or_offer_recovery(window, {"orvane", QString::fromStdString(file.string())});
    const std::optional<std::string> open = window.document->file_path();
    if (!open) {
        violation("the window has no file after its start");
        return 1;
    }
    if (window.autosave->slot())
        say("ready " + *open + " recovered " +
            sha256(project_file_text(window.document->project())));
    else if (*open != file.string())
        violation("the window opened " + *open);
    else
        say("ready " + *open);
    window.start_autosave();
    for (long op = 1;; ++op) {
        const std::string what = agent.step();
        QApplication::processEvents();  // the file watch's notices and their questions
        agent.check(what);
        say("op " + std::to_string(op) + " " + what);
    }
}
