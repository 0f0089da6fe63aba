/*
 * Keeps an open project together with its undo history, its solve result and the signals that tell
 * listeners what changed. An edit runs directly on the live project, is compared with the last
 * snapshot and becomes a command that holds both states; undo and redo move the live project to
 * one of those states in place. Both paths end in _announce, which drops an outdated result and
 * emits the signals. The live project and _snapshot must agree between edits, because the next
 * commit takes whatever differs as its own change.
 */
#include "ui/project_document.h"

#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Compares the records of `live` with those of `target`: the ids added and
// removed, `on_changed(old, new)` for every record that differs, and whether
// the records both hold changed order. A mutable `live` is then moved to the
// records and order of `target`, keeping the nodes of the records both hold;
// the removed ones go to `gone_records`, as canvas items still refer to them
// until the change is announced. A const `live` is only compared.
template <class Live, class Record, class OnChanged>
void reconcile(Live& live, const std::list<Record>& target, std::vector<std::string>& added,
               std::vector<std::string>& removed, OnChanged on_changed, bool* order_changed,
               std::list<Record>& gone_records) {
    // Decided by the constness of `live`, so one algorithm serves both apply_state and
    // compare_states and the two cannot disagree about what counts as a change.
    constexpr bool apply = !std::is_const_v<Live>;
    // Each live record by id, with its place in the old order. The ids are
    // viewed in place: a record's entry goes before the record is overwritten.
    struct Entry {
        decltype(live.begin()) it;
        std::size_t place;
    };
    std::unordered_map<std::string_view, Entry> index;
    index.reserve(live.size());
    std::size_t place = 0;
    for (auto it = live.begin(); it != live.end(); ++it)
        index.emplace(it->id, Entry{it, place++});
    std::list<Record> next;
    // The kept records keep their order when their old places rise along the target.
    bool reordered = false;
    // Place of the kept record seen last. With a, b, c live and c, a as the target, a has place 0
    // after c's place 2, so the order changed; with a, c as the target the places 0, 2 rise, and b
    // is merely removed.
    std::size_t last_place = 0;
    bool any_kept = false;
    // Needed only when comparing: nothing leaves a const `live`, so the records found in the
    // target are marked here by their old place.
    std::vector<char> kept;
    if constexpr (!apply)
        kept.assign(live.size(), 0);
    for (const Record& t : target) {
        const auto found = index.find(t.id);
        if (found == index.end()) {
            if constexpr (apply)
                next.push_back(t);
            added.push_back(t.id);
            continue;
        }
        const Entry entry = found->second;
        // Erasing drops the key, which views the record's own id, before that id can be assigned
        // to. It also means that an id occurring twice in the target matches once and counts as
        // added the second time.
        index.erase(found);
        reordered = reordered || (any_kept && entry.place < last_place);
        last_place = entry.place;
        any_kept = true;
        if constexpr (apply) {
            // Splicing relinks the list node instead of copying it, so pointers, references and
            // iterators to a kept record stay valid across undo and redo. It also takes the record
            // out of `live`, which leaves there just those the target lacks.
            next.splice(next.end(), live, entry.it);
            Record& record = next.back();
            if (!(record == t)) {
                // Called before the assignment, while the record still holds its old values, so
                // the callback can tell what kind of difference it is.
                on_changed(record, t);
                record = t;
            }
        } else {
            kept[entry.place] = 1;
            if (!(*entry.it == t))
                on_changed(*entry.it, t);
        }
    }
    // When applying, everything still in `live` is removed, and the short circuit keeps the empty
    // `kept` from being indexed. When comparing, the marks filter out the records that were found.
    place = 0;
    for (const Record& r : live)
        if (apply || !kept[place++])
            removed.push_back(r.id);
    if (order_changed)
        *order_changed = reordered;
    if constexpr (apply) {
        // The removed nodes move out whole rather than being destroyed, then the list built in
        // target order takes their place; swapping lists moves no record either.
        gone_records.splice(gone_records.end(), live);
        live.swap(next);
    }
}

