/*
 * Holds the edit operations of a project: fluid loops, components on a canvas and the streams that
 * join their ports. Objects refer to each other by id strings, so lookups scan the containers, and
 * deletions also have to clear or repoint the ids that named the deleted object. One rule shapes
 * much of the code: a stream joins two ports of the same loop, where an exchanger's port 1 may
 * belong to a second, cold-side loop. New streams are checked against it before they are stored,
 * and changing a cold-side loop drops the streams that would break it. Automatic stream names
 * follow container order.
 */
#include "domain/model.h"

#include <algorithm>

#include "common/atomic_file.h"
#include "common/random.h"
#include "version/version.h"

namespace orvane {

CrossLoopConnectionError::CrossLoopConnectionError()
    : ValueError(
          "Cannot connect streams across fluid loops - a stream keeps one working fluid. "
          "Exchange energy between loops with a recuperator side or matched heat duties "
          "instead.") {}

// Joins the prefix, an underscore and the first 10 hex digits of a UUID, so "cmp" gives a
// 14-character id. Uniqueness rests on those 40 bits, as the result is not compared with existing
// ids.
std::string new_id(std::string_view prefix) {
    return std::string(prefix) + "_" + uuid4_hex().substr(0, 10);
}

// Fills in whatever the init record leaves out, in dependency order: loops first, then the active
// loop id, then the loop ids of the components, which need both.
Project::Project(ProjectInit init) : title(std::move(init.title)), notes(std::move(init.notes)) {
    components.assign(std::make_move_iterator(init.components.begin()),
                      std::make_move_iterator(init.components.end()));
    connections.assign(std::make_move_iterator(init.connections.begin()),
                       std::make_move_iterator(init.connections.end()));
    // Supplied metadata is kept as it is, so a version recorded there is not replaced by the
    // running one.
    if (init.metadata) {
        metadata = std::move(*init.metadata);
    } else {
        metadata.set("version", JsonValue(get_version()));
    }
    // The fluid and mass flow of the init record matter only when it brings no loops; they then
    // describe the single "Loop 1", with water as the fallback fluid.
    if (!init.loops.empty()) {
        loops.assign(std::make_move_iterator(init.loops.begin()),
                     std::make_move_iterator(init.loops.end()));
    } else {
        loops.push_back(
            Loop{new_id("loop"), "Loop 1", init.fluid.value_or("Water"), init.mass_flow_kg_s});
    }
    active_loop_id = init.active_loop_id.empty() ? loops.front().id : init.active_loop_id;
    for (auto& c : components) {
        const bool known = std::any_of(loops.begin(), loops.end(),
                                       [&](const Loop& l) { return l.id == c.loop_id; });
        // A component with a missing or unknown loop id is moved to the active loop. This has to
        // come before the cold-side repair below, which copies the corrected id.
        if (c.loop_id.empty() || !known)
            c.loop_id = active_loop_id;
        if (has_cold_side_loop(c.kind)) {
            const bool cold_known = std::any_of(
                loops.begin(), loops.end(), [&](const Loop& l) { return l.id == c.cold_loop_id; });
            if (!cold_known)
                c.cold_loop_id = c.loop_id;
        }
    }
}

// A kind without a descriptor counts as having no separate cold side.
bool has_cold_side_loop(std::string_view kind) {
    const KindDescriptor* k = kind_descriptor(kind);
    return k && k->cold_side_loop;
}

// Port 1 of a kind with a cold side answers with the cold loop, both as inlet and as outlet; other
// ports use the component's own loop. The result refers to a string inside the component, so it
// must not outlive it or be held across a change of its loop ids.
const std::string& port_loop_id(const Component& c, int port) {
    if (port == 1 && !c.cold_loop_id.empty() && has_cold_side_loop(c.kind))
        return c.cold_loop_id;
    return c.loop_id;
}

Loop& Project::active_loop() {
    // The const overload does the search. Casting const away is sound here because this overload
    // runs only on a non-const project.
    return const_cast<Loop&>(std::as_const(*this).active_loop());
}

const Loop& Project::active_loop() const {
    if (loops.empty())
        throw ValueError("A project must keep at least one fluid loop.");
    for (const auto& l : loops)
        if (l.id == active_loop_id)
            return l;
    // An active id that matches no loop falls back to the first loop instead of failing.
    return loops.front();
}

Loop& Project::loop(std::string_view loop_id) {
    return const_cast<Loop&>(std::as_const(*this).loop(loop_id));
}

const Loop& Project::loop(std::string_view loop_id) const {
    for (const auto& l : loops)
        if (l.id == loop_id)
            return l;
    throw KeyError(std::string(loop_id),
                   "No fluid loop has the id '" + std::string(loop_id) + "'.");
}

// Matches a component's own loop only: an exchanger that merely has its cold side in this loop is
// not listed. The pointers refer to the project's own components.
std::vector<Component*> Project::components_in_loop(std::string_view loop_id) {
    std::vector<Component*> out;
    for (auto& c : components)
        if (c.loop_id == loop_id)
            out.push_back(&c);
    return out;
}

std::vector<const Component*> Project::components_in_loop(std::string_view loop_id) const {
    std::vector<const Component*> out;
    for (const auto& c : components)
        if (c.loop_id == loop_id)
            out.push_back(&c);
    return out;
}

// The new loop becomes the active one. An empty name is numbered from the count before insertion,
// so a project with one loop gets "Loop 2".
Loop& Project::add_loop(std::string name, std::string fluid, double mass_flow_kg_s) {
    if (name.empty())
        name = "Loop " + std::to_string(loops.size() + 1);
    loops.push_back(Loop{new_id("loop"), std::move(name), std::move(fluid), mass_flow_kg_s});
    active_loop_id = loops.back().id;
    return loops.back();
}

void Project::delete_loop(std::string_view loop_id) {
    if (loops.size() <= 1)
        throw ValueError("A project must keep at least one fluid loop.");
    // The ids are collected first because the components are gone by the time the streams are
    // filtered by their ends.
    std::vector<std::string> removed;
    for (const auto& c : components)
        if (c.loop_id == loop_id)
            removed.push_back(c.id);
    auto was_removed = [&](const std::string& id) {
        return std::find(removed.begin(), removed.end(), id) != removed.end();
    };
    components.remove_if([&](const Component& c) { return c.loop_id == loop_id; });
    connections.remove_if([&](const Connection& s) {
        return was_removed(s.from_component) || was_removed(s.to_component);
    });
    // An exchanger whose cold side was in the deleted loop keeps it in its own.
    for (auto& c : components)
        if (c.cold_loop_id == loop_id)
            c.cold_loop_id = c.loop_id;
    const bool was_active = active_loop_id == loop_id;
    loops.remove_if([&](const Loop& l) { return l.id == loop_id; });
    // The replacement is chosen after the removal, so the first loop is a surviving one; the size
    // check above ensures there is one.
    if (was_active)
        active_loop_id = loops.front().id;
}

Component& Project::component(std::string_view component_id) {
    return const_cast<Component&>(std::as_const(*this).component(component_id));
}

const Component& Project::component(std::string_view component_id) const {
    for (const auto& c : components)
        if (c.id == component_id)
            return c;
    throw KeyError(std::string(component_id),
                   "No component has the id '" + std::string(component_id) + "'.");
}

Connection& Project::connection(std::string_view connection_id) {
    return const_cast<Connection&>(std::as_const(*this).connection(connection_id));
}

const Connection& Project::connection(std::string_view connection_id) const {
    for (const auto& s : connections)
        if (s.id == connection_id)
            return s;
    throw KeyError(std::string(connection_id),
                   "No connection has the id '" + std::string(connection_id) + "'.");
}

Component& Project::add_component(std::string_view kind, double x, double y, std::string name,
                                  std::string loop_id) {
    const ComponentSpec& spec = COMPONENT_SPECS.at(kind);
    Component c;
    c.id = new_id("cmp");
    c.kind = std::string(kind);
    if (name.empty()) {
        // Counts the components of this kind across all loops: with two already present, the new
        // one gets the number 3.
        const auto same_kind = std::count_if(components.begin(), components.end(),
                                             [&](const Component& o) { return o.kind == kind; });
        c.name = c.kind + " " + std::to_string(same_kind + 1);
    } else {
        c.name = std::move(name);
    }
    c.x = x;
    c.y = y;
    c.properties = spec.defaults;
    c.loop_id = loop_id.empty() ? active_loop_id : std::move(loop_id);
    // A new exchanger starts with both sides in one loop; set_cold_loop separates them later.
    if (has_cold_side_loop(c.kind))
        c.cold_loop_id = c.loop_id;
    components.push_back(std::move(c));
    return components.back();
}

// Streams attached at either end go with the component, so none is left pointing at its id. An
// unknown id changes nothing.
void Project::remove_component(std::string_view component_id) {
    components.remove_if([&](const Component& c) { return c.id == component_id; });
    connections.remove_if([&](const Connection& s) {
        return s.from_component == component_id || s.to_component == component_id;
    });
}

// Both lookups and the loop check can throw, and they run before any change. A stream already
// leaving the same outlet or entering the same inlet is replaced, so connecting to an occupied
// port displaces up to two old streams.
Connection& Project::add_connection(std::string_view from_component, int from_port,
                                    std::string_view to_component, int to_port) {
    const Component& from = component(from_component);
    const Component& to = component(to_component);
    check_stream_loops(from, from_port, to, to_port);
    // Build the new record before touching the list so a failure changes nothing.
    Connection s;
    s.id = new_id("st");
    s.from_component = std::string(from_component);
    s.from_port = from_port;
    s.to_component = std::string(to_component);
    s.to_port = to_port;
    connections.remove_if([&](const Connection& old) {
        return (old.from_component == from_component && old.from_port == from_port) ||
               (old.to_component == to_component && old.to_port == to_port);
    });
    // The "State " prefix marks the name as automatic, which lets renumber_states rewrite it
    // later.
    s.name = "State " + std::to_string(connections.size() + 1);
    connections.push_back(std::move(s));
    Connection& added = connections.back();
    renumber_states();
    return added;
}

void Project::check_stream_loops(const Component& from, int from_port, const Component& to,
                                 int to_port) const {
    const std::string& a = port_loop_id(from, from_port);
    const std::string& b = port_loop_id(to, to_port);
    if (a == b)
        return;
    // At an exchanger port the message names the side and its loop.
    auto at_exchanger = [&](const Component& c, int port, const std::string& other) {
        if (!has_cold_side_loop(c.kind))
            return;
        throw CrossLoopConnectionError(
            "The " + std::string(port == 1 ? "cold" : "hot") + " side of \"" + c.name +
            "\" is in the loop \"" + loop(port_loop_id(c, port)).name +
            "\"; a stream there cannot come from the loop \"" + loop(other).name + "\".");
    };
    // The helper throws if its component has a cold side and returns otherwise. The target is
    // therefore reported in preference to the source, and the general message is reached only when
    // neither end is such an exchanger.
    at_exchanger(to, to_port, a);
    at_exchanger(from, from_port, b);
    throw CrossLoopConnectionError();
}

void Project::set_cold_loop(std::string_view component_id, std::string_view loop_id) {
    Component& c = component(component_id);
    if (!has_cold_side_loop(c.kind))
        throw ValueError("The component \"" + c.name + "\" has no cold side of its own.");
    loop(loop_id);  // KeyError for an unknown loop
    if (c.cold_loop_id == loop_id)
        return;
    // The new id is stored before the filter runs, because port_loop_id reads it. A stream from
    // the exchanger's cold outlet to its own cold inlet thus sees the new loop at both ends and
    // stays, while one from its cold outlet to its own hot inlet goes if the two loops now differ.
    c.cold_loop_id = std::string(loop_id);
    // Streams at the cold side that now cross loops are taken off.
    const std::size_t before = connections.size();
    connections.remove_if([&](const Connection& s) {
        if (s.from_component == c.id && s.from_port == 1)
            return port_loop_id(component(s.to_component), s.to_port) != c.cold_loop_id;
        if (s.to_component == c.id && s.to_port == 1)
            return port_loop_id(component(s.from_component), s.from_port) != c.cold_loop_id;
        return false;
    });
    if (connections.size() != before)
        renumber_states();
}

void Project::remove_connection(std::string_view connection_id) {
    connections.remove_if([&](const Connection& s) { return s.id == connection_id; });
    renumber_states();
}

// Rewrites empty names and those starting with "State " by position. A custom name is kept but
// still uses up its number: the second of three streams named "Inlet" gives "State 1", "Inlet",
// "State 3".
void Project::renumber_states() {
    int i = 1;
    for (auto& s : connections) {
        if (s.name.empty() || s.name.rfind("State ", 0) == 0)
            s.name = "State " + std::to_string(i);
        ++i;
    }
}

// Copies by a round trip through the dictionary form, so a field reaches the clone only if to_dict
// writes it and from_dict reads it back.
Project Project::clone() const {
    return from_dict(to_dict());
}

std::string ensure_project_extension(const std::string& path) {
    // The lower-case copy serves only the comparison, so the returned path keeps its original
    // case.
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    auto ends_with = [&](std::string_view ext) {
        // The length test comes first, since the subtraction would wrap around for a path shorter
        // than the extension.
        return lower.size() >= ext.size() &&
               lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
    };
    // A folder or a device keeps its name, and the save refuses it by that name.
    if (ends_with(PROJECT_EXTENSION) || names_special_file(path))
        return path;
    // A path with an older extension is returned unchanged, not given a second one.
    for (const auto& ext : LEGACY_EXTENSIONS)
        if (ends_with(ext))
            return path;
    return path + std::string(PROJECT_EXTENSION);
}

}  // namespace orvane
