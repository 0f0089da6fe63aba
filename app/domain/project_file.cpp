// The project document: writing a Project as schema-2 JSON and reading schema 1
// and 2 documents back, with the atomic save.

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "domain/model.h"
#include "version/version.h"

namespace orvane {
namespace {

// Far larger than any real project (2000 components take about 1 MB), small
// enough that a stray huge file is refused before it is read and that even a
// valid document of that size fits comfortably in memory.
constexpr std::uintmax_t MAX_PROJECT_FILE_BYTES = 64ull << 20;

// The article is part of each name, so the text drops straight into a message such as "A loop is
// an array, not an object." An object is what remains once the other tests have failed, which is
// why it needs no test of its own.
const char* json_type_name(const JsonValue& v) {
    if (v.is_null())
        return "null";
    if (v.is_bool())
        return "a boolean";
    if (v.is_number())
        return "a number";
    if (v.is_string())
        return "a text";
    if (v.is_array())
        return "an array";
    return "an object";
}

// Reads the members of one record and names the record in every error.
class RecordReader {
  public:
    // Keeps a pointer into data rather than a copy, so data must outlive the reader. A non-object
    // throws here, so the lookups below can use obj_ without testing it. what is a lower-case
    // phrase such as "a loop", used as it stands inside a sentence and capitalised at the start of
    // one.
    RecordReader(const JsonValue& data, std::string what) : what_(std::move(what)) {
        if (!data.is_object())
            throw ProjectFormatError(capitalised(what_) + " is " + json_type_name(data) +
                                     ", not an object.");
        obj_ = &data.as_object();
    }

    // Null means the key is absent. A member that is present but holds JSON null gives a pointer
    // to that null value, so the optional_ readers below refuse it as a wrong type instead of
    // using their fallback.
    const JsonValue* get(std::string_view key) const { return obj_->get(key); }

    const JsonValue& required(std::string_view key) const {
        const JsonValue* v = obj_->get(key);
        if (!v)
            throw ProjectFormatError(capitalised(what_) + " has no \"" + std::string(key) +
                                     "\" member.");
        return *v;
    }

    // Takes the value already looked up; key serves only to name the member in the error.
    std::string text(std::string_view key, const JsonValue& v) const {
        if (!v.is_string())
            throw wrong_type(key, v, "a text");
        return v.as_string();
    }
    std::string required_text(std::string_view key) const { return text(key, required(key)); }
    std::string optional_text(std::string_view key, std::string fallback) const {
        const JsonValue* v = get(key);
        return v ? text(key, *v) : fallback;
    }

    // Tests the type only and gives integers back as doubles. Whether the value is finite or in
    // range is left to check_numbers and check_dead_state, once the record has been read.
    double number(std::string_view key, const JsonValue& v) const {
        if (!v.is_number())
            throw wrong_type(key, v, "a number");
        return v.as_double();
    }
    double required_number(std::string_view key) const { return number(key, required(key)); }
    double optional_number(std::string_view key, double fallback) const {
        const JsonValue* v = get(key);
        return v ? number(key, *v) : fallback;
    }

    bool optional_bool(std::string_view key, bool fallback) const {
        const JsonValue* v = get(key);
        if (!v)
            return fallback;
        if (!v->is_bool())
            throw wrong_type(key, *v, "true or false");
        return std::get<bool>(v->value);
    }

    // Accepts a whole number in either spelling: 3 and 3.0 both give 3, while 3.5 is refused. An
    // integer outside the range of int, such as 3000000000, matches neither return and falls
    // through to the same error as a text would.
    int required_whole(std::string_view key) const {
        const JsonValue& v = required(key);
        if (v.is_int()) {
            const auto i = std::get<std::int64_t>(v.value);
            if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                return static_cast<int>(i);
        } else if (v.is_double()) {
            const double d = v.as_double();
            // The finite test is needed because infinity equals its own floor. The bound keeps the
            // cast to int defined, since converting a double that int cannot hold is undefined
            // behaviour.
            if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 2147483647.0)
                return static_cast<int>(d);
        }
        throw wrong_type(key, v, "a whole number");
    }

