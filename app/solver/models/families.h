#pragma once

// The family models, one per file of this folder.

#include "solver/models/model.h"

namespace orvane {

const ComponentModel& boundary_model();      // Source, Sink
const ComponentModel& heater_model();        // Boiler, Heater, Evaporator, Heat Exchanger
const ComponentModel& cooler_model();        // Cooler, Condenser
const ComponentModel& flow_machine_model();  // Turbine, Nozzle, Pump, Compressor, Diffuser
const ComponentModel& throttle_model();      // Throttle
const ComponentModel& junction_model();      // Mixer, Splitter
const ComponentModel& pipe_model();          // Pipe, Bend
const ComponentModel& recuperator_model();   // Recuperator

}  // namespace orvane
