#pragma once

// The open project as the workbench edits it: the model, its file path, the
// held solve result and the undo stack. Every edit goes through here as one
// undoable command; the panels learn about it from the signals.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/model.h"
#include "solver/solve.h"

class QUndoStack;

namespace orvane::ui {

// What one command, undo or redo changed, by record id.
struct ModelChange {
    std::vector<std::string> components_added;
    std::vector<std::string> components_removed;
    std::vector<std::string> components_changed;  // name, kind, properties or loops
    std::vector<std::string> components_moved;    // position or rotation
    std::vector<std::string> connections_added;
    std::vector<std::string> connections_removed;
    std::vector<std::string> connections_changed;
    bool connection_order_changed = false;
    std::vector<std::string> loops_added;
    std::vector<std::string> loops_removed;
    bool loops_edited = false;  // a name, fluid or mass flow, or their order
    bool active_loop_changed = false;
    bool settings_changed = false;  // title, notes, metadata or dead state
    // The records taken out, kept until the listeners have let go of them.
    std::list<Loop> removed_loop_records;
    std::list<Component> removed_component_records;
    std::list<Connection> removed_connection_records;

    bool empty() const;
    bool loops_changed() const {
        return !loops_added.empty() || !loops_removed.empty() || loops_edited;
    }
    bool connections_touched() const {
        return !connections_added.empty() || !connections_removed.empty() ||
               !connections_changed.empty() || connection_order_changed;
    }
    // False when only positions, rotations, the active loop or a new empty
    // loop changed: those leave a solve result valid.
    bool affects_solution() const;
};

// Makes `live` equal to `target`. Records whose id is in both keep their
// identity (canvas items refer to them); the lists take the target's order.
ModelChange apply_state(Project& live, const Project& target);
// The change apply_state(before, after) would tell of, leaving both as they are.
ModelChange compare_states(const Project& before, const Project& after);

// The MIME type of a copied group of components on the clipboard.
inline constexpr const char* FRAGMENT_MIME_TYPE = "application/x-orvane-fragment";

// Steps kept on the undo stack; the oldest go first.
inline constexpr int UNDO_LIMIT = 500;

// The selected components and the streams among them as a JSON document.
std::string fragment_text(const Project& project, const std::vector<std::string>& component_ids);

// Grid offset at which a group lands without any body covering another:
// the first multiple of two grid steps, right and down, that is free.
double free_paste_offset(const Project& project, const std::vector<Component>& group);

// An exchanger whose cold side follows a new stream into another loop.
struct ColdSideMove {
    std::string component_id;
    std::string loop_id;
};

// The move that lets a stream between these ports stay in one loop: one end
// is the cold side (inlet 2 or outlet 2) of an exchanger with no stream at
// that side yet, and the other end lies in another loop. The end the stream
// goes to is looked at first. Absent when the ports share a loop or no such
// end exists.
std::optional<ColdSideMove> cold_side_move(const Project& project,
                                           const std::string& from_component, int from_port,
                                           const std::string& to_component, int to_port);

// Whether a new stream may move a free exchanger cold side into its loop.
enum class ColdSidePolicy { Keep, Follow };

class ProjectDocument : public QObject {
    Q_OBJECT
  public:
    explicit ProjectDocument(Project project = Project(), QObject* parent = nullptr);
    ~ProjectDocument() override;

    // The live model. Writes made straight into it (a drag moving a body)
    // become part of the next command, see commit().
    Project& project() { return _project; }
    const Project& project() const { return _project; }
    QUndoStack* undo_stack() const { return _stack; }

    const std::optional<std::string>& file_path() const { return _file_path; }
    void set_file_path(std::optional<std::string> path);

    // ---- dirty flag: the undo stack's clean state
    bool is_dirty() const;
    // The project as it stands is what the file holds.
    void mark_saved();
    // Unsaved even with nothing to undo (a recovered snapshot).
    void mark_unsaved();

    // ---- replacing the whole project (New, Open, examples, recovery)
    // Starts a fresh undo stack; the result is dropped; the document is clean.
    void replace_project(Project project, std::optional<std::string> path);

    // ---- commands
    // Records what changed in the live model since the last command as one
    // undoable command named `text`. False (and nothing recorded) when
    // nothing changed.
    bool commit(const QString& text);
    // Runs `operation` on the live model and commits what it changed under the
    // text it returns. An operation that throws leaves the model unchanged and
    // the error goes on to the caller.
    bool edit(const std::function<QString(Project&)>& operation);
    bool is_restoring() const { return _restoring; }