    // Null stands for an absent member, so callers can skip it. The pointer leads into the
    // document being read and lives no longer than it does.
    const JsonObject* optional_object(std::string_view key) const {
        const JsonValue* v = get(key);
        if (!v)
            return nullptr;
        if (!v->is_object())
            throw wrong_type(key, *v, "an object");
        return &v->as_object();
    }

    // Builds the error and leaves the throwing to the caller, so that the end of a path shows as a
    // throw statement at the place where it happens.
    ProjectFormatError wrong_type(std::string_view key, const JsonValue& v,
                                  const char* expected) const {
        return ProjectFormatError("The \"" + std::string(key) + "\" member of " + what_ + " is " +
                                  json_type_name(v) + "; it must be " + expected + ".");
    }

    const std::string& what() const { return what_; }

  private:
    static std::string capitalised(std::string s) {
        // The cast to unsigned char matters: std::toupper is undefined for the negative values a
        // plain char can hold.
        if (!s.empty())
            s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        return s;
    }

    // Not owned; points into the value given to the constructor.
    const JsonObject* obj_ = nullptr;
    std::string what_;
};

// Metadata is free-form: kept as read, with every number held as a double.
// Changed in place, since the metadata can be most of a large file.
void normalise_metadata(JsonValue& v) {
    // Walks arrays and objects to any depth and turns 3 into 3.0, leaving texts, booleans and
    // nulls alone. Integers beyond 2^53 may be rounded, as a double cannot hold each of them
    // exactly.
    if (v.is_int()) {
        v = JsonValue(v.as_double());
    } else if (v.is_array()) {
        for (auto& e : v.as_array())
            normalise_metadata(e);
    } else if (v.is_object()) {
        for (auto& [k, e] : v.as_object())
            normalise_metadata(e);
    }
}

// JSON has no NaN: what free-form metadata holds of it is written as null.
void null_non_finite(JsonValue& v) {
    // Only a double can be NaN or infinite, so integers need no test. The change is one way: a NaN
    // in the metadata comes back as null after saving and loading, and also after Project::clone.
    if (v.is_double() && !std::isfinite(v.as_double())) {
        v = JsonValue(nullptr);
    } else if (v.is_array()) {
        for (auto& e : v.as_array())
            null_non_finite(e);
    } else if (v.is_object()) {
        for (auto& [k, e] : v.as_object())
            null_non_finite(e);
    }
}

// Falls back to the id when the name is empty, since the reader allows a connection without a name
// and the message must still point to one.
std::string connection_label(const Connection& s) {
    return "\"" + (s.name.empty() ? s.id : s.name) + "\"";
}

std::string loop_record(const Loop& l) {
    return "the loop \"" + (l.name.empty() ? l.id : l.name) + "\"";
}

std::string component_record(const Component& c) {
    return "the component \"" + (c.name.empty() ? c.id : c.name) + "\"";
}

// Numbers as the file spells them: NaN, Infinity, 1e+308.
std::string number_text(double v) {
    return write_json_line(JsonValue(v));
}

// The record text is needed only for the message, so callers on a path that usually succeeds test
// the value first and build the text afterwards.
void check_finite(std::string_view key, const std::string& record, double v) {
    if (!std::isfinite(v))
        throw ProjectFormatError("The \"" + std::string(key) + "\" member of " + record + " is " +
                                 number_text(v) + "; it must be a finite number.");
}

// The numbers of each record that the canvas and the solver use as they
// stand. The reader refuses a record that breaks one and the writer checks
// the same, so that no file ever holds NaN or Infinity in these members.
void check_numbers(const Loop& l) {
    // Looks redundant beside the test inside check_finite, but it avoids building the loop_record
    // text for each sound loop.
    if (!std::isfinite(l.mass_flow_kg_s))
        check_finite("mass_flow_kg_s", loop_record(l), l.mass_flow_kg_s);
}

void check_numbers(const Component& c) {
    if (is_valid_position(c.x, c.y) && std::isfinite(c.rotation))
        return;  // the common case builds no text
    const std::string record = component_record(c);
    // Going through long long prints the limit as 10000000; std::to_string on the double would add
    // six decimals.
    const std::string limit = std::to_string(static_cast<long long>(MAX_COORDINATE));
    // Finds which coordinate failed, x before y. The finite test has to come first: NaN >
    // MAX_COORDINATE is false, so the range test alone would let NaN through.
    for (const auto& [key, v] : {std::pair{"x", c.x}, std::pair{"y", c.y}}) {
        check_finite(key, record, v);
        if (std::abs(v) > MAX_COORDINATE)
            throw ProjectFormatError("The \"" + std::string(key) + "\" member of " + record +
                                     " is " + number_text(v) + "; positions must lie between -" +
                                     limit + " and " + limit + ".");
    }
    // When both coordinates pass the loop above, the rotation is what failed the early test, so
    // this call throws.
    check_finite("rotation", record, c.rotation);
}

// Both limits are excluded: exactly -273.15 °C and exactly 0 kPa are refused. The isfinite tests
// catch NaN, for which both comparisons are false.
void check_dead_state(const DeadState& d) {
    if (!std::isfinite(d.T_C) || d.T_C <= -273.15 || !std::isfinite(d.P_kPa) || d.P_kPa <= 0.0)
        throw ProjectFormatError(
            "The dead state needs a temperature above absolute zero and a positive pressure.");
}

// Checks the values but not the keys, so a constraint with an unfamiliar key passes as long as its
// number is finite.
void check_numbers(const Connection& s) {
    for (const auto& [key, value] : s.constraints)
        if (!std::isfinite(value))
            throw ProjectFormatError("The constraint \"" + key + "\" of connection " +
                                     connection_label(s) + " is " + number_text(value) +
                                     "; constraints must be finite numbers.");
}

// The references between records that the canvas, the solver and the writer
// rely on. A file that breaks one is refused rather than quietly repaired, and
// the writer checks the same so that it never writes a file the reader
// refuses. Ports are checked only for kinds in the catalogue. loops_stored is
// false for schema-1 documents, whose components all join the one new loop.
template <class Loops, class Components, class Connections>
void check_references(const Loops& loops, const Components& components,
                      const Connections& connections, const std::string& active_loop_id,
                      bool loops_stored) {
    // The sets and maps here hold views of and pointers to the caller's records, which is sound
    // because the function changes none of the containers while it runs.
    std::unordered_set<std::string_view> loop_ids;
    // Needed only for the last error below, which names loops the way the user sees them rather
    // than by id.
    std::unordered_map<std::string_view, std::string_view> loop_names;
    for (const Loop& l : loops)
        loop_names.emplace(l.id, l.name);
    for (const Loop& l : loops)
        if (!loop_ids.insert(l.id).second)
            throw ProjectFormatError("Two loops have the id \"" + l.id + "\".");
    // An empty active id is allowed and means the first loop, as default_loop below works out.
    if (loops_stored && !active_loop_id.empty() && !loop_ids.contains(active_loop_id))
        throw ProjectFormatError("The active loop \"" + active_loop_id +
                                 "\" is not one of the project's loops.");

    std::unordered_map<std::string_view, const Component*> by_id;
    by_id.reserve(components.size());
    for (const Component& c : components) {
        // emplace leaves an existing entry alone and reports false, so a repeated id is caught
        // without a separate lookup. Components must all be in by_id before the connections are
        // checked, because a stream may refer to any of them.
        if (!by_id.emplace(c.id, &c).second)
            throw ProjectFormatError("Two components have the id \"" + c.id + "\".");
        // An empty loop_id passes, because such a component joins the active loop. With
        // loops_stored false the id is not looked at.
        if (loops_stored && !c.loop_id.empty() && !loop_ids.contains(c.loop_id))
            throw ProjectFormatError("The component \"" + c.name + "\" belongs to the loop \"" +
                                     c.loop_id + "\", which the project does not hold.");
        if (loops_stored && !c.cold_loop_id.empty() && !loop_ids.contains(c.cold_loop_id))
            throw ProjectFormatError("The cold side of \"" + c.name + "\" belongs to the loop \"" +
                                     c.cold_loop_id + "\", which the project does not hold.");
    }
    // The loop of a port as the project will read it: a component without a
    // loop joins the active one, a cold side without one its component's.
    const std::string& default_loop =
        active_loop_id.empty() && !loops.empty() ? loops.front().id : active_loop_id;
    // Example: an exchanger with loop_id "A" and cold_loop_id "B" gives "A" for port 0 and "B" for
    // port 1, for inlets and outlets alike. With an empty cold_loop_id both ports give "A". For a
    // kind without a cold side of its own, cold_loop_id is ignored. The explicit return type keeps
    // the result a reference instead of a copy.
    auto port_loop = [&](const Component& c, int port) -> const std::string& {
        const std::string& own = c.loop_id.empty() ? default_loop : c.loop_id;
        if (port == 1 && !c.cold_loop_id.empty() && has_cold_side_loop(c.kind))
            return c.cold_loop_id;
        return own;
    };

    std::unordered_set<std::string_view> connection_ids;
    // "{component id}\n{port}" -> the connection using that port
    std::unordered_map<std::string, const Connection*> outlets, inlets;
    // Checks one end of a stream in three steps: the component exists, the port exists on it, and
    // no earlier stream uses that port. Each step relies on the one before, and passing the last
    // one also claims the port for this stream.
    auto end_of = [&](const Connection& s, const std::string& component_id, int port, bool outlet) {
        const auto found = by_id.find(component_id);
        if (found == by_id.end())
            throw ProjectFormatError("The connection " + connection_label(s) +
                                     (outlet ? " starts at" : " ends at") + " the component \"" +
                                     component_id + "\", which the project does not hold.");
        const Component& c = *found->second;
        if (const ComponentSpec* spec = COMPONENT_SPECS.find(c.kind)) {
            // Ports count from zero, so a kind with two inputs accepts 0 and 1 and refuses 2.
            const int ports = outlet ? spec->outputs : spec->inputs;
            if (port < 0 || port >= ports)
                throw ProjectFormatError(
                    "The connection " + connection_label(s) + (outlet ? " leaves" : " enters") +
                    " port " + std::to_string(port) + " of \"" + c.name + "\", which has no such " +
                    (outlet ? "outlet." : "inlet."));
        }
        // Outlets and inlets are numbered separately, so one stream leaving outlet 0 and another
        // entering inlet 0 of the same component do not clash.
        auto& used = outlet ? outlets : inlets;
        // The newline keeps id and port apart: without it, id "a1" with port 2 and id "a" with
        // port 12 would both give "a12". When the key is taken, emplace hands back the existing
        // entry, so the message can name the earlier connection as well as this one.
        const auto [at, fresh] = used.emplace(component_id + '\n' + std::to_string(port), &s);
        if (!fresh)
            throw ProjectFormatError("The connections " + connection_label(*at->second) + " and " +
                                     connection_label(s) +
                                     (outlet ? " both leave" : " both enter") + " port " +
                                     std::to_string(port) + " of \"" + c.name + "\".");
    };
    for (const Connection& s : connections) {
        if (!connection_ids.insert(s.id).second)
            throw ProjectFormatError("Two connections have the id \"" + s.id + "\".");
        // Both ends must pass before the by_id.at lookups below, which therefore find their
        // components.
        end_of(s, s.from_component, s.from_port, true);
        end_of(s, s.to_component, s.to_port, false);
        // A stream at an exchanger keeps the loop of the exchanger's side;
        // other streams between loops are left to the solver's report.
        const Component& from = *by_id.at(s.from_component);
        const Component& to = *by_id.at(s.to_component);
        // Compares loops only where an exchanger takes part. With its main side in loop "A" and
        // its cold side in "B", a stream from a component in "A" may enter port 0 but not port 1.
        // Schema-1 documents and copied groups skip this, as they bring no loops to compare.
        if (loops_stored && (has_cold_side_loop(from.kind) || has_cold_side_loop(to.kind)) &&
            port_loop(from, s.from_port) != port_loop(to, s.to_port))
            throw ProjectFormatError("The stream " + connection_label(s) + " joins \"" + from.name +
                                     "\" in the loop \"" +
                                     std::string(loop_names[port_loop(from, s.from_port)]) +
                                     "\" to \"" + to.name + "\" in the loop \"" +
                                     std::string(loop_names[port_loop(to, s.to_port)]) +
                                     "\"; a stream keeps the loop of the exchanger side it meets.");
    }
}

// Null means the member is absent; anything present that is not an array, JSON null included, is
// an error.
const JsonArray* optional_array(const RecordReader& top, std::string_view key) {
    const JsonValue* v = top.get(key);
    if (!v)
        return nullptr;
    if (!v->is_array())
        throw top.wrong_type(key, *v, "an array");
    return &v->as_array();
}

// Expects a number, which the caller has already made sure of. Integers are printed from their
// 64-bit value and so keep every digit; other numbers, such as 2.5, go through the shortest
// format.
std::string schema_text(const JsonValue& v) {
    if (v.is_int())
        return std::to_string(std::get<std::int64_t>(v.value));
    return format_shortest(v.as_double());
}

}  // namespace