// Placement is kept apart from the other fields because moving, rotating or flipping a component
// leaves a solve result valid. Together with same_except_placement it has to cover the fields that
// Component's equality compares, or a difference would be reported in neither list.
bool same_placement(const Component& a, const Component& b) {
    return a.x == b.x && a.y == b.y && a.rotation == b.rotation && a.flipped == b.flipped;
}

bool same_except_placement(const Component& a, const Component& b) {
    return a.id == b.id && a.kind == b.kind && a.name == b.name && a.properties == b.properties &&
           a.loop_id == b.loop_id && a.cold_loop_id == b.cold_loop_id;
}

// Half extents of a body turned by `rotation` degrees.
std::pair<double, double> body_half_extents(double rotation) {
    // The extents are those of the upright box around a turned 110 by 72 body: 55 and 36 at 0
    // degrees, 36 and 55 at 90, about 64.3 both ways at 45.
    const double r = rotation * 3.14159265358979323846 / 180.0;
    const double c = std::abs(std::cos(r));
    const double s = std::abs(std::sin(r));
    return {55.0 * c + 36.0 * s, 55.0 * s + 36.0 * c};
}

// Tests `a` as if it stood at (ax, ay), so a copy can be tried in a place without being moved
// there. The comparison is strict, so bodies that just touch do not overlap: two unrotated ones
// need less than 110 between centres across and less than 72 down.
bool bodies_overlap(const Component& a, double ax, double ay, const Component& b) {
    const auto [aw, ah] = body_half_extents(a.rotation);
    const auto [bw, bh] = body_half_extents(b.rotation);
    return std::abs(ax - b.x) < aw + bw && std::abs(ay - b.y) < ah + bh;
}

// Adds 90 degrees and brings the sum into 0 up to but not including 360: 270 gives 0, and -100
// gives -10, then 350.
double normalised_quarter_turn(double rotation) {
    double r = std::fmod(rotation + 90.0, 360.0);
    if (r < 0.0)
        r += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which would fall outside the
    // range.
    if (r >= 360.0)
        r = 0.0;
    return r;
}

}  // namespace

// True when an edit left nothing to record; commit then pushes no command. Moves and a new active
// loop count here although they do not affect the solution.
bool ModelChange::empty() const {
    return components_added.empty() && components_removed.empty() && components_changed.empty() &&
           components_moved.empty() && !connections_touched() && !loops_changed() &&
           !active_loop_changed && !settings_changed;
}

// Decides whether _announce drops the held result. Moved components, an added loop and the choice
// of active loop leave it standing. settings_changed is one flag for title, notes, metadata, dead
// state and component order, so a new title drops the result too.
bool ModelChange::affects_solution() const {
    return !components_added.empty() || !components_removed.empty() ||
           !components_changed.empty() || connections_touched() || !loops_removed.empty() ||
           loops_edited || settings_changed;
}

namespace {

// The change from `live` to `target`; a mutable `live` is moved to `target`.
template <class Live>
ModelChange follow_state(Live& live, const Project& target) {
    constexpr bool apply = !std::is_const_v<Live>;
    ModelChange change;
    // Compared before the assignments below, which would make both sides equal.
    change.settings_changed = live.title != target.title || live.notes != target.notes ||
                              !(live.metadata == target.metadata) ||
                              live.dead_state != target.dead_state;
    if constexpr (apply) {
        live.title = target.title;
        live.dead_state = target.dead_state;
        live.notes = target.notes;
        live.metadata = target.metadata;
    }

    bool loop_order = false;
    reconcile(
        live.loops, target.loops, change.loops_added, change.loops_removed,
        [&](const Loop&, const Loop&) { change.loops_edited = true; }, &loop_order,
        change.removed_loop_records);
    // Loops that only changed places count as edited, so a reorder is neither lost as an empty
    // change nor left without a signal.
    change.loops_edited = change.loops_edited || loop_order;
    change.active_loop_changed = live.active_loop_id != target.active_loop_id;
    if constexpr (apply)
        live.active_loop_id = target.active_loop_id;

    bool component_order = false;
    reconcile(
        live.components, target.components, change.components_added, change.components_removed,
        [&](const Component& before, const Component& after) {
            // A component can differ in both respects and then appears in both lists; _announce
            // merges them so that listeners get its id once.
            if (!same_except_placement(before, after))
                change.components_changed.push_back(after.id);
            if (!same_placement(before, after))
                change.components_moved.push_back(after.id);
        },
        &component_order, change.removed_component_records);
    // The order of the components is the order of the tables and the file.
    if (component_order)
        change.settings_changed = true;
    reconcile(
        live.connections, target.connections, change.connections_added, change.connections_removed,
        [&](const Connection&, const Connection& after) {
            change.connections_changed.push_back(after.id);
        },
        &change.connection_order_changed, change.removed_connection_records);
    return change;
}

}  // namespace