    Component& add_component(const std::string& kind, double x, double y);
    // Throws CrossLoopConnectionError (nothing changes) across loops. With
    // ColdSidePolicy::Follow a free exchanger cold side at one end first
    // moves to the other end's loop (cold_side_move), in the same command.
    Connection& connect_ports(const std::string& from_component, int from_port,
                              const std::string& to_component, int to_port,
                              ColdSidePolicy policy = ColdSidePolicy::Keep);
    // Puts an exchanger's cold side in a loop as one command; streams at that
    // side that would cross loops go with it (and come back on undo). Returns
    // how many went; nothing is recorded when the side is there already.
    std::size_t set_cold_loop(const std::string& component_id, const std::string& loop_id);
    // Removes the components with their streams, then the streams; false when
    // nothing was removed. `verb` starts the command text ("Delete", "Cut").
    bool delete_items(const std::vector<std::string>& component_ids,
                      const std::vector<std::string>& connection_ids,
                      const QString& verb = "Delete");
    // A quarter turn of each component.
    bool rotate_components(const std::vector<std::string>& component_ids);
    // Mirrors each component left to right (inlets and outlets change sides).
    bool flip_components(const std::vector<std::string>& component_ids);
    Loop& add_loop();
    // Deletes the loop with its components and their streams.
    void delete_loop(const std::string& loop_id);
    // Which loop receives new devices; not an edit: no command, not dirty.
    void set_active_loop(const std::string& loop_id);

    // Adds a copied group (fragment_text) to the active loop: new ids, names
    // by the catalogue's rule, placed clear of every body. Returns the new
    // component ids; empty when the text holds no group. `verb` starts the
    // command text ("Paste", "Duplicate").
    std::vector<std::string> paste_fragment(const std::string& text, const QString& verb = "Paste");
    // Why the last paste_fragment added nothing although the text held a
    // group of ours (a record the file rules refuse, a position off the
    // canvas); absent after a paste that worked or text that is no group.
    const std::optional<std::string>& paste_refusal() const { return _paste_refusal; }

    // ---- long changes
    // A change of at least this many records is long enough to show progress.
    static constexpr std::size_t LONG_CHANGE = 2000;
    // Shows how far the panels have come in following a change of thousands
    // of records; returns false when the user asked to stop. Installed by
    // the window; absent, long changes simply run to the end.
    using ProgressHandler =
        std::function<bool(const QString& what, std::size_t done, std::size_t total)>;
    void set_progress_handler(ProgressHandler handler) { _progress = std::move(handler); }
    // Called by the panels as they follow a change; false once the user has
    // cancelled it. A cancelled change is taken back as soon as the panels
    // are done with it: a new command is dropped, an undo redone, a redo
    // undone.
    bool report_progress(std::size_t done, std::size_t total);
    // The last change was cancelled and is about to be taken back.
    bool change_cancelled() const { return _cancelled || _taking_back; }

    // ---- the held solve result
    const std::optional<SolveResult>& solve_result() const { return _result; }
    // Solves the model as it stands and holds the result; an escaping error
    // becomes a "Solver error" result.
    void solve();
    void hold_result(SolveResult result);
    void drop_result();

  signals:
    void components_added(const QStringList& ids);
    void components_removed(const QStringList& ids);
    void components_changed(const QStringList& ids);
    void connections_changed();
    void loops_changed();
    void project_settings_changed();
    // After the signals above, once per command, undo or redo.
    void changed(const orvane::ui::ModelChange& change);
    // The whole project is about to be replaced: nothing may refer into it
    // afterwards.
    void project_about_to_be_replaced();
    // The whole project was replaced: every panel rebuilds.
    void project_replaced();
    void result_held();
    void result_dropped();
    void dirty_changed(bool dirty);
    void file_path_changed();
    // A recovery snapshot of the project was written.
    void snapshot_written();
    // Snapshots stopped being written; the message says why. Once per failure.
    void snapshots_failing(const QString& message);

  private:
    // Applies `change` to each chosen component as one command "{verb} {names}".
    bool _change_components(const std::vector<std::string>& component_ids, const char* verb,
                            const std::function<void(Component&)>& change);
    friend class SnapshotCommand;
    enum class Step { Command, Undo, Redo };
    void _restore(const std::shared_ptr<const Project>& state, Step step);
    void _announce(const ModelChange& change, Step step = Step::Command);

    Project _project;
    // The model as of the last command boundary, shared by the commands on
    // either side of it.
    std::shared_ptr<const Project> _snapshot;
    QUndoStack* _stack = nullptr;
    std::optional<std::string> _file_path;
    std::optional<SolveResult> _result;
    std::optional<std::string> _paste_refusal;
    bool _restoring = false;
    ProgressHandler _progress;
    QString _progress_text;  // what the change under way does, for its progress
    bool _cancelled = false;
    bool _taking_back = false;
};

// "Boiler 1" for one record, else "{count} {plural}".
QString command_subject(const std::vector<std::string>& names, const QString& plural);

}  // namespace orvane::ui