JsonValue Loop::to_dict() const {
    JsonObject o;
    o.set("id", id);
    o.set("name", name);
    o.set("fluid", fluid);
    o.set("mass_flow_kg_s", mass_flow_kg_s);
    // Left out when false; Loop::from_dict reads a missing member as false, so nothing is lost.
    if (mass_flow_solved)
        o.set("mass_flow_solved", true);
    return o;
}

// Only id and name must be present. Members that are not asked for here are ignored, and since
// they are not kept, they are gone after the next save.
Loop Loop::from_dict(const JsonValue& data) {
    RecordReader r(data, "a loop");
    Loop l;
    l.id = r.required_text("id");
    l.name = r.required_text("name");
    l.fluid = r.optional_text("fluid", "Water");
    l.mass_flow_kg_s = r.optional_number("mass_flow_kg_s", 1.0);
    l.mass_flow_solved = r.optional_bool("mass_flow_solved", false);
    // Comes last so that the error can name the loop.
    check_numbers(l);
    return l;
}

JsonValue Component::to_dict() const {
    JsonObject props;
    props.reserve(properties.size());
    // A property holds either a number or a text, and Component::from_dict accepts just these two.
    // A further type would have to be added in both places.
    for (const auto& [key, value] : properties) {
        if (const double* d = std::get_if<double>(&value))
            props.set(key, *d);
        else
            props.set(key, std::get<std::string>(value));
    }
    JsonObject o;
    o.set("id", id);
    o.set("kind", kind);
    o.set("name", name);
    o.set("x", x);
    o.set("y", y);
    o.set("properties", std::move(props));
    o.set("loop_id", loop_id);
    // An empty cold_loop_id is written as the component's own loop, so it comes back from a file
    // or a clone as an explicit id. The loop is the same, but the component then no longer
    // compares equal to the one that was written.
    if (has_cold_side_loop(kind))
        o.set("cold_loop_id", cold_loop_id.empty() ? loop_id : cold_loop_id);
    o.set("rotation", rotation);
    // Written only when set, so that files of unflipped drawings stay as they were.
    if (flipped)
        o.set("flipped", true);
    return o;
}