// Moves `live` to `target` in place and returns what changed. The change also owns the removed
// records, so they live as long as the caller keeps it.
ModelChange apply_state(Project& live, const Project& target) {
    return follow_state(live, target);
}

// The same comparison with both sides const: nothing is moved, and the lists of removed records
// stay empty.
ModelChange compare_states(const Project& before, const Project& after) {
    return follow_state(before, after);
}

// Writes the chosen components in project order, whatever the order of the ids, and skips ids the
// project lacks. A stream goes along only when both its ends are chosen. The format tag is what
// paste_fragment looks for to recognise the text.
std::string fragment_text(const Project& project, const std::vector<std::string>& component_ids) {
    const std::set<std::string> chosen(component_ids.begin(), component_ids.end());
    JsonArray components;
    for (const Component& c : project.components)
        if (chosen.count(c.id))
            components.push_back(c.to_dict());
    JsonArray connections;
    for (const Connection& s : project.connections)
        if (chosen.count(s.from_component) && chosen.count(s.to_component))
            connections.push_back(s.to_dict());
    JsonObject doc;
    doc.set("format", "orvane-fragment");
    doc.set("components", std::move(components));
    doc.set("connections", std::move(connections));
    return write_json(JsonValue(std::move(doc)));
}

// Finds one shift, the same for x and y and for the whole group, so the copies keep their
// arrangement. It tries 48, 96 and so on up to 399 steps. An unrotated component copied beside
// nothing but itself gets 96: at 48 the bodies still overlap, at 96 they are more than 72 apart
// vertically.
double free_paste_offset(const Project& project, const std::vector<Component>& group) {
    constexpr double STEP = 2.0 * 24.0;  // two grid steps keep the group on the grid
    // Bodies in cells as wide as two half diagonals: two bodies overlap only
    // when their cells touch, so each copy looks at nine cells, not at all.
    constexpr double CELL = 2.0 * 65.8;
    // Floor, not truncation, keeps cells of equal width across zero: -10 falls in cell -1 and 10
    // in cell 0.
    const auto cell_of = [](double v) { return static_cast<long long>(std::floor(v / CELL)); };
    // Packs both cell numbers into one key. The mask keeps the sign bits of a negative cy out of
    // the half that holds cx.
    const auto key = [](long long cx, long long cy) {
        return (static_cast<unsigned long long>(cx) << 32) ^
               (static_cast<unsigned long long>(cy) & 0xffffffffULL);
    };
    std::unordered_map<unsigned long long, std::vector<const Component*>> cells;
    for (const Component& other : project.components)
        cells[key(cell_of(other.x), cell_of(other.y))].push_back(&other);
    const auto overlaps_any = [&](const Component& moved, double x, double y) {
        const long long cx = cell_of(x), cy = cell_of(y);
        for (long long i = cx - 1; i <= cx + 1; ++i)
            for (long long j = cy - 1; j <= cy + 1; ++j) {
                const auto found = cells.find(key(i, j));
                if (found == cells.end())
                    continue;
                for (const Component* other : found->second)
                    if (bodies_overlap(moved, x, y, *other))
                        return true;
            }
        return false;
    };
    for (int k = 1; k < 400; ++k) {
        const double offset = k * STEP;
        const bool clear = std::none_of(group.begin(), group.end(), [&](const Component& moved) {
            return overlaps_any(moved, moved.x + offset, moved.y + offset);
        });
        if (clear)
            return offset;
    }
    // No tried place was clear, so the group gets a single step and may overlap what is there.
    return STEP;
}

