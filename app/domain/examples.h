#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/model.h"

namespace orvane::examples {

// One worked example: identifiers and texts for the File menu, and the
// function that builds a fresh project.
struct ExampleSpec {
    std::string example_id;
    std::string title;
    std::string category;
    std::string description;
    Project (*build)();
};

// Canvas grid of the worked examples: (gx, gy) sits at (120 + 230 gx, 110 + 175 gy).
inline constexpr double GRID_X = 230.0;
inline constexpr double GRID_Y = 175.0;

Project build_t1_ideal_rankine();
Project build_t2_real_rankine();
Project build_t3_reheat_rankine();
Project build_t4_regenerative_rankine();
Project build_t7_recuperated_brayton();
Project build_t8_open_brayton();
Project build_t5_vcr_r134a();
Project build_t6_vcr_with_slhx();
Project build_t9_transcritical_co2();
Project build_f1_water_transfer_line();
Project build_f2_laminar_line();
Project build_f3_elevation_riser();
Project build_f4_nozzle_diffuser();
Project build_c1_steam_plant_with_piping();
Project build_c2_two_loop_project();
Project build_x1_combined_cycle();
Project build_x2_orc_on_brine();
Project build_x3_steam_plant_cooling_water();
Project build_x4_cascade_refrigerator();

// The three built-in samples (absolute canvas positions).
Project make_rankine_sample();
Project make_brayton_microreactor_sample();
Project make_refrigeration_sample();

// Networks of any size for scale tests and benchmarks (not in the menus):
// a Source, `pipes` pipes of 20 m x 0.1 m carrying 5 kg/s of water, a Sink;
// and a closed air ring of `stages` compressor-heater-turbine-cooler stages.
Project make_pipe_run(int pipes);
Project make_compression_ring(int stages);

// The worked examples, ordered by category.
extern const std::vector<ExampleSpec> EXAMPLES;

// The built-in samples with the ids used on the command line
// (RANKINE_SAMPLE, BRAYTON_SAMPLE, REFRIGERATION_SAMPLE), in File-menu order.
extern const std::vector<ExampleSpec> SAMPLES;

// Distinct categories of EXAMPLES in order of first appearance.
std::vector<std::string> categories();

// The example or sample with that id, or nullptr.
const ExampleSpec* find_example(std::string_view example_id);

}  // namespace orvane::examples
