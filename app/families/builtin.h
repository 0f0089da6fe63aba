#pragma once

// The built-in families, one function per family, each defined in the file of
// its model. builtin.cpp lists them in catalogue order.

#include "families/family.h"

namespace orvane {

// The optional field of the kinds that exchange heat with the surroundings:
// the temperature the exergy analysis gives their heat (heat_transfer.cpp).
FieldSpec boundary_temperature();

FamilyDescriptor boundary_family();                 // boundaries.cpp: Source, Sink
FamilyDescriptor heat_input_family();               // heat_transfer.cpp: Boiler, Evaporator, Heater
FamilyDescriptor heat_rejection_family();           // heat_transfer.cpp: Condenser, Cooler
FamilyDescriptor recuperator_family();              // recuperator.cpp
FamilyDescriptor counterflow_family();              // counterflow.cpp
FamilyDescriptor single_stream_exchanger_family();  // heat_transfer.cpp: Heat Exchanger
FamilyDescriptor turbomachine_family();             // flow_machines.cpp: Turbine, Pump, Compressor
FamilyDescriptor throttle_family();                 // throttle.cpp
FamilyDescriptor pipe_family();                     // pipes.cpp: Pipe
FamilyDescriptor bend_family();                     // pipes.cpp: Bend
FamilyDescriptor flow_device_family();              // flow_machines.cpp: Nozzle, Diffuser
FamilyDescriptor junction_family();                 // junctions.cpp: Mixer, Splitter
FamilyDescriptor annotation_family();               // builtin.cpp: Smiley Face

}  // namespace orvane
