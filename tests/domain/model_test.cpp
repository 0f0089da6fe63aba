/*
 * Exercises a project in memory: its ids, loops, components, streams and copies. The tests change
 * a project through its methods and then read its lists, and after a refused call they check that
 * nothing was altered. References and pointers to records are held across later additions and
 * removals, so the lists must not move the records that stay. Ids are copied into strings wherever
 * the record they came from is about to be deleted.
 */
#include "domain/model.h"

#include <gtest/gtest.h>

#include <regex>

#include "version/version.h"

namespace orvane {
namespace {

using Strings = std::vector<std::string>;

// Gives the names in list order, which is also the order in which the automatic numbers are handed
// out.
Strings state_names(const Project& p) {
    Strings out;
    for (const auto& s : p.connections)
        out.push_back(s.name);
    return out;
}

TEST(Model, NewIdsArePrefixedRandomHex) {
    // regex_match has to cover the whole id, so an eleventh digit or a capital letter fails. Ten
    // hex digits allow about 1.1e12 values, which makes a repeat among 200 random ids practically
    // impossible.
    const std::regex form("cmp_[0-9a-f]{10}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = new_id("cmp");
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Model, NewProjectHasOneActiveWaterLoop) {
    Project p;
    EXPECT_EQ(p.title, "Untitled Thermo-Fluid System");
    ASSERT_EQ(p.loops.size(), 1u);
    EXPECT_EQ(p.loops.front().name, "Loop 1");
    EXPECT_EQ(p.loops.front().fluid, "Water");
    EXPECT_EQ(p.loops.front().mass_flow_kg_s, 1.0);
    EXPECT_EQ(p.active_loop_id, p.loops.front().id);
    EXPECT_EQ(p.fluid(), "Water");
    // The whole object is compared, so a further default member in the metadata would fail here
    // too.
    EXPECT_EQ(p.metadata, (JsonObject{{"version", JsonValue(get_version())}}));
    p.set_fluid("Air");
    EXPECT_EQ(p.loops.front().fluid, "Air");
}

TEST(Model, ConstructionAdoptsOrphanComponentsAndIgnoresFluidWithLoops) {
    Loop a{"loop_a", "A", "Helium", 2.0};
    Loop b{"loop_b", "B", "Air", 1.0};
    Component known{.id = "c1", .kind = "Pump", .name = "P", .loop_id = "loop_a"};
    Component orphan{.id = "c2", .kind = "Pump", .name = "Q", .loop_id = "loop_gone"};
    Component empty{.id = "c3", .kind = "Pump", .name = "R"};
    Project p({.fluid = "Water",
               .components = {known, orphan, empty},
               .loops = {a, b},
               .active_loop_id = "loop_b"});
    EXPECT_EQ(p.fluid(), "Air");
    // The known component keeps loop_a. The one naming a missing loop and the one naming none both
    // move to the active loop, loop_b, and not to the first in the list.
    Strings loops;
    for (const auto& c : p.components)
        loops.push_back(c.loop_id);
    EXPECT_EQ(loops, (Strings{"loop_a", "loop_b", "loop_b"}));

    // An active id naming no loop: the view falls back to the first loop.
    Project q({.loops = {a, b}, .active_loop_id = "loop_zzz"});
    EXPECT_EQ(q.active_loop().id, "loop_a");
}

TEST(Model, AddLoopActivatesAndNamesByCount) {
    Project p;
    Loop& second = p.add_loop();
    EXPECT_EQ(second.name, "Loop 2");
    EXPECT_EQ(p.active_loop_id, second.id);
    Component& c = p.add_component("Boiler", 0, 0);
    EXPECT_EQ(c.loop_id, second.id);
    Loop& named = p.add_loop("Refrigerant", "R134a", 0.05);
    EXPECT_EQ(named.name, "Refrigerant");
    EXPECT_EQ(named.fluid, "R134a");
    EXPECT_EQ(named.mass_flow_kg_s, 0.05);
    // Names need not be unique: after deleting Loop 1 of two, the next is Loop 2 again.
    Project q;
    // A copy, because delete_loop destroys the loop that holds the id.
    const std::string first = q.loops.front().id;
    q.add_loop();
    q.delete_loop(first);
    // One loop is left, so the count gives number 2 again and the project now holds two loops
    // named "Loop 2".
    EXPECT_EQ(q.add_loop().name, "Loop 2");
}

TEST(Model, DeleteLoopRules) {
    Project p;
    try {
        p.delete_loop(p.loops.front().id);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "A project must keep at least one fluid loop.");
    }
    EXPECT_EQ(p.loops.size(), 1u);

    const std::string first = p.loops.front().id;
    Component& keep = p.add_component("Pump", 0, 0);
    // Adding the loop also makes it active, so the next two components and their stream belong to
    // it, while the pump stays in the first loop.
    const std::string second = p.add_loop().id;
    Component& a = p.add_component("Boiler", 0, 0);
    Component& b = p.add_component("Turbine", 0, 0);
    p.add_connection(a.id, 0, b.id, 0);
    p.delete_loop("loop_unknown");  // removes nothing, raises nothing
    EXPECT_EQ(p.loops.size(), 2u);
    p.delete_loop(second);
    EXPECT_EQ(p.loops.size(), 1u);
    // The deleted loop was the active one, so the active id has to move to a loop that still
    // exists.
    EXPECT_EQ(p.active_loop_id, first);
    ASSERT_EQ(p.components.size(), 1u);
    EXPECT_EQ(&p.components.front(), &keep);  // the survivor is the same record
    EXPECT_TRUE(p.connections.empty());
}

TEST(Model, ComponentNamingAndUnknownKind) {
    Project p;
    EXPECT_EQ(p.add_component("Boiler", 0, 0).name, "Boiler 1");
    Component& second = p.add_component("Boiler", 10, 20);
    EXPECT_EQ(second.name, "Boiler 2");
    EXPECT_EQ(second.x, 10.0);
    EXPECT_EQ(second.rotation, 0.0);
    EXPECT_EQ(p.add_component("Boiler", 0, 0, "Main").name, "Main");
    p.remove_component(p.components.front().id);
    // "Boiler 2" and "Main" are left at this point. The next name is "Boiler 3": the number 1
    // freed by the removal is not given out again.
    EXPECT_EQ(p.add_component("Boiler", 0, 0).name, "Boiler 3");
    const auto before = p.components.size();
    try {
        p.add_component("Warp Core", 0, 0);
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), "Warp Core");
    }
    EXPECT_EQ(p.components.size(), before);
}

