#pragma once

#include <cmath>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/ordered_map.h"
#include "domain/catalogue.h"

namespace orvane {

inline constexpr std::string_view DEFAULT_PROJECT_TITLE = "Untitled Thermo-Fluid System";

// State values imposed on a stream, keyed "P_kPa", "T_C", "h_kJ_kg",
// "s_kJ_kgK", "x" or "mdot_kg_s"; a missing key means unconstrained.
using ConstraintMap = OrderedMap<double>;

// One working-fluid circuit: a fluid and its nominal closed-loop mass flow.
struct Loop {
    std::string id;
    std::string name;
    std::string fluid = "Water";
    double mass_flow_kg_s = 1.0;  // kg/s
    // The network sets the flow (no loop mass-flow equation); the nominal
    // value above is then only where the solve starts.
    bool mass_flow_solved = false;

    JsonValue to_dict() const;
    static Loop from_dict(const JsonValue& data);
    friend bool operator==(const Loop&, const Loop&) = default;
};

// Canvas positions a project may hold, in scene units either way: far beyond
// any drawing, yet small enough that the canvas's arithmetic stays exact.
inline constexpr double MAX_COORDINATE = 1e7;

// Whether (x, y) is such a position; false for NaN and infinities.
inline bool is_valid_position(double x, double y) {
    return std::abs(x) <= MAX_COORDINATE && std::abs(y) <= MAX_COORDINATE;
}

// One device placed on the canvas.
struct Component {
    std::string id;
    std::string kind;
    std::string name;
    double x = 0.0;  // scene units
    double y = 0.0;
    PropertyMap properties;
    std::string loop_id;
    double rotation = 0.0;  // degrees
    // The loop of the cold side (inlet 2, outlet 2) of a kind whose sides may
    // lie in two loops; empty for every other kind.
    std::string cold_loop_id;
    // Mirrored left to right (before the rotation): inlets on the right.
    bool flipped = false;

    JsonValue to_dict() const;
    static Component from_dict(const JsonValue& data);
    friend bool operator==(const Component&, const Component&) = default;
};

// A directed stream from an outlet port to an inlet port: one thermodynamic state.
struct Connection {
    std::string id;
    std::string from_component;
    int from_port = 0;
    std::string to_component;
    int to_port = 0;
    std::string name;
    ConstraintMap constraints;

    JsonValue to_dict() const;
    static Connection from_dict(const JsonValue& data);
    friend bool operator==(const Connection&, const Connection&) = default;
};

// The surroundings the exergy analysis measures against; a project stores one
// only when it is set.
struct DeadState {
    double T_C = 25.0;
    double P_kPa = 101.325;

    friend bool operator==(const DeadState&, const DeadState&) = default;
};

// Raised by add_connection for a stream between two loops.
class CrossLoopConnectionError : public ValueError {
  public:
    CrossLoopConnectionError();
    explicit CrossLoopConnectionError(const std::string& message) : ValueError(message) {}
};

// Whether a kind's cold side may lie in another loop than the component.
bool has_cold_side_loop(std::string_view kind);
// The loop a port of a component belongs to: the cold side's loop for port 2
// (index 1) of a kind with one, else the component's loop.
const std::string& port_loop_id(const Component& c, int port);

// A project file of a newer schema than this build reads.
class SchemaVersionError : public OrvaneError {
  public:
    using OrvaneError::OrvaneError;
    const char* type_name() const noexcept override { return "SchemaVersionError"; }
};

// A project document whose structure or member types cannot be used.
class ProjectFormatError : public ValueError {
  public:
    using ValueError::ValueError;
};

// "{prefix}_" and the first 10 hex digits of a fresh random version-4 UUID.
std::string new_id(std::string_view prefix);

// Arguments of the Project constructor; every one is optional.
struct ProjectInit {
    std::string title = std::string(DEFAULT_PROJECT_TITLE);
    std::optional<std::string> fluid;  // for the generated loop; ignored with loops
    std::string notes;
    std::vector<Component> components;
    std::vector<Connection> connections;
    std::optional<JsonObject> metadata;  // absent: {"version": application version}
    std::vector<Loop> loops;             // empty: one generated loop "Loop 1"
    std::string active_loop_id;          // empty: the first loop
    double mass_flow_kg_s = 1.0;         // of the generated loop
};

inline constexpr int SCHEMA_VERSION = 2;
inline constexpr std::string_view PROJECT_EXTENSION = ".orvane";
inline const std::vector<std::string> LEGACY_EXTENSIONS = {".tavrin.json", ".tavrin", ".json"};

// The in-memory project: loops, components and connections with the operations
// that keep them consistent. Records live in lists so that a record keeps its
// address for its whole life: canvas items hold references into them.
// Every operation either completes or throws before changing anything.
class Project {
  public:
    explicit Project(ProjectInit init = {});