// The name is read before the properties because their error message uses it, and the kind before
// cold_loop_id because it decides whether that member is read at all.
Component Component::from_dict(const JsonValue& data) {
    RecordReader r(data, "a component");
    Component c;
    c.id = r.required_text("id");
    c.kind = r.required_text("kind");
    c.name = r.required_text("name");
    c.x = r.required_number("x");
    c.y = r.required_number("y");
    if (const JsonObject* props = r.optional_object("properties")) {
        c.properties.reserve(props->size());
        for (const auto& [key, value] : *props) {
            // Integers and decimals both become doubles, so 5 and 5.0 in a file give the same
            // property.
            if (value.is_number())
                c.properties.set(key, value.as_double());
            else if (value.is_string())
                c.properties.set(key, value.as_string());
            else
                throw ProjectFormatError("The parameter \"" + key + "\" of component \"" + c.name +
                                         "\" is " + json_type_name(value) +
                                         "; parameters must be numbers or texts.");
        }
    }
    c.loop_id = r.optional_text("loop_id", "");
    // For other kinds the member is skipped without an error and the field stays empty, which
    // keeps check_references from testing a loop id that has no meaning there.
    if (has_cold_side_loop(c.kind))
        c.cold_loop_id = r.optional_text("cold_loop_id", "");
    c.rotation = r.optional_number("rotation", 0.0);
    c.flipped = r.optional_bool("flipped", false);
    check_numbers(c);
    return c;
}