// Names a single item and counts several, so an undo text reads as the item's own name or as "3
// Components".
QString command_subject(const std::vector<std::string>& names, const QString& plural) {
    if (names.size() == 1)
        return q(names.front());
    return QString("%1 %2").arg(names.size()).arg(plural);
}

// One step on the undo stack: the model before and after it.
class SnapshotCommand : public QUndoCommand {
  public:
    // The states are shared, not copied: commit uses one snapshot as the `after` of a command and,
    // unless set_active_loop replaced it in between, as the `before` of the next.
    SnapshotCommand(ProjectDocument* document, const QString& text,
                    std::shared_ptr<const Project> before, std::shared_ptr<const Project> after)
        : QUndoCommand(text),
          _document(document),
          _before(std::move(before)),
          _after(std::move(after)) {}

    void redo() override {
        // QUndoStack::push calls redo at once, but the live project already holds the edit and
        // commit announces it itself. Restoring here would do the work twice.
        if (_first) {  // pushed after the edit was made
            _first = false;
            return;
        }
        _document->_restore(_after, ProjectDocument::Step::Redo);
    }
    void undo() override {
        _document->_restore(_before, ProjectDocument::Step::Undo);
        // The stack deletes a command that is obsolete once undone.
        setObsolete(_drop_when_undone);
    }
    // A cancelled command goes once it has been undone: no Redo brings it back.
    void drop_when_undone() { _drop_when_undone = true; }

  private:
    ProjectDocument* _document;
    std::shared_ptr<const Project> _before;
    std::shared_ptr<const Project> _after;
    bool _first = true;
    bool _drop_when_undone = false;
};

ProjectDocument::ProjectDocument(Project project, QObject* parent)
    : QObject(parent),
      _project(std::move(project)),
      _snapshot(std::make_shared<const Project>(_project)) {
    _stack = new QUndoStack(this);
    // Qt accepts a limit only while the stack is empty, so it is set before anything can be
    // pushed.
    _stack->setUndoLimit(UNDO_LIMIT);
    connect(_stack, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit dirty_changed(!clean); });
}

ProjectDocument::~ProjectDocument() {
    // Commands refer back to this document: they go first, without signals.
    _stack->blockSignals(true);
    // Left to QObject, the stack would be deleted as a child only after this class's own members
    // are gone. Clearing it here, with its signals blocked, also keeps dirty_changed from reaching
    // listeners during destruction.
    _stack->clear();
}

void ProjectDocument::set_file_path(std::optional<std::string> path) {
    _file_path = std::move(path);
    emit file_path_changed();
}

bool ProjectDocument::is_dirty() const {
    return !_stack->isClean();
}

void ProjectDocument::mark_saved() {
    _stack->setClean();
}

void ProjectDocument::mark_unsaved() {
    // Forgets the clean position altogether, so undoing back to the saved state does not make the
    // document clean; mark_saved has to be called again.
    _stack->resetClean();
}

void ProjectDocument::replace_project(Project project, std::optional<std::string> path) {
    // Sent while the old project is still whole, so listeners can let go of its records before the
    // assignment below destroys them.
    emit project_about_to_be_replaced();
    _stack->clear();
    _project = std::move(project);
    _snapshot = std::make_shared<const Project>(_project);
    _file_path = std::move(path);
    // Cleared without result_dropped, unlike in drop_result; listeners learn of it through
    // project_replaced.
    _result.reset();
    emit project_replaced();
    emit file_path_changed();
}

