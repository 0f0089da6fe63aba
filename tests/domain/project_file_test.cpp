/*
 * Checks how a project becomes a file and a file becomes a project: the exact bytes, the defaults
 * for missing members, the refusals with their wording, and what a save leaves on disk. The tests
 * build a project and save it, or pass JSON text through load_text() to Project::load; some do
 * both and compare the two texts. Reader and writer are held to the same rules, so bad values are
 * tried in a file as well as in memory. Refusals are table-driven, each row pairing an input with
 * its sentence or a phrase of it. Files are written under the fixture's dir_, and the stored
 * samples are only read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <sstream>

#include "domain/examples.h"
#include "domain/model.h"
#include "test_files.h"
#include "version/version.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

// The macro has to be a string literal supplied by the build; it is the root of the stored sample
// files.
const fs::path DATA = fs::path(ORVANE_TEST_DATA) / "project_file";

using testing_support::read_text;
using testing_support::write_text;

class ProjectFileTest : public testing_support::TempDirTest {
  protected:
    std::string golden() const {
        // The stored text has a marker where the version goes, so a new version number does not
        // change the sample. 9 is the length of "@VERSION@". If the marker were missing, find()
        // would give npos and replace() would throw.
        std::string text = read_text(DATA / "golden_schema2.orvane");
        text.replace(text.find("@VERSION@"), 9, get_version());
        return text;
    }
    // Goes through a real file, so the size, encoding and syntax checks all run before the records
    // are read. A test that loads twice and wants to keep the first file passes a second name.
    Project load_text(const std::string& text, const char* name = "p.orvane") const {
        write_text(dir_ / name, text);
        return Project::load(dir_ / name);
    }
};

// The golden file was written by hand from the layout rules; the project below
// must produce it byte for byte.
TEST_F(ProjectFileTest, WritesTheExactLayout) {
    Loop loop{"loop_0123456789", "Loop 1", "Water", 1.0};
    Component pipe{.id = "cmp_aaaaaaaaaa",
                   .kind = "Pipe",
                   .name = "Line",
                   .x = 120.0,
                   .y = -52.5,
                   .loop_id = loop.id,
                   .rotation = 90.0};
    pipe.properties.set("pressure_model", std::string("Darcy-Weisbach"));
    // The next values sit where number formatting is easy to get wrong: a small and a large number
    // with exponents, then the values that are not finite.
    pipe.properties.set("roughness_m", 4.5e-05);
    pipe.properties.set("length_m", 1e16);
    // A property may be NaN or infinite and still be saved. A position, a mass flow or a
    // constraint with such a value is refused.
    pipe.properties.set("heat_loss_kW", std::numeric_limits<double>::quiet_NaN());
    pipe.properties.set("elevation_change_m", -std::numeric_limits<double>::infinity());
    Component sink{.id = "cmp_bbbbbbbbbb",
                   .kind = "Sink",
                   .name = "Drain",
                   .x = 350.0,
                   .y = 0.05,
                   .loop_id = loop.id};
    // The ports are not given, so both keep the default value of the struct.
    Connection s{.id = "st_cccccccccc",
                 .from_component = pipe.id,
                 .to_component = sink.id,
                 .name = "State 1"};
    s.constraints.set("P_kPa", 101.325);
    s.constraints.set("T_C", 0.0001);
    JsonObject meta;
    meta.set("version", "0.0.9");
    // Metadata takes any JSON value, so texts, booleans, null, numbers and an empty object all
    // appear here to fix how each is laid out.
    meta.set("tags",
             JsonArray{JsonValue("a"), JsonValue(true), JsonValue(nullptr), JsonValue(3.0)});
    meta.set("empty", JsonObject{});
    // The title has characters from inside and outside the 16-bit range as well as quotes, and the
    // notes have a line break. Quotes and line breaks can stand in a JSON text only as escapes.
    Project p({.title = "Pump \u00b0C \u2013 \U0001F680 \"test\"",
               .notes = "line one\nline two",
               .components = {pipe, sink},
               .connections = {s},
               .metadata = meta,
               .loops = {loop}});
    p.save(dir_ / "out.orvane");
    EXPECT_EQ(read_text(dir_ / "out.orvane"), golden());
}

TEST_F(ProjectFileTest, ReadingAndWritingAgainGivesIdenticalBytes) {
    write_text(dir_ / "g.orvane", golden());
    Project p = Project::load(dir_ / "g.orvane");
    EXPECT_EQ(p.title, "Pump \u00b0C \u2013 \U0001F680 \"test\"");
    // NaN is unequal even to itself, so it is tested with isnan and not compared.
    EXPECT_TRUE(std::isnan(std::get<double>(*p.components.front().properties.get("heat_loss_kW"))));
    p.save(dir_ / "again.orvane");
    EXPECT_EQ(read_text(dir_ / "again.orvane"), golden());
}

// The dead state and the exergy fields are written only once set: a project
// that sets none of them keeps its bytes, one that sets them gets them back.
TEST_F(ProjectFileTest, ExergySettingsAreStoredOnlyWhenSet) {
    const std::string before = golden();
    Project p = load_text(before);
    EXPECT_FALSE(p.dead_state);
    EXPECT_EQ(project_file_text(p), before);

    p.dead_state = DeadState{.T_C = 15.0, .P_kPa = 100.0};
    // A new cooler does not carry the exergy keys among its defaults. They appear only when set,
    // which is what keeps the bytes of older projects unchanged.
    Component& cooler = p.add_component("Cooler", 0.0, 0.0, "Cooler");
    EXPECT_FALSE(cooler.properties.contains("boundary_T_C"));
    EXPECT_FALSE(cooler.properties.contains("heat_use"));
    cooler.properties.set("boundary_T_C", 45.0);
    cooler.properties.set("heat_use", std::string("Product"));
    const std::string text = project_file_text(p);
    EXPECT_GT(text.find("\"dead_state\""), text.find("\"metadata\""));
    // Loaded from a second file and written once more below; equal text after the round trip shows
    // that the new fields are neither lost nor moved.
    const Project back = load_text(text, "back.orvane");
    ASSERT_TRUE(back.dead_state);
    EXPECT_EQ(*back.dead_state, (DeadState{.T_C = 15.0, .P_kPa = 100.0}));
    // The id was made at random, so the component is found through the live record and not through
    // a literal.
    EXPECT_EQ(back.component(cooler.id).properties, cooler.properties);
    EXPECT_EQ(project_file_text(back), text);

    // The opening quote in the pattern keeps it from matching longer names such as P_out_kPa.
    // regex_replace changes every match, so the constraint on the golden stream becomes -1 along
    // with the pressure of the dead state.
    const std::string bad =
        std::regex_replace(text, std::regex("\"P_kPa\": [0-9.]+"), "\"P_kPa\": -1");
    EXPECT_THROW(load_text(bad, "bad.orvane"), ProjectFormatError);
}

TEST_F(ProjectFileTest, SchemaOneFileOpensAsOneLoopAndSavesAsSchemaTwo) {
    Project p = Project::load(DATA / "schema1_r134a.tavrin.json");
    // The old form has one fluid for the whole project, which becomes a single loop with the
    // default name and mass flow. The components are then given the new id of that loop.
    ASSERT_EQ(p.loops.size(), 1u);
    EXPECT_EQ(p.loops.front().name, "Loop 1");
    EXPECT_EQ(p.loops.front().fluid, "R134a");
    EXPECT_EQ(p.loops.front().mass_flow_kg_s, 1.0);
    ASSERT_EQ(p.components.size(), 2u);
    for (const auto& c : p.components)
        EXPECT_EQ(c.loop_id, p.loops.front().id);
    EXPECT_EQ(p.components.front().rotation, 0.0);
    // The reader does not fill in the defaults of the kind when properties are absent, and a
    // stream without a name is not numbered.
    EXPECT_TRUE(p.components.front().properties.empty());
    EXPECT_EQ(p.connections.front().name, "");
    // Loading leaves the stored version as it is and does not put in that of the running build.
    EXPECT_EQ(p.metadata, (JsonObject{{"version", JsonValue("1.0")}}));

    p.save(dir_ / "new.orvane");
    const JsonValue doc = parse_json(read_text(dir_ / "new.orvane"));
    const JsonObject& top = doc.as_object();
    EXPECT_EQ(*top.get("schema_version"), JsonValue(2));
    // The fluid now belongs to the loop, and members outside the format are not carried into the
    // new file.
    EXPECT_FALSE(top.contains("fluid"));
    EXPECT_FALSE(top.contains("unknown_top"));
    EXPECT_EQ(top.get("loops")->as_array().size(), 1u);
    const JsonObject& evap = top.get("components")->as_array()[0].as_object();
    EXPECT_FALSE(evap.contains("extra"));
    // A coordinate has to come back as a floating-point number, not as an integer, even if its
    // value is whole.
    EXPECT_TRUE(evap.get("x")->is_double());
}

TEST_F(ProjectFileTest, ReadingRulesForMissingMembers) {
    // No schema_version, no fluid, empty loops: schema 1 with water.
    Project p = load_text(R"({"title": "T", "loops": [], "components": [
        {"id": "c", "kind": "Pump", "name": "P", "x": 0, "y": 0, "loop_id": "nowhere"}]})");
    // With no loops in the file a default loop is made and takes in every component, so the
    // unknown loop_id does no harm. In a file that does list loops, the same id is refused.
    EXPECT_EQ(p.fluid(), "Water");
    EXPECT_EQ(p.components.front().loop_id, p.loops.front().id);
    EXPECT_EQ(p.notes, "");

    Project q = load_text(
        R"({"loops": [{"id": "l1", "name": "A"}, {"id": "l2", "name": "B", "fluid": "Air"}],
                             "active_loop_id": null, "fluid": "Helium"})");
    EXPECT_EQ(q.title, "Untitled Thermo-Fluid System");
    // A null active loop means the first one. The top-level "Helium" counts only for files without
    // loops, so loop l1, which gives no fluid, gets the default "Water".
    EXPECT_EQ(q.active_loop_id, "l1");
    EXPECT_EQ(q.loops.front().fluid, "Water");
    EXPECT_EQ(q.loops.front().mass_flow_kg_s, 1.0);
    EXPECT_EQ(q.loops.back().fluid, "Air");
}

TEST_F(ProjectFileTest, NewerSchemaIsRefusedWithItsNumber) {
    // 2.5 would pass if the number were cut to 2, and 10 would pass if versions were compared as
    // texts. The message repeats each number as it was stored.
    const std::pair<const char*, const char*> cases[] = {{"3", "3"}, {"2.5", "2.5"}, {"10", "10"}};
    for (const auto& [stored, shown] : cases) {
        try {
            load_text(std::string(R"({"schema_version": )") + stored + "}");
            ADD_FAILURE() << stored;
        } catch (const SchemaVersionError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("This project file uses schema version ") + shown +
                          ", which is newer than this build of Orvane Studio supports (2). Update "
                          "Orvane Studio before opening it.");
        }
    }
    // The older version is accepted even with every other member missing.
    EXPECT_NO_THROW(load_text(R"({"schema_version": 1})"));
}

TEST_F(ProjectFileTest, BadInputsAreRefusedWithTheirOwnDescription) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;  // a phrase of the error text
    };
    // The rows go from the outside in: encoding, JSON syntax, the top-level value, missing
    // members, then members of the wrong type. The last row has to end in an error about depth and
    // not in an exhausted stack.
    const Case cases[] = {
        {"not utf-8", "{\"title\": \"\xff\"}", "not UTF-8"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
        {"not json", "title = plant", "not valid JSON"},
        {"empty file", "", "not valid JSON"},
        {"trailing junk", "{} {}", "not valid JSON"},
        {"top-level array", "[1, 2]", "an array at its top level"},
        {"top-level string", "\"plant\"", "a text at its top level"},
        {"loop without id", R"({"loops": [{"name": "A"}]})", "no \"id\" member"},
        {"loop without name", R"({"loops": [{"id": "l"}]})", "no \"name\" member"},
        {"component without kind", R"({"components": [{"id": "c", "name": "n", "x": 0, "y": 0}]})",
         "no \"kind\""},
        {"component without y",
         R"({"components": [{"id": "c", "kind": "Pump", "name": "n", "x": 0}]})", "no \"y\""},
        {"connection without to_port",
         R"({"connections": [{"id": "s", "from_component": "a", "from_port": 0, "to_component": "b"}]})",
         "no \"to_port\""},
        {"string coordinate",
         R"({"components": [{"id": "c", "kind": "Pump", "name": "n", "x": "0", "y": 0}]})",
         "must be a number"},
        {"boolean property",
         R"({"components": [{"id": "c", "kind": "Pump", "name": "n", "x": 0, "y": 0, "properties": {"a": true}}]})",
         "numbers or texts"},
        {"null property",
         R"({"components": [{"id": "c", "kind": "Pump", "name": "n", "x": 0, "y": 0, "properties": {"a": null}}]})",
         "numbers or texts"},
        {"fractional port",
         R"({"connections": [{"id": "s", "from_component": "a", "from_port": 0.5, "to_component": "b", "to_port": 0}]})",
         "whole number"},
        {"text constraint",
         R"({"connections": [{"id": "s", "from_component": "a", "from_port": 0, "to_component": "b", "to_port": 0, "constraints": {"P_kPa": "1"}}]})",
         "must be numbers"},
        {"components not a list", R"({"components": {}})", "must be an array"},
        {"metadata not an object", R"({"metadata": []})", "must be an object"},
        {"numeric title", R"({"title": 5})", "must be a text"},
        {"text schema", R"({"schema_version": "2"})", "must be a number"},
        {"million brackets", std::string(1'000'000, '['), "levels deep"},
    };
    for (const auto& c : cases) {
        // Each row overwrites the same file, so only the latest input is on disk.
        write_text(dir_ / "bad.orvane", c.bytes);
        try {
            Project::load(dir_ / "bad.orvane");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const OrvaneError& e) {
            // Only a phrase is looked for, and the base class is caught, because the rows are
            // refused at different stages with different error types.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST_F(ProjectFileTest, MissingFolderAndHugeFilesAreRefused) {
    EXPECT_THROW(Project::load(dir_ / "absent.orvane"), FileError);
    // A folder can be named like a file but not read like one, so it has to give the same error
    // type as a missing file.
    EXPECT_THROW(Project::load(dir_), FileError);
    // A 200 MB file (sparse, so the test stays cheap) is refused before it is read.
    write_text(dir_ / "huge.orvane", "");
    // 200 shifted by 20 bits is 209,715,200 bytes, more than three times the 64 MB a project file
    // may hold.
    fs::resize_file(dir_ / "huge.orvane", 200ull << 20);
    EXPECT_THROW(Project::load(dir_ / "huge.orvane"), FileError);
    // Twenty megabytes of random junk under the size limit: refused, not parsed forever.
    std::string junk(20u << 20, '\0');
    // A fixed seed gives the same junk in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& ch : junk)
        ch = static_cast<char>(rng());
    write_text(dir_ / "junk.orvane", junk);
    // Only the base class is expected, since this test does not fix which check stops the junk
    // first.
    EXPECT_THROW(Project::load(dir_ / "junk.orvane"), OrvaneError);
}

TEST_F(ProjectFileTest, FailedSaveKeepsPreviousFileAndLeavesNoTemporary) {
    Project p;
    // A folder already has the target's name, so the finished text cannot be put there and the
    // save has to fail.
    fs::create_directories(dir_ / "folder.orvane");
    EXPECT_THROW(p.save(dir_ / "folder.orvane"), FileError);
    // rfind with start 0 can match only at the beginning, so a result of 0 would mean that the
    // name starts with the prefix of a temporary file.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string().rfind(".orvane_save_", 0), 0u) << e.path();
    // Neither folder exists yet; the save has to create both levels.
    p.save(dir_ / "new" / "deeper" / "p.orvane");
    EXPECT_TRUE(fs::exists(dir_ / "new" / "deeper" / "p.orvane"));
}

// Records that refer to what is not there, or to what another record already
// uses, make the file unreadable; the text names the record.
TEST_F(ProjectFileTest, BrokenReferencesAreRefusedNamingTheRecord) {
    // Shared by the rows below. The loops give no fluid or mass flow, as both have defaults.
    const std::string loops = R"("loops": [{"id": "l1", "name": "A"}, {"id": "l2", "name": "B"}])";
    // Builds one component record at the origin. The loop defaults to l1, so only the row about a
    // missing loop has to name another.
    auto component = [](const char* id, const char* kind, const char* name,
                        const char* loop = "l1") {
        return std::string(R"({"id": ")") + id + R"(", "kind": ")" + kind + R"(", "name": ")" +
               name + R"(", "x": 0, "y": 0, "loop_id": ")" + loop + "\"}";
    };
    // Builds one connection record. The texts go in unescaped, so they must not hold quotes, and
    // an empty name is allowed: the message then uses the id.
    auto connection = [](const char* id, const char* name, const char* from, int from_port,
                         const char* to, int to_port) {
        return std::string(R"({"id": ")") + id + R"(", "name": ")" + name +
               R"(", "from_component": ")" + from + R"(", "from_port": )" +
               std::to_string(from_port) + R"(, "to_component": ")" + to + R"(", "to_port": )" +
               std::to_string(to_port) + "}";
    };
    const std::string pump = component("p", "Pump", "Feed pump");
    const std::string boiler = component("b", "Boiler", "Boiler");
    // Whatever is passed as extra stands between the loops and the components and has to bring its
    // own leading comma, as the row for the missing active loop does.
    auto doc = [&](const std::string& components, const std::string& connections,
                   const std::string& extra = "") {
        return "{" + loops + extra + R"(, "components": [)" + components +
               R"(], "connections": [)" + connections + "]}";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Apart from the fault it is named after, each row is consistent, since the full sentence is
    // compared and another refusal would fail it. The two rows on shared ports have a third
    // component, so that only one end of the two streams collides.
    const Case cases[] = {
        {"missing start", doc(pump + ", " + boiler, connection("s1", "State 1", "x", 0, "b", 0)),
         "The connection \"State 1\" starts at the component \"x\", which the project does not "
         "hold."},
        {"missing end", doc(pump + ", " + boiler, connection("s1", "", "p", 0, "gone", 0)),
         "The connection \"s1\" ends at the component \"gone\", which the project does not "
         "hold."},
        {"no such outlet", doc(pump + ", " + boiler, connection("s1", "State 1", "p", 1, "b", 0)),
         "The connection \"State 1\" leaves port 1 of \"Feed pump\", which has no such "
         "outlet."},
        {"negative inlet", doc(pump + ", " + boiler, connection("s1", "State 1", "p", 0, "b", -1)),
         "The connection \"State 1\" enters port -1 of \"Boiler\", which has no such inlet."},
        {"two on one outlet",
         doc(pump + ", " + boiler + ", " + component("c", "Boiler", "Second boiler"),
             connection("s1", "State 1", "p", 0, "b", 0) + ", " +
                 connection("s2", "State 2", "p", 0, "c", 0)),
         "The connections \"State 1\" and \"State 2\" both leave port 0 of \"Feed pump\"."},
        {"two on one inlet",
         doc(pump + ", " + boiler + ", " + component("q", "Pump", "Second pump"),
             connection("s1", "State 1", "p", 0, "b", 0) + ", " +
                 connection("s2", "State 2", "q", 0, "b", 0)),
         "The connections \"State 1\" and \"State 2\" both enter port 0 of \"Boiler\"."},
        {"duplicate component", doc(pump + ", " + component("p", "Boiler", "Other"), ""),
         "Two components have the id \"p\"."},
        {"duplicate connection",
         doc(pump + ", " + boiler + ", " + component("q", "Pump", "Q") + ", " +
                 component("c", "Boiler", "C"),
             connection("s1", "State 1", "p", 0, "b", 0) + ", " +
                 connection("s1", "State 2", "q", 0, "c", 0)),
         "Two connections have the id \"s1\"."},
        {"duplicate loop", R"({"loops": [{"id": "l1", "name": "A"}, {"id": "l1", "name": "B"}]})",
         "Two loops have the id \"l1\"."},
        {"component in a missing loop", doc(component("p", "Pump", "Feed pump", "l9"), ""),
         "The component \"Feed pump\" belongs to the loop \"l9\", which the project does not "
         "hold."},
        {"missing active loop", doc(pump, "", R"(, "active_loop_id": "l9")"),
         "The active loop \"l9\" is not one of the project's loops."},
        {"NaN schema", R"({"schema_version": NaN})",
         "The \"schema_version\" member of the project is NaN; it must be a finite number."},
        {"infinite schema", R"({"schema_version": -Infinity})",
         "The \"schema_version\" member of the project is -Infinity; it must be a finite "
         "number."},
    };
    for (const auto& c : cases) {
        try {
            // A refusal of another type is not caught below and fails the test, so a syntax slip
            // in a row cannot pass as a broken reference.
            load_text(c.text);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ProjectFormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
    // The same records, consistent, are read; a kind outside the catalogue has no port check.
    const Project ok = load_text(doc(pump + ", " + boiler + ", " + component("m", "Gadget", "M"),
                                     connection("s1", "State 1", "p", 0, "b", 0) + ", " +
                                         connection("s2", "State 2", "m", 7, "p", 0)));
    // The second stream leaves port 7 of a "Gadget" and is kept, while port 1 of a pump was
    // refused above.
    EXPECT_EQ(ok.connections.size(), 2u);
}

// Positions, mass flows, rotations and constraints are used as they stand:
// NaN, an infinity or a position far off the canvas (where the canvas draws
// nothing and Fit View blanks it) makes the file unreadable, and the text
// names the record.
TEST_F(ProjectFileTest, NumbersThatCannotBeUsedAreRefusedNamingTheRecord) {
    // The members are passed as raw JSON, so that NaN and Infinity can be given as bare words and
    // the rotation can be left out.
    auto component = [](const std::string& members, const char* name = "Feed pump") {
        return std::string(R"({"components": [{"id": "c1", "kind": "Pump", "name": ")") + name +
               "\", " + members + "}]}";
    };
    // Two valid ends for the stream below, so that its constraint is the only thing left to
    // refuse.
    const std::string two_ends = R"({"id": "a", "kind": "Pump", "name": "A", "x": 0, "y": 0}, )"
                                 R"({"id": "b", "kind": "Boiler", "name": "B", "x": 0, "y": 0})";
    auto constraint = [&](const char* value) {
        return R"({"components": [)" + two_ends +
               R"(], "connections": [{"id": "s", "name": "State 1", "from_component": "a", )"
               R"("from_port": 0, "to_component": "b", "to_port": 0, "constraints": {"T_C": )" +
               value + "}}]}";
    };
    // The row with -10000000.5 is only half a unit outside, so the limit must not be checked on a
    // rounded value. 1e308 is finite and is refused for its size alone; it comes back as 1e+308
    // because the message formats the number anew.
    const std::pair<std::string, const char*> cases[] = {
        {component(R"("x": NaN, "y": 0)"),
         "The \"x\" member of the component \"Feed pump\" is NaN; it must be a finite number."},
        {component(R"("x": 0, "y": -Infinity)"),
         "The \"y\" member of the component \"Feed pump\" is -Infinity; it must be a finite "
         "number."},
        {component(R"("x": 1e308, "y": 0)"),
         "The \"x\" member of the component \"Feed pump\" is 1e+308; positions must lie between "
         "-10000000 and 10000000."},
        {component(R"("x": 0, "y": -10000000.5)"),
         "The \"y\" member of the component \"Feed pump\" is -10000000.5; positions must lie "
         "between -10000000 and 10000000."},
        {component(R"("x": 0, "y": 0, "rotation": Infinity)"),
         "The \"rotation\" member of the component \"Feed pump\" is Infinity; it must be a "
         "finite number."},
        // A record without a name is named by its id.
        {component(R"("x": NaN, "y": 0)", ""),
         "The \"x\" member of the component \"c1\" is NaN; it must be a finite number."},
        {R"({"loops": [{"id": "l1", "name": "Steam", "mass_flow_kg_s": NaN}]})",
         "The \"mass_flow_kg_s\" member of the loop \"Steam\" is NaN; it must be a finite "
         "number."},
        {constraint("Infinity"),
         "The constraint \"T_C\" of connection \"State 1\" is Infinity; constraints must be "
         "finite numbers."},
    };
    // The input text is added to each failure, as the rows have no names of their own.
    for (const auto& [text, message] : cases) {
        try {
            load_text(text);
            ADD_FAILURE() << text << ": accepted";
        } catch (const ProjectFormatError& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
    // The edge of the canvas is on it.
    const Project edge = load_text(component(R"("x": 10000000, "y": -1e7)"));
    // Both limits are inclusive, and the plain and the exponent notation read as the same number.
    EXPECT_EQ(edge.components.front().x, 1e7);
    EXPECT_EQ(edge.components.front().y, -1e7);
}

// What the reader refuses is never written: a project holding such a number
// in memory is refused whole, and no NaN or Infinity reaches the disk.
TEST_F(ProjectFileTest, SavingNeverWritesNumbersTheReaderRefuses) {
    // Both are constant expressions, which lets the lambdas below use them without a capture.
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Each row is a change that breaks a valid project and a phrase of the refusal it must cause.
    // 2e7 is finite but twice the limit for a position; the dead state has a sentence of its own.
    const std::pair<std::function<void(Project&)>, const char*> cases[] = {
        {[](Project& p) { p.components.front().x = NaN; }, "is NaN; it must be a finite number."},
        {[](Project& p) { p.components.front().y = 2e7; }, "positions must lie between"},
        {[](Project& p) { p.components.front().rotation = -INF; }, "is -Infinity"},
        {[](Project& p) { p.loops.front().mass_flow_kg_s = INF; }, "\"mass_flow_kg_s\" member"},
        {[](Project& p) { p.connections.front().constraints.set("P_kPa", NaN); },
         "constraints must be finite numbers."},
        {[](Project& p) { p.dead_state = DeadState{.T_C = NaN, .P_kPa = 100.0}; },
         "The dead state needs a temperature above absolute zero"},
    };
    for (const auto& [spoil, says] : cases) {
        // Built anew for each row, so that damage from an earlier row cannot cause the refusal.
        Project p = examples::build_t1_ideal_rankine();
        spoil(p);
        try {
            p.save(dir_ / "spoilt.orvane");
            ADD_FAILURE() << says << ": saved";
        } catch (const ProjectFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
        // The check has to come before the target is created: a refused save leaves no file, not
        // even an empty one.
        EXPECT_FALSE(fs::exists(dir_ / "spoilt.orvane")) << says;
    }
}

// Free-form metadata is kept as read, but JSON has no NaN: the writer gives
// null for what is not finite.
TEST_F(ProjectFileTest, MetadataThatIsNotFiniteIsWrittenAsNull) {
    // The last entry of the list is the text "NaN" and not a number, so it has to survive while
    // the two real values become null.
    Project p = load_text(R"({"metadata": {"n": NaN, "list": [-Infinity, 2.5, "NaN"]}})");
    p.save(dir_ / "again.orvane");
    const std::string text = read_text(dir_ / "again.orvane");
    // Only "Infinity" can be searched for in the raw text, since the quoted "NaN" is still there.
    // The numbers are checked after parsing.
    EXPECT_EQ(text.find("Infinity"), std::string::npos) << text;
    const JsonValue doc = parse_json(text);
    const JsonObject& meta = doc.as_object().get("metadata")->as_object();
    EXPECT_TRUE(meta.get("n")->is_null());
    EXPECT_EQ(*meta.get("list"),
              JsonValue(JsonArray{JsonValue(nullptr), JsonValue(2.5), JsonValue("NaN")}));
}

TEST_F(ProjectFileTest, SavingRefusesWhatReadingWouldRefuse) {
    Project p = examples::build_t1_ideal_rankine();
    // Random ids do not collide in practice, so the clash is made by copying a record.
    p.components.push_back(p.components.front());  // a second record with the same id
    EXPECT_THROW(p.save(dir_ / "twice.orvane"), ProjectFormatError);
    EXPECT_FALSE(fs::exists(dir_ / "twice.orvane"));

    // More than a project file may hold: refused before anything is written.
    Project big;
    // 65 shifted by 20 bits is 68,157,440 characters, which is 1 MB above the limit of 67,108,864
    // bytes before the rest of the project is counted.
    big.metadata.set("blob", std::string(65u << 20, 'x'));
    try {
        big.save(dir_ / "big.orvane");
        ADD_FAILURE() << "saved";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("more than the 64 MB a project file may hold"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(dir_ / "big.orvane"));
}

TEST_F(ProjectFileTest, HugeMetadataIsReadOrRefusedWithoutBlowingUp) {
    // 100,000 members in one object: read, every member found again.
    std::string members;
    // Writes "k0": 0, "k1": 1 and so on, with the comma in front of every member but the first, so
    // that none is left over at the end.
    for (int i = 0; i < 100000; ++i)
        members += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    const Project p = load_text(R"({"metadata": {)" + members + "}}");
    ASSERT_EQ(p.metadata.size(), 100000u);
    // The last and the first key are looked up, then one past the end, which gives a null pointer.
    // Whole numbers can be read as doubles.
    EXPECT_EQ(p.metadata.get("k99999")->as_double(), 99999.0);
    EXPECT_EQ(p.metadata.get("k0")->as_double(), 0.0);
    EXPECT_EQ(p.metadata.get("k100000"), nullptr);

    // Millions of tiny numbers: refused as a whole, not built into gigabytes.
    std::string numbers = R"({"metadata": {"n": [)";
    // Three million numbers of one digit take only about 6 MB, far below the size limit, so it is
    // the count of values that has to stop them.
    for (int i = 0; i < 3'000'000; ++i)
        numbers += i ? ",1" : "1";
    numbers += "]}}";
    try {
        load_text(numbers);
        ADD_FAILURE() << "accepted";
    } catch (const JsonParseError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 2000000 values"), std::string::npos)
            << e.what();
    }
}

TEST_F(ProjectFileTest, SavingRemovesTheLeftoversOfKilledSaves) {
    // Leftovers of both kinds, from project and from table saves, are planted beside a file of the
    // user's that must stay.
    write_text(dir_ / ".orvane_save_0123456789abcdef.tmp", "{\"title\": \"half");
    write_text(dir_ / ".orvane_csv_0123456789abcdef.tmp", "a,b");
    write_text(dir_ / "notes.txt", "mine");
    examples::build_t1_ideal_rankine().save(dir_ / "plant.orvane");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Comparing the full list also shows that the save
    // removed its own temporary file.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "plant.orvane"}));
}

TEST(ProjectExtension, AddsOrvaneUnlessAKnownExtensionIsThere) {
    // Known extensions are recognised in any case and the spelling is kept. An unknown one stays
    // and gets the new one after it, as in notes.txt.orvane. Only the last part of a path counts,
    // so the folder dir.orvane does not spare the file inside it.
    const std::pair<const char*, const char*> cases[] = {
        {"plant", "plant.orvane"},         {"plant.orvane", "plant.orvane"},
        {"PLANT.ORVANE", "PLANT.ORVANE"},  {"old.tavrin.json", "old.tavrin.json"},
        {"old.TAVRIN", "old.TAVRIN"},      {"data.json", "data.json"},
        {"notes.txt", "notes.txt.orvane"}, {"dir.orvane/plant", "dir.orvane/plant.orvane"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ensure_project_extension(in), out);
}

// A folder or a device keeps its name, so that the save refuses it as what it
// is instead of writing a new file beside it.
TEST_F(ProjectFileTest, NoExtensionIsAddedToAFolderOrADevice) {
    fs::create_directories(dir_ / "plant");
    // The folder exists and keeps its name, while the path "new" in the same place does not exist
    // and gets the extension.
    EXPECT_EQ(ensure_project_extension((dir_ / "plant").string()), (dir_ / "plant").string());
    // This is the Linux device on which every write fails for lack of space.
    EXPECT_EQ(ensure_project_extension("/dev/full"), "/dev/full");
    EXPECT_EQ(ensure_project_extension((dir_ / "new").string()), (dir_ / "new.orvane").string());
    EXPECT_THROW(examples::build_t1_ideal_rankine().save(ensure_project_extension("/dev/full")),
                 FileError);
    // With the extension added, the save would have aimed at this ordinary file beside the device.
    EXPECT_FALSE(fs::exists("/dev/full.orvane"));
}

}  // namespace
}  // namespace orvane