JsonValue Connection::to_dict() const {
    JsonObject cons;
    cons.reserve(constraints.size());
    for (const auto& [key, value] : constraints)
        cons.set(key, value);
    JsonObject o;
    o.set("id", id);
    o.set("from_component", from_component);
    o.set("from_port", from_port);
    o.set("to_component", to_component);
    o.set("to_port", to_port);
    o.set("name", name);
    o.set("constraints", std::move(cons));
    return o;
}

// Checks the record by itself. Whether the two components and their ports exist is known only once
// the whole document is read, so that is left to check_references.
Connection Connection::from_dict(const JsonValue& data) {
    RecordReader r(data, "a connection");
    Connection s;
    s.id = r.required_text("id");
    s.from_component = r.required_text("from_component");
    s.from_port = r.required_whole("from_port");
    s.to_component = r.required_text("to_component");
    s.to_port = r.required_whole("to_port");
    s.name = r.optional_text("name", "");
    // A missing "constraints" member leaves the stream unconstrained. Keys are taken over as they
    // stand.
    if (const JsonObject* cons = r.optional_object("constraints")) {
        for (const auto& [key, value] : *cons) {
            if (!value.is_number())
                throw ProjectFormatError("The constraint \"" + key + "\" of connection \"" +
                                         s.name + "\" is " + json_type_name(value) +
                                         "; constraints must be numbers.");
            s.constraints.set(key, value.as_double());
        }
    }
    check_numbers(s);
    return s;
}