    std::string title;
    std::string notes;
    std::list<Loop> loops;  // never empty
    std::string active_loop_id;
    std::list<Component> components;    // creation order: tree, tables, file
    std::list<Connection> connections;  // creation order: numbers the states
    JsonObject metadata;
    std::optional<DeadState> dead_state;  // absent: 25 °C, 101.325 kPa

    // The loop named by active_loop_id, else the first loop.
    Loop& active_loop();
    const Loop& active_loop() const;
    // The active loop's fluid.
    const std::string& fluid() const { return active_loop().fluid; }
    void set_fluid(std::string fluid) { active_loop().fluid = std::move(fluid); }

    Loop& loop(std::string_view loop_id);
    const Loop& loop(std::string_view loop_id) const;
    std::vector<Component*> components_in_loop(std::string_view loop_id);
    std::vector<const Component*> components_in_loop(std::string_view loop_id) const;
    Loop& add_loop(std::string name = {}, std::string fluid = "Water", double mass_flow_kg_s = 1.0);
    void delete_loop(std::string_view loop_id);

    Component& component(std::string_view component_id);
    const Component& component(std::string_view component_id) const;
    Connection& connection(std::string_view connection_id);
    const Connection& connection(std::string_view connection_id) const;

    Component& add_component(std::string_view kind, double x, double y, std::string name = {},
                             std::string loop_id = {});
    void remove_component(std::string_view component_id);
    Connection& add_connection(std::string_view from_component, int from_port,
                               std::string_view to_component, int to_port);
    void remove_connection(std::string_view connection_id);
    // Puts the cold side of an exchanger in a loop; streams at its cold side
    // from another loop are removed. ValueError for a kind without a cold side
    // of its own, KeyError for an unknown component or loop.
    void set_cold_loop(std::string_view component_id, std::string_view loop_id);
    // CrossLoopConnectionError unless both ends of a stream lie in one loop.
    void check_stream_loops(const Component& from, int from_port, const Component& to,
                            int to_port) const;
    void renumber_states();

    // An independent copy made by writing the document and reading it back.
    Project clone() const;

    // The project document (schema 2) and its reading rules, schema 1 included.
    JsonValue to_dict() const;
    static Project from_dict(const JsonValue& data);
    // The same, taking the document's metadata over instead of copying it.
    static Project from_dict(JsonValue&& data);
    // Writes the document atomically and returns the bytes written; FileError
    // on failure.
    std::string save(const std::filesystem::path& path) const;
    // Reads a project file; FileError, JsonParseError, ProjectFormatError or
    // SchemaVersionError on failure.
    static Project load(const std::filesystem::path& path);
};

// The path unchanged when it already ends (case-insensitively) in ".orvane" or
// a legacy extension, or names an existing folder, pipe or device; else the
// path with ".orvane" appended.
std::string ensure_project_extension(const std::string& path);

// The document text of a project as written to disk.
std::string project_file_text(const Project& project);

// The checks a project passes before it is written, the same the reader
// makes: finite numbers, unique ids, streams between existing components and
// ports, one stream per port. ProjectFormatError names the first fault.
void check_project(const Project& project);
// The same checks for a copied group of components and the streams among
// them, which carries no loops.
void check_group(const std::vector<Component>& components,
                 const std::vector<Connection>& connections);

// Reads a project from the bytes of a project file (UTF-8 JSON without a
// byte-order mark); the same errors as Project::load apart from file access.
Project read_project_text(std::string_view bytes);

// The bytes of a project file as Project::load reads them: FileError for a
// file that cannot be read or holds more than a project file may.
std::string read_project_file(const std::filesystem::path& path);

}  // namespace orvane