TEST(Model, LookupsRaiseKeyErrorsCarryingTheId) {
    Project p;
    // Takes the lookup as a callable so that it runs inside the try block. An exception of another
    // type is not caught here and fails the test.
    const auto expect_key = [](auto&& call, const std::string& key) {
        try {
            call();
            ADD_FAILURE() << "no error for " << key;
        } catch (const KeyError& e) {
            EXPECT_EQ(e.key(), key);
        }
    };
    expect_key([&] { p.loop("loop_x"); }, "loop_x");
    expect_key([&] { p.component("cmp_x"); }, "cmp_x");
    expect_key([&] { p.connection("st_x"); }, "st_x");
    Component& a = p.add_component("Pump", 0, 0);
    // The start exists and the end does not, so the key has to name the end, and no half-made
    // stream may remain.
    expect_key([&] { p.add_connection(a.id, 0, "cmp_missing", 0); }, "cmp_missing");
    EXPECT_TRUE(p.connections.empty());
}

// A project with n heaters in one loop and no streams yet. The ids are copies in order of
// creation, so they can still be used after a component is removed.
struct Chain {
    Project p;
    std::vector<std::string> ids;
    explicit Chain(int n) {
        for (int i = 0; i < n; ++i)
            ids.push_back(p.add_component("Heater", 0, 0).id);
    }
};

TEST(Model, ConnectingAnOccupiedPortReplacesTheOldStream) {
    Chain c(4);
    Connection& first = c.p.add_connection(c.ids[0], 0, c.ids[1], 0);
    // Copied now, because the replacement below destroys the record that first refers to.
    const std::string first_id = first.id;
    c.p.add_connection(c.ids[1], 0, c.ids[2], 0);
    // Same outlet as the first connection: it is replaced.
    Connection& replaced_out = c.p.add_connection(c.ids[0], 0, c.ids[3], 0);
    EXPECT_EQ(c.p.connections.size(), 2u);
    for (const auto& s : c.p.connections)
        EXPECT_NE(s.id, first_id);
    // 0 -> 1 is gone, which leaves 1 -> 2 and 0 -> 3. The survivors are renumbered, so the new
    // stream is "State 2" and not "State 3".
    EXPECT_EQ(state_names(c.p), (Strings{"State 1", "State 2"}));
    EXPECT_EQ(replaced_out.name, "State 2");
    // Same inlet as an existing connection: it is replaced too.
    c.p.add_connection(c.ids[2], 0, c.ids[3], 0);
    // Heater 3 now takes its inlet from heater 2 instead of heater 0, so the list holds 1 -> 2 and
    // 2 -> 3.
    ASSERT_EQ(c.p.connections.size(), 2u);
    EXPECT_EQ(c.p.connections.back().from_component, c.ids[2]);
}