// Turns whatever differs between the live project and the snapshot into one undo step. Returns
// false and pushes nothing when they are equal.
bool ProjectDocument::commit(const QString& text) {
    const ModelChange change = compare_states(*_snapshot, _project);
    if (change.empty())
        return false;
    auto after = std::make_shared<const Project>(_project);
    _stack->push(new SnapshotCommand(this, text, _snapshot, after));
    // The snapshot and the progress text are set before announcing, so a listener already finds
    // the document in its committed state.
    _snapshot = std::move(after);
    _progress_text = text;
    _announce(change);
    return true;
}

// Runs the operation on the live project and commits the result under the text it returns. The
// operation may stop halfway by throwing.
bool ProjectDocument::edit(const std::function<QString(Project&)>& operation) {
    QString text;
    try {
        text = operation(_project);
    } catch (...) {
        // Takes back a half-made edit in place and without signals, since listeners were never
        // told of it, then passes the exception on.
        apply_state(_project, *_snapshot);
        throw;
    }
    return commit(text);
}

void ProjectDocument::_restore(const std::shared_ptr<const Project>& state, Step step) {
    // Stays set while the listeners run, which marks the signals as coming from undo or redo.
    _restoring = true;
    const ModelChange change = apply_state(_project, *state);
    _snapshot = state;
    // The stack moves its index only after the command returns, so undoText and redoText still
    // name the step now in progress.
    _progress_text = (step == Step::Undo ? "Undo " : "Redo ") +
                     (step == Step::Undo ? _stack->undoText() : _stack->redoText());
    _announce(change, step);
    _restoring = false;
}

// Returns whether the work should go on. Once the callback has said no, it is not asked again and
// the answer stays false until the next announcement resets it.
bool ProjectDocument::report_progress(std::size_t done, std::size_t total) {
    if (_progress && !_cancelled && !_progress(_progress_text, done, total))
        _cancelled = true;
    return !_cancelled;
}

// Tells listeners about a change in a fixed order: the result goes first, removals precede
// additions, and the summary `changed` comes last. If report_progress was cancelled meanwhile, the
// step is reversed afterwards.
void ProjectDocument::_announce(const ModelChange& change, Step step) {
    _cancelled = false;
    // Taken back once every listener has followed it, outside the undo
    // stack's own call.
    struct TakeBack {
        ProjectDocument* document;
        Step step;
        // Runs when _announce is left, after the last signal. The zero timer waits for the event
        // loop, by which time the stack has finished its push, undo or redo and can be called
        // again. With the document as context, the timer does not fire once the document is
        // destroyed.
        ~TakeBack() {
            if (!document->_cancelled)
                return;
            document->_cancelled = false;
            document->_taking_back = true;
            QTimer::singleShot(0, document, [d = document, s = step] {
                d->_taking_back = false;
                QUndoStack* stack = d->_stack;
                // The reverse of an undo is a redo and the other way round. For a fresh edit the
                // command to undo is the one just below the index, so index 0 means there is none.
                if (s == Step::Undo) {
                    stack->redo();
                } else if (s == Step::Redo) {
                    stack->undo();
                } else if (stack->index() > 0) {
                    // A cancelled command leaves no Redo behind.
                    static_cast<SnapshotCommand*>(
                        const_cast<QUndoCommand*>(stack->command(stack->index() - 1)))
                        ->drop_when_undone();
                    stack->undo();
                }
            });
        }
    } take_back{this, step};
    if (change.affects_solution())
        drop_result();
    auto list = [](const std::vector<std::string>& ids) {
        QStringList out;
        for (const std::string& id : ids)
            out << q(id);
        return out;
    };
    if (!change.components_removed.empty())
        emit components_removed(list(change.components_removed));
    if (!change.components_added.empty())
        emit components_added(list(change.components_added));
    if (!change.components_changed.empty() || !change.components_moved.empty()) {
        // Changed components come first, then those that only moved, so no id is sent twice.
        std::vector<std::string> ids = change.components_changed;
        const std::unordered_set<std::string> listed(ids.begin(), ids.end());
        for (const std::string& id : change.components_moved)
            if (!listed.count(id))
                ids.push_back(id);
        emit components_changed(list(ids));
    }
    if (change.connections_touched())
        emit connections_changed();
    if (change.loops_changed() || change.active_loop_changed)
        emit loops_changed();
    if (change.settings_changed)
        emit project_settings_changed();
    emit changed(change);
}

