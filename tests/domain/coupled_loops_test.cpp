// An exchanger whose cold side lies in another loop: which streams may meet
// its ports, how the cold side's loop moves, and how the file records and
// checks it.

#include <gtest/gtest.h>

#include <string>

#include "domain/examples.h"
#include "domain/model.h"
#include "test_files.h"

namespace orvane {
namespace {

// Two loops and an exchanger whose hot side is in the first.
struct TwoLoops {
    Project p;
    Loop* hot = nullptr;
    Loop* cold = nullptr;
    Component* x = nullptr;
    Component* hot_pump = nullptr;
    Component* cold_pump = nullptr;

    TwoLoops() {
        hot = &p.active_loop();
        hot->name = "Hot";
        x = &p.add_component("Counterflow Heat Exchanger", 0, 0, "HX");
        hot_pump = &p.add_component("Pump", 100, 0, "Hot Pump");
        cold = &p.add_loop("Cold", "Water", 1.0);
        cold_pump = &p.add_component("Pump", 100, 100, "Cold Pump");
    }
};

TEST(CoupledLoopModel, TheColdSideStartsInItsOwnLoopAndMovesWithItsStreams) {
    TwoLoops t;
    EXPECT_EQ(t.x->cold_loop_id, t.hot->id);
    EXPECT_TRUE(t.hot_pump->cold_loop_id.empty());  // other kinds have none
    EXPECT_EQ(port_loop_id(*t.x, 0), t.hot->id);

    // Its cold side still in the hot loop: a stream from the cold loop is
    // refused, naming the side.
    try {
        t.p.add_connection(t.cold_pump->id, 0, t.x->id, 1);
        ADD_FAILURE() << "accepted";
    } catch (const CrossLoopConnectionError& e) {
        EXPECT_STREQ(e.what(),
                     "The cold side of \"HX\" is in the loop \"Hot\"; a stream there cannot come "
                     "from the loop \"Cold\".");
    }
    EXPECT_TRUE(t.p.connections.empty());

    // A hot-side stream from its own loop, then the cold side moved.
    t.p.add_connection(t.hot_pump->id, 0, t.x->id, 0);
    t.p.add_connection(t.x->id, 1, t.hot_pump->id, 0);  // cold outlet, same loop for now
    EXPECT_EQ(t.p.connections.size(), 2u);
    t.p.set_cold_loop(t.x->id, t.cold->id);
    EXPECT_EQ(t.x->cold_loop_id, t.cold->id);
    EXPECT_EQ(port_loop_id(*t.x, 1), t.cold->id);
    // The cold-side stream that now crosses loops went; the hot one stays.
    ASSERT_EQ(t.p.connections.size(), 1u);
    EXPECT_EQ(t.p.connections.front().to_port, 0);
    EXPECT_EQ(t.p.connections.front().name, "State 1");

    t.p.add_connection(t.cold_pump->id, 0, t.x->id, 1);
    try {
        t.p.add_connection(t.cold_pump->id, 0, t.x->id, 0);
        ADD_FAILURE() << "accepted";
    } catch (const CrossLoopConnectionError& e) {
        EXPECT_STREQ(e.what(),
                     "The hot side of \"HX\" is in the loop \"Hot\"; a stream there cannot come "
                     "from the loop \"Cold\".");
    }
    // Between other components the old sentence stays.
    EXPECT_THROW(
        {
            try {
                t.p.add_connection(t.hot_pump->id, 0, t.cold_pump->id, 0);
            } catch (const CrossLoopConnectionError& e) {
                EXPECT_EQ(std::string(e.what()), CrossLoopConnectionError().what());
                throw;
            }
        },
        CrossLoopConnectionError);

    EXPECT_THROW(t.p.set_cold_loop(t.hot_pump->id, t.cold->id), ValueError);
    EXPECT_THROW(t.p.set_cold_loop(t.x->id, "loop_missing"), KeyError);

    // Deleting the cold loop takes its streams and brings the cold side home.
    t.p.delete_loop(t.cold->id);
    EXPECT_EQ(t.x->cold_loop_id, t.x->loop_id);
    EXPECT_EQ(t.p.connections.size(), 1u);
}

class CoupledLoopFile : public testing_support::TempDirTest {};

TEST_F(CoupledLoopFile, ColdLoopAndSolvedFlowAreWrittenOnlyWhereTheyApply) {
    const Project p = examples::build_x1_combined_cycle();
    const std::string text = project_file_text(p);
    // Right after loop_id, for the exchanger only.
    const auto hrsg = text.find("\"name\": \"HRSG\"");
    ASSERT_NE(hrsg, std::string::npos);
    const auto loop_at = text.find("\"loop_id\"", hrsg);
    const auto cold_at = text.find("\"cold_loop_id\"", hrsg);
    const auto rotation_at = text.find("\"rotation\"", hrsg);
    ASSERT_NE(cold_at, std::string::npos);
    EXPECT_LT(loop_at, cold_at);
    EXPECT_LT(cold_at, rotation_at);
    EXPECT_EQ(text.find("\"cold_loop_id\"", cold_at + 1), std::string::npos);
    // The steam loop's flow is the network's; the gas turbine's is not.
    EXPECT_EQ(text.find("\"mass_flow_solved\": true"), text.rfind("\"mass_flow_solved\": true"));
    EXPECT_LT(text.find("\"mass_flow_kg_s\": 10.0"), text.find("\"mass_flow_solved\": true"));

    testing_support::write_text(dir_ / "x1.orvane", text);
    const Project back = Project::load(dir_ / "x1.orvane");
    EXPECT_EQ(project_file_text(back), text);
    EXPECT_TRUE(back.loops.back().mass_flow_solved);
    EXPECT_FALSE(back.loops.front().mass_flow_solved);

    // A file without cold_loop_id keeps the cold side in the exchanger's loop.
    std::string old = text;
    const auto start = old.find("\"cold_loop_id\"");
    old.erase(start, old.find('\n', start) - start + 1);
    // ...which the cold-side streams from the steam loop then contradict.
    testing_support::write_text(dir_ / "old.orvane", old);
    try {
        Project::load(dir_ / "old.orvane");
        ADD_FAILURE() << "accepted";
    } catch (const ProjectFormatError& e) {
        EXPECT_STREQ(e.what(),
                     "The stream \"State 6\" joins \"Feed Pump\" in the loop \"Steam Cycle\" to "
                     "\"HRSG\" in the loop \"Gas Turbine\"; a stream keeps the loop of the "
                     "exchanger side it meets.");
    }
}

TEST_F(CoupledLoopFile, ContradictionsAreRefusedNamingTheRecord) {
    const Project orc = examples::build_x2_orc_on_brine();
    const std::string text = project_file_text(orc);
    const std::string brine_id = orc.loops.front().id, organic_id = orc.loops.back().id;
    struct Case {
        const char* name;
        std::string from, to;
        const char* message;
    };
    const Case cases[] = {
        {"unknown cold loop", "\"cold_loop_id\": \"" + organic_id, "\"cold_loop_id\": \"loop_gone",
         "The cold side of \"Vaporiser\" belongs to the loop \"loop_gone\", which the project "
         "does not hold."},
        {"cold side in the hot loop", "\"cold_loop_id\": \"" + organic_id,
         "\"cold_loop_id\": \"" + brine_id,
         "The stream \"State 3\" joins \"Feed Pump\" in the loop \"Organic Cycle\" to "
         "\"Vaporiser\" in the loop \"Brine\"; a stream keeps the loop of the exchanger side it "
         "meets."},
        {"solved flag not a boolean", "\"mass_flow_solved\": true", "\"mass_flow_solved\": 1",
         "The \"mass_flow_solved\" member of a loop is a number; it must be true or false."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = text;
        const auto at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, c.from.size(), c.to);
        testing_support::write_text(dir_ / "bad.orvane", bad);
        try {
            Project::load(dir_ / "bad.orvane");
            ADD_FAILURE() << "accepted";
        } catch (const ProjectFormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace orvane