// Writes the project without checking it; Project::save calls check_project beforehand. The lists
// keep their order, which matters because the order of the connections numbers the states.
JsonValue Project::to_dict() const {
    JsonArray loop_list, component_list, connection_list;
    loop_list.reserve(loops.size());
    component_list.reserve(components.size());
    connection_list.reserve(connections.size());
    for (const auto& l : loops)
        loop_list.push_back(l.to_dict());
    for (const auto& c : components)
        component_list.push_back(c.to_dict());
    for (const auto& s : connections)
        connection_list.push_back(s.to_dict());
    JsonObject o;
    o.set("schema_version", SCHEMA_VERSION);
    o.set("app_version", get_version());
    o.set("title", title);
    o.set("notes", notes);
    o.set("loops", std::move(loop_list));
    o.set("active_loop_id", active_loop_id);
    o.set("components", std::move(component_list));
    o.set("connections", std::move(connection_list));
    // Works on a copy, because replacing NaN must not alter the project being saved.
    JsonValue free_form(metadata);
    null_non_finite(free_form);
    o.set("metadata", std::move(free_form));
    // Left out when unset, so that reading the document back leaves the field unset too instead of
    // fixing today's defaults in the file.
    if (dead_state)
        o.set("dead_state", JsonObject{{"T_C", JsonValue(dead_state->T_C)},
                                       {"P_kPa", JsonValue(dead_state->P_kPa)}});
    return o;
}