Component& ProjectDocument::add_component(const std::string& kind, double x, double y) {
    std::string id;
    edit([&](Project& p) {
        Component& c = p.add_component(kind, x, y);
        id = c.id;
        return "Add " + q(c.name);
    });
    // Looked up by id in the live project, as the id is what the operation hands out. The edit has
    // been committed and announced by now.
    return _project.component(id);
}

std::optional<ColdSideMove> cold_side_move(const Project& project,
                                           const std::string& from_component, int from_port,
                                           const std::string& to_component, int to_port) {
    const Component& from = project.component(from_component);
    const Component& to = project.component(to_component);
    // Ends already in the same loop need no move.
    if (port_loop_id(from, from_port) == port_loop_id(to, to_port))
        return std::nullopt;
    // Only a cold side with no stream at all moves: a move never takes a
    // stream off behind the user's back.
    auto free_cold_side = [&](const Component& c, int port) {
        if (port != 1 || !has_cold_side_loop(c.kind))
            return false;
        return std::none_of(project.connections.begin(), project.connections.end(),
                            [&](const Connection& s) {
                                return (s.to_component == c.id && s.to_port == 1) ||
                                       (s.from_component == c.id && s.from_port == 1);
                            });
    };
    // The receiving end is tried first, so when both ends are free cold sides, it is the one that
    // joins the other's loop.
    if (free_cold_side(to, to_port))
        return ColdSideMove{to.id, port_loop_id(from, from_port)};
    if (free_cold_side(from, from_port))
        return ColdSideMove{from.id, port_loop_id(to, to_port)};
    return std::nullopt;
}

Connection& ProjectDocument::connect_ports(const std::string& from_component, int from_port,
                                           const std::string& to_component, int to_port,
                                           ColdSidePolicy policy) {
    // Worked out before the edit, on the unchanged project. The loop move and the new stream then
    // form one undo step.
    std::optional<ColdSideMove> move;
    if (policy == ColdSidePolicy::Follow)
        move = cold_side_move(_project, from_component, from_port, to_component, to_port);
    std::string id;
    edit([&](Project& p) {
        if (move)
            p.set_cold_loop(move->component_id, move->loop_id);
        Connection& s = p.add_connection(from_component, from_port, to_component, to_port);
        id = s.id;
        if (move)
            return "Connect " + q(s.name) + " to " + q(p.loop(move->loop_id).name);
        return "Connect " + q(s.name);
    });
    return _project.connection(id);
}

std::size_t ProjectDocument::set_cold_loop(const std::string& component_id,
                                           const std::string& loop_id) {
    const std::size_t before = _project.connections.size();
    edit([&](Project& p) {
        p.set_cold_loop(component_id, loop_id);
        return "Move the cold side of " + q(p.component(component_id).name) + " to " +
               q(p.loop(loop_id).name);
    });
    // The number of streams the move took off, found by comparing the counts before and after.
    return before - _project.connections.size();
}