TEST(Model, CrossLoopConnectionIsRefusedAndChangesNothing) {
    Project p;
    Component& a = p.add_component("Pump", 0, 0);
    Component& b = p.add_component("Boiler", 0, 0);
    p.add_connection(a.id, 0, b.id, 0);
    p.add_loop();
    Component& c = p.add_component("Turbine", 0, 0);
    try {
        p.add_connection(a.id, 0, c.id, 0);  // would also replace a's outlet stream
        FAIL();
    } catch (const CrossLoopConnectionError& e) {
        EXPECT_STREQ(
            e.what(),
            "Cannot connect streams across fluid loops - a stream keeps one working fluid. "
            "Exchange energy between loops with a recuperator side or matched heat duties "
            "instead.");
    }
    // The loops have to be compared before the occupied outlet is cleared; otherwise the refused
    // call would already have cost the stream from a to b.
    ASSERT_EQ(p.connections.size(), 1u);
    EXPECT_EQ(p.connections.front().to_component, b.id);
}

TEST(Model, RenumberingKeepsCustomNames) {
    Chain c(5);
    for (int i = 0; i < 4; ++i)
        c.p.add_connection(c.ids[i], 0, c.ids[i + 1], 0);
    auto it = c.p.connections.begin();
    (++it)->name = "Feed";
    (++it)->name = "Stateline";
    (++it)->name = "State of charge";
    c.p.renumber_states();
    // A name counts as automatic if it begins with "State" and a space, whatever follows. "State
    // of charge" is therefore overwritten with its position, 4, while "Stateline" is kept.
    EXPECT_EQ(state_names(c.p), (Strings{"State 1", "Feed", "Stateline", "State 4"}));
    c.p.remove_connection(c.p.connections.front().id);
    // Removing a stream renumbers the rest, and custom names still use up a position: the third
    // stream is "State 3" although it is the only numbered one.
    EXPECT_EQ(state_names(c.p), (Strings{"Feed", "Stateline", "State 3"}));
    c.p.remove_connection("st_not_there");
    EXPECT_EQ(c.p.connections.size(), 3u);
}

TEST(Model, RemovingAComponentKeepsStateNamesAndSurvivorIdentity) {
    Chain c(4);
    for (int i = 0; i < 3; ++i)
        c.p.add_connection(c.ids[i], 0, c.ids[i + 1], 0);
    const Connection* last = &c.p.connections.back();
    const Component* tail = &c.p.components.back();
    c.p.remove_component(c.ids[0]);
    // The stream from the removed heater goes with it, but unlike after remove_connection the
    // others keep their old numbers.
    EXPECT_EQ(state_names(c.p), (Strings{"State 2", "State 3"}));
    EXPECT_EQ(&c.p.connections.back(), last);
    EXPECT_EQ(&c.p.components.back(), tail);
    c.p.remove_component("cmp_absent");
    EXPECT_EQ(c.p.components.size(), 3u);
}

TEST(Model, CloneIsEqualAndIndependent) {
    Project p({.title = "Plant", .notes = "n"});
    // A list inside an object shows whether the copy reaches nested values.
    p.metadata.set("nested", JsonObject{{"list", JsonArray{JsonValue(1.0), JsonValue("a")}}});
    Component& a = p.add_component("Pump", 1, 2);
    Component& b = p.add_component("Boiler", 3, 4);
    Connection& s = p.add_connection(a.id, 0, b.id, 0);
    s.constraints.set("P_kPa", 100.0);
    p.add_loop("Second", "Air", 3.0);

    Project q = p.clone();
    EXPECT_EQ(q.title, p.title);
    EXPECT_EQ(q.notes, p.notes);
    EXPECT_EQ(q.active_loop_id, p.active_loop_id);
    EXPECT_EQ(q.metadata, p.metadata);
    // With both end iterators given, std::equal also fails when the lengths differ.
    EXPECT_TRUE(std::equal(q.loops.begin(), q.loops.end(), p.loops.begin(), p.loops.end()));
    EXPECT_TRUE(std::equal(q.components.begin(), q.components.end(), p.components.begin(),
                           p.components.end()));
    EXPECT_TRUE(std::equal(q.connections.begin(), q.connections.end(), p.connections.begin(),
                           p.connections.end()));

    q.components.front().properties.set("P_out_kPa", 1.0);
    q.connections.front().constraints.set("P_kPa", 5.0);
    q.loops.front().fluid = "Helium";
    // a and s still refer to records of p, so these lines read the original after the copy was
    // changed. 1000 is the value the pump was created with.
    EXPECT_EQ(std::get<double>(*a.properties.get("P_out_kPa")), 1000.0);
    EXPECT_EQ(*s.constraints.get("P_kPa"), 100.0);
    EXPECT_EQ(p.loops.front().fluid, "Water");
}

}  // namespace
}  // namespace orvane