// Reads in stages: schema version, records, references between them, metadata, then the project
// itself and its dead state. A fault at any stage throws, so a caller receives a complete project
// or none.
Project Project::from_dict(const JsonValue& data) {
    if (!data.is_object())
        throw ProjectFormatError(std::string("The file holds ") + json_type_name(data) +
                                 " at its top level; a project file holds an object.");
    RecordReader top(data, "the project");

    // Tested before the other members, so that a newer file is reported as newer and not as having
    // some odd member. A document without the member is accepted.
    if (const JsonValue* v = top.get("schema_version")) {
        if (!v->is_number())
            throw top.wrong_type("schema_version", *v, "a number");
        // Without this test NaN would pass as a supported version, since NaN > SCHEMA_VERSION is
        // false.
        if (!std::isfinite(v->as_double()))
            throw ProjectFormatError("The \"schema_version\" member of the project is " +
                                     write_json_line(*v) + "; it must be a finite number.");
        // Compared as doubles: with SCHEMA_VERSION at 2, versions 1 and 2 pass, while 2.5 and 3
        // are refused.
        if (v->as_double() > SCHEMA_VERSION)
            throw SchemaVersionError("This project file uses schema version " + schema_text(*v) +
                                     ", which is newer than this build of Orvane Studio "
                                     "supports (" +
                                     std::to_string(SCHEMA_VERSION) +
                                     "). Update Orvane Studio before opening it.");
    }

    ProjectInit init;
    init.title = top.optional_text("title", std::string(DEFAULT_PROJECT_TITLE));
    init.notes = top.optional_text("notes", "");

    const JsonArray* loop_list = optional_array(top, "loops");
    // An empty array counts the same as a missing one: the fluid then comes from the top level of
    // the document, and the Project constructor generates the one loop from it.
    if (loop_list && !loop_list->empty()) {
        init.loops.reserve(loop_list->size());
        for (const auto& l : *loop_list)
            init.loops.push_back(Loop::from_dict(l));
    } else {
        init.fluid = top.optional_text("fluid", "Water");
    }
    // JSON null is accepted here, unlike for other optional members, and means the same as a
    // missing id: the first loop.
    if (const JsonValue* v = top.get("active_loop_id"); v && !v->is_null())
        init.active_loop_id = top.text("active_loop_id", *v);

    if (const JsonArray* list = optional_array(top, "components")) {
        init.components.reserve(list->size());
        for (const auto& c : *list)
            init.components.push_back(Component::from_dict(c));
    }
    if (const JsonArray* list = optional_array(top, "connections")) {
        init.connections.reserve(list->size());
        for (const auto& s : *list)
            init.connections.push_back(Connection::from_dict(s));
    }
    // Runs on the records as read, before the constructor fills in loops. Without stored loops the
    // last argument is false, so loop ids left on components are not held against the file.
    check_references(init.loops, init.components, init.connections, init.active_loop_id,
                     !init.loops.empty());
    // data is const here, so its metadata has to be copied before the numbers can be changed in
    // place. The rvalue overload below avoids that cost.
    if (const JsonObject* meta = top.optional_object("metadata")) {
        JsonValue copy(*meta);
        normalise_metadata(copy);
        init.metadata = std::move(copy.as_object());
    } else {
        // A document without metadata gets this fixed version, not the application version that
        // the constructor would fill in if init.metadata stayed empty.
        init.metadata = JsonObject{{"version", JsonValue("1.0")}};
    }
    Project project(std::move(init));
    // Set after construction because ProjectInit has no member for it. Either value may be
    // missing: {"T_C": 10} gives 10 °C at 101.325 kPa. The check therefore sees the values with
    // their defaults filled in.
    if (const JsonValue* v = top.get("dead_state")) {
        RecordReader dead(*v, "the dead state");
        project.dead_state =
            DeadState{dead.optional_number("T_C", 25.0), dead.optional_number("P_kPa", 101.325)};
        check_dead_state(*project.dead_state);
    }
    return project;
}