bool ProjectDocument::delete_items(const std::vector<std::string>& component_ids,
                                   const std::vector<std::string>& connection_ids,
                                   const QString& verb) {
    const std::unordered_set<std::string> doomed_components(component_ids.begin(),
                                                            component_ids.end());
    const std::unordered_set<std::string> doomed_connections(connection_ids.begin(),
                                                             connection_ids.end());
    // Names come from the project rather than from the ids given, so unknown ids are ignored, and
    // a request that matches nothing ends before an edit begins. Streams that go only because
    // their component does are not counted in the undo text.
    std::vector<std::string> names;
    bool only_components = true, only_connections = true;
    for (const Component& c : _project.components) {
        if (doomed_components.count(c.id)) {
            names.push_back(c.name);
            only_connections = false;
        }
    }
    for (const Connection& s : _project.connections) {
        if (doomed_connections.count(s.id)) {
            names.push_back(s.name.empty() ? s.id : s.name);
            only_components = false;
        }
    }
    if (names.empty())
        return false;
    const QString plural = only_components ? "Components" : only_connections ? "Streams" : "Items";
    return edit([&](Project& p) {
        // One pass over each list, as removing them one by one would leave it.
        p.components.remove_if(
            [&](const Component& c) { return doomed_components.count(c.id) != 0; });
        p.connections.remove_if([&](const Connection& s) {
            return doomed_components.count(s.from_component) ||
                   doomed_components.count(s.to_component);
        });
        // Counted after the streams of the deleted components are gone, so the states are
        // renumbered only when a stream chosen by itself was removed as well.
        const std::size_t before = p.connections.size();
        p.connections.remove_if(
            [&](const Connection& s) { return doomed_connections.count(s.id) != 0; });
        if (p.connections.size() != before)
            p.renumber_states();
        return verb + " " + command_subject(names, plural);
    });
}

bool ProjectDocument::_change_components(const std::vector<std::string>& component_ids,
                                         const char* verb,
                                         const std::function<void(Component&)>& change) {
    return edit([&](Project& p) {
        // The keys view the ids inside the records, so `change` must leave a component's id alone.
        std::unordered_map<std::string_view, Component*> by_id;
        for (Component& c : p.components)
            by_id.emplace(c.id, &c);
        std::vector<std::string> names;
        // Ids the project lacks are skipped; if none is found, nothing differs and commit pushes
        // no step. An id given twice is changed twice.
        for (const std::string& id : component_ids) {
            const auto it = by_id.find(id);
            if (it == by_id.end())
                continue;
            change(*it->second);
            names.push_back(it->second->name);
        }
        return verb + (" " + command_subject(names, "Components"));
    });
}

bool ProjectDocument::rotate_components(const std::vector<std::string>& component_ids) {
    return _change_components(component_ids, "Rotate", [](Component& c) {
        c.rotation = normalised_quarter_turn(c.rotation);
    });
}

bool ProjectDocument::flip_components(const std::vector<std::string>& component_ids) {
    return _change_components(component_ids, "Flip", [](Component& c) { c.flipped = !c.flipped; });
}

Loop& ProjectDocument::add_loop() {
    std::string id;
    edit([&](Project& p) {
        Loop& loop = p.add_loop();
        id = loop.id;
        return "Add " + q(loop.name);
    });
    return _project.loop(id);
}

void ProjectDocument::delete_loop(const std::string& loop_id) {
    edit([&](Project& p) {
        // Read before the deletion, when the loop can still be looked up.
        const QString name = q(p.loop(loop_id).name);
        p.delete_loop(loop_id);
        return "Delete " + name;
    });
}

void ProjectDocument::set_active_loop(const std::string& loop_id) {
    if (_project.active_loop_id == loop_id)
        return;
    _project.active_loop_id = loop_id;
    // The committed state gets the new active loop as well, through a copy because commands may
    // share the old snapshot. Without this the next commit would report the choice as part of its
    // own edit.
    auto committed = std::make_shared<Project>(*_snapshot);
    committed->active_loop_id = loop_id;
    _snapshot = std::move(committed);
    ModelChange change;
    change.active_loop_changed = true;
    _announce(change);
}

// Pastes a group written by fragment_text and returns the ids of the new components. An empty
// result with no _paste_refusal means the text held nothing to paste; with one, it was a group
// that cannot be pasted, and the refusal says why.
std::vector<std::string> ProjectDocument::paste_fragment(const std::string& text,
                                                         const QString& verb) {
    _paste_refusal.reset();
    std::vector<Component> group;
    std::vector<Connection> streams;
    try {
        const JsonValue doc = parse_json(text);
        if (!doc.is_object())
            return {};
        const JsonValue* format = doc.as_object().get("format");
        if (!format || !format->is_string() || format->as_string() != "orvane-fragment")
            return {};
        try {
            if (const JsonValue* list = doc.as_object().get("components"); list && list->is_array())
                for (const JsonValue& v : list->as_array())
                    group.push_back(Component::from_dict(v));
            if (const JsonValue* list = doc.as_object().get("connections");
                list && list->is_array())
                for (const JsonValue& v : list->as_array())
                    streams.push_back(Connection::from_dict(v));
            // The checks of a file being read: a stream twice, a port the
            // kind lacks or an end outside the group would make the project
            // one that Save and the snapshots refuse.
            check_group(group, streams);
        } catch (const ProjectFormatError& e) {
            _paste_refusal = e.what();  // a group of ours, but one a file could not hold
            return {};
        }
    } catch (const std::exception&) {
        return {};  // not a group of ours
    }
    // Components of an unknown kind are left out, and their streams are skipped below because they
    // find no new id.
    std::erase_if(group, [](const Component& c) { return !COMPONENT_SPECS.contains(c.kind); });
    if (group.empty())
        return {};
    const double offset = free_paste_offset(_project, group);
    // A copy beyond the canvas could not be saved: such a group is not pasted.
    for (const Component& c : group)
        if (!is_valid_position(c.x + offset, c.y + offset)) {
            // Cast to an integer because to_string of a double would print six decimals.
            const std::string limit = std::to_string(static_cast<long long>(MAX_COORDINATE));
            _paste_refusal = "The copy of \"" + c.name + "\" would lie beyond the canvas, whose " +
                             "positions run from -" + limit + " to " + limit + ".";
            return {};
        }
    std::vector<std::string> added;
    const auto paste = [&](Project& p) {
        std::unordered_map<std::string, std::string> new_ids;
        std::vector<std::string> names;
        // Each copy is named as Add names it: its kind and the count of that
        // kind with it. Counted once here, not once per copy.
        std::unordered_map<std::string, std::size_t> same_kind;
        for (const Component& c : p.components)
            ++same_kind[c.kind];
        for (const Component& c : group) {
            // With two of a kind in the project, the first copy gets number 3 and the next 4.
            const std::size_t number = ++same_kind[c.kind];
            Component& copy = p.add_component(c.kind, c.x + offset, c.y + offset,
                                              c.kind + " " + std::to_string(number));
            // Loop ids are not carried over from the group; the copy keeps those add_component
            // gave it.
            copy.properties = c.properties;
            copy.rotation = c.rotation;
            copy.flipped = c.flipped;
            new_ids[c.id] = copy.id;
            added.push_back(copy.id);
            names.push_back(copy.name);
        }
        for (const Connection& s : streams) {
            const auto from = new_ids.find(s.from_component);
            const auto to = new_ids.find(s.to_component);
            if (from == new_ids.end() || to == new_ids.end())
                continue;
            Connection copy = s;
            copy.id = new_id("st");
            copy.from_component = from->second;
            copy.to_component = to->second;
            // A generated name follows the new position; a chosen one stays.
            if (copy.name.rfind("State ", 0) == 0)
                copy.name.clear();
            p.connections.push_back(std::move(copy));
        }
        p.renumber_states();
        // Throws within the edit, so a failed check rolls the whole paste back before anything is
        // committed or announced.
        check_project(p);  // whatever a paste adds, Save can still write
        return verb + " " + command_subject(names, "Components");
    };
    try {
        edit(paste);
    } catch (const ProjectFormatError& e) {
        _paste_refusal = e.what();  // the edit left the project as it was
        // The ids were collected before the check failed and name components that no longer exist.
        added.clear();
    }
    return added;
}

void ProjectDocument::solve() {
    hold_result(orvane::solve_project(_project));
}

// Replaces any earlier result without result_dropped, so a listener must treat result_held as the
// news for both.
void ProjectDocument::hold_result(SolveResult result) {
    _result = std::move(result);
    emit result_held();
}

// Signals only when a result was held, so repeated edits after a solve announce the loss once.
void ProjectDocument::drop_result() {
    if (!_result)
        return;
    _result.reset();
    emit result_dropped();
}

}  // namespace orvane::ui