Project Project::from_dict(JsonValue&& data) {
    // The metadata is taken out first, so the reader copies an empty object.
    std::optional<JsonValue> metadata;
    if (data.is_object()) {
        // Metadata of another type stays where it is, so that the const overload refuses it with
        // its usual error.
        if (JsonValue* m = data.as_object().get("metadata"); m && m->is_object()) {
            // The moved-from member is replaced by an empty object straight away, because the
            // const overload still expects to find an object there. If reading then throws, the
            // caller's document has already lost its metadata.
            metadata = std::move(*m);
            *m = JsonValue(JsonObject{});
        }
    }
    // Selects the const overload, which does the actual reading. Passing std::move(data) here
    // would call this same function again without end.
    Project project = from_dict(std::as_const(data));
    // Replaces the empty object the const overload stored. When the document had no metadata, the
    // default set there stays.
    if (metadata) {
        normalise_metadata(*metadata);
        project.metadata = std::move(metadata->as_object());
    }
    return project;
}

// Applies neither the checks nor the size limit; Project::save adds both.
std::string project_file_text(const Project& project) {
    return write_json(project.to_dict());
}

// Checks the numbers of each record before the references, as the reader does. Passing true means
// that stored loop ids must exist, even though empty ones are still accepted.
void check_project(const Project& project) {
    for (const Loop& l : project.loops)
        check_numbers(l);
    for (const Component& c : project.components)
        check_numbers(c);
    for (const Connection& s : project.connections)
        check_numbers(s);
    if (project.dead_state)
        check_dead_state(*project.dead_state);
    check_references(project.loops, project.components, project.connections, project.active_loop_id,
                     true);
}

// Passing false leaves out the loop checks, so loop ids still on the copied components do no harm.
// Unique ids, existing ends, valid ports and one stream per port still apply, so a stream to a
// component outside the group is refused.
void check_group(const std::vector<Component>& components,
                 const std::vector<Connection>& connections) {
    for (const Component& c : components)
        check_numbers(c);
    for (const Connection& s : connections)
        check_numbers(s);
    // A group carries no loops: its components join the loop they are pasted into.
    check_references(std::vector<Loop>{}, components, connections, std::string(), false);
}

// Everything that can be refused is tested before the file is touched, so a project that fails the
// checks or the size limit leaves the earlier file as it was.
std::string Project::save(const std::filesystem::path& path) const {
    check_project(*this);  // never write what load would refuse
    const std::string text = project_file_text(*this);
    // Uses the same limit as read_project_file, so a saved project is not too large to open again.
    // Exactly 67108864 bytes still passes; the shift by 20 turns that number into the 64 shown in
    // the message.
    if (text.size() > MAX_PROJECT_FILE_BYTES)
        throw FileError("Could not save to " + path.string() + ": the project takes " +
                        std::to_string(text.size()) + " bytes, more than the " +
                        std::to_string(MAX_PROJECT_FILE_BYTES >> 20) +
                        " MB a project file may hold.");
    write_file_atomically(path, text, PROJECT_TEMP_PREFIX);
    // Temporary files of saves that were killed halfway go with the next save.
    remove_stale_temp_files(resolve_write_target(path).parent_path());
    return text;
}

Project Project::load(const std::filesystem::path& path) {
    return read_project_text(read_project_file(path));
}

// The limit goes along with the read, so a file that is too large is refused there and its bytes
// never reach the parser.
std::string read_project_file(const std::filesystem::path& path) {
    return read_file_bytes(path, MAX_PROJECT_FILE_BYTES);
}

Project read_project_text(std::string_view bytes) {
    // Needs a test of its own because these three bytes are valid UTF-8, so the check below would
    // let them pass.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        throw JsonParseError(
            "The file begins with a byte-order mark; project files are plain "
            "UTF-8 without one.");
    // Runs before parsing, so that a file in another encoding is reported as such and not as a
    // JSON syntax error somewhere in the text.
    if (const auto bad = find_invalid_utf8(bytes); bad != std::string::npos)
        throw JsonParseError("The file is not UTF-8 text (invalid byte at offset " +
                             std::to_string(bad) + ").");
    return Project::from_dict(parse_json(bytes));  // the rvalue overload: no copy
}

}  // namespace orvane
