#pragma once

// What every component family tells the network about itself: its equation
// rows (how many, what each one says in the user's words and which state it
// pins), the residuals, how it moves the initial guess, the figures it
// reports, and the inputs it cannot use as given.
//
// Each family lives in one file of this folder. The residuals clamp and floor
// their parameters as the equations need; the initial guess reads most of them
// as stored. The two differ on purpose (a guess only has to start near the
// answer, while a residual must stay defined everywhere), so each family keeps
// both rules side by side.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "families/family.h"
#include "families/figures.h"
#include "families/hydraulics.h"
#include "families/params.h"
#include "properties/properties.h"

namespace orvane {

// The three unknowns of a connection, in their order in the unknown vector.
enum class Quantity : std::uint8_t { Pressure, Enthalpy, MassFlow };

// A port of a component as the user counts it from 1 is port + 1.
struct PortRef {
    bool outlet = true;
    int port = 0;
};

// What one equation row says and which unknown it pins: the diagnosis names
// rows by their description and reads the mismatch of a row in the units of
// the quantity it pins.
struct RowSpec {
    std::string description;  // "the Condenser's outlet quality 0"
    PortRef pins;
    Quantity quantity = Quantity::Enthalpy;
};

// One component of a loop with its parameters read once and the connection
// positions at its ports (-1 where nothing is connected).
struct Unit {
    std::string_view id;
    std::string_view name;
    const PropertyMap* properties = nullptr;  // as stored, for the warnings
    const KindDescriptor* type = nullptr;
    Kind kind = Kind::Unknown;
    ComponentParams params;
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    int row = 0;   // first residual row
    int rows = 0;  // residual rows
    // The property backend of the cold side where it lies in another loop
    // than the unit (null: the unit's own), and whether each side's loop lets
    // the network set its flow (the initial guess then sizes that flow).
    const FluidBackend* cold_backend = nullptr;
    bool hot_flow_free = false;
    bool cold_flow_free = false;
    // Whether a stream constraint fixes the state at the hot (cold) outlet.
    bool hot_out_given = false;
    bool cold_out_given = false;

    int edge(PortRef p) const { return p.outlet ? out[p.port] : in[p.port]; }

    // A parameter as the equations read it: the stored number, or the field's
    // fallback when the key is missing.
    double num(ParamKey key) const { return params.num(key, type->fallback(key)); }
    // The same for the initial guess, whose fallback differs for a few fields.
    double guess_num(ParamKey key) const { return params.num(key, type->guess_fallback(key)); }
    // The ends of the field's range (-inf and inf where it has none).
    double lower(ParamKey key) const { return type->lower(key); }
    double upper(ParamKey key) const { return type->upper(key); }
};

// A unit of a kind over a component's name and parameters; the ports are left
// unconnected. Throws nothing: a kind the registry does not know gets the
// unknown kind's descriptor.
Unit make_unit(std::string_view id, std::string_view name, std::string_view kind,
               const PropertyMap& properties);

// Read access to an unknown vector by connection position.
struct States {
    const double* x = nullptr;
    double P(int e) const { return x[3 * e]; }
    double H(int e) const { return x[3 * e + 1]; }
    double M(int e) const { return x[3 * e + 2]; }
};

// The initial-guess vector under construction.
class GuessWriter {
  public:
    explicit GuessWriter(std::vector<double>& x) : x_(x) {}
    double P(int e) const { return x_[3 * static_cast<std::size_t>(e)]; }
    double H(int e) const { return x_[3 * static_cast<std::size_t>(e) + 1]; }
    double M(int e) const { return x_[3 * static_cast<std::size_t>(e) + 2]; }
    // Writes the given finite values: pressure floored at 0.05 kPa, mass flow
    // at 1e-08 kg/s; a value not given or not finite leaves the entry as it is.
    void set(int e, std::optional<double> P, std::optional<double> h, std::optional<double> m);

  private:
    std::vector<double>& x_;
};

// A parameter the unit's chosen mode does not read, and that mode's name.
struct UnreadField {
    ParamKey key;
    std::string mode;
};

// Collects the warnings of one component.
class WarningSink {
  public:
    WarningSink(const Unit& unit, std::vector<SolveWarning>& out) : unit_(unit), out_(out) {}
    // Also lists every parameter the mode leaves unread, whatever its value.
    WarningSink(const Unit& unit, std::vector<SolveWarning>& out, std::vector<UnreadField>& unread)
        : unit_(unit), out_(out), unread_(&unread) {}
    // A value outside the field's range, which the equations hold it to:
    // clamped to both ends, or raised to a floor where the field has no upper end.
    void bounded(ParamKey key);
    // A value that differs from the catalogue default while the chosen mode
    // does not read it.
    void ignored(ParamKey key, std::string_view mode);
    // A parameter the chosen mode does not read, never a warning (a sample
    // may carry a figure there on purpose).
    void unread(ParamKey key, std::string_view mode);

  private:
    std::optional<double> value(ParamKey key, double fallback) const;
    void add(ParamKey key, double given, std::optional<double> used, std::string why);

    const Unit& unit_;
    std::vector<SolveWarning>& out_;
    std::vector<UnreadField>* unread_ = nullptr;
};

// The parameters a component of this kind and these parameters leaves unread
// in its chosen mode.
std::vector<UnreadField> unread_fields(std::string_view kind, const PropertyMap& properties);

class ComponentModel {
  public:
    virtual ~ComponentModel() = default;

    // Residual rows the unit contributes; the same at every evaluation.
    virtual int row_count(const Unit& unit) const = 0;
    // One entry per row, in row order.
    virtual std::vector<RowSpec> describe_rows(const Unit& unit) const = 0;
    // Writes the unit's rows to r; throws where a parameter or a property call
    // fails (the network penalises the rows then).
    virtual void residuals(const Unit& unit, const FluidBackend& backend, States x,
                           double* r) const = 0;
    // What the unit fixes outright, before any propagation.
    virtual void seed(const Unit&, const FluidBackend&, GuessWriter&) const {}
    // One propagation step: outlet guesses from the current inlet guesses.
    // Throws where a property call fails (the outlet keeps its guess for the
    // pass) and ParameterError for a value that is not a number.
    virtual void propagate(const Unit&, const FluidBackend&, GuessWriter&) const {}
    // Fills heat, work, pressure drop and flow figures at the final vector.
    virtual void report(const Unit&, const FluidBackend&, States, ComponentResult&) const {}
    // Inputs the equations clamp, floor or ignore.
    virtual void check_inputs(const Unit&, WarningSink&) const {}
    // Whether a row pins a value the user chose to give (a setting that could
    // be dropped without losing the component).
    virtual bool optional_row(const Unit&, int) const { return false; }
};

// The model of a unit's kind; a kind without a model gets one whose every
// step fails.
const ComponentModel& model_of(const Unit& unit);

// Shared pieces of the families.
namespace model_util {

double clamp(double v, double lo, double hi);
double floored_p(double P);  // max(P, 0.05 kPa)
double p_scale(double v);    // max(|v|, 1000 kPa)
double h_scale(double v);    // max(|v|, 1000 kJ/kg)
double m_scale(double v);    // max(|v|, 1 kg/s)
// "the Pump 1's" reads badly; names are used as the user typed them.
std::string owner(const Unit& unit);
// A number as the tables show it.
std::string num_text(double v);
// A parameter as the equations read it, with its unit: "15000 kPa".
std::string param_text(const Unit& u, ParamKey key, std::string_view unit = {});

// The mass balance, pressure and enthalpy rows of a one-inlet, one-outlet
// component, described in that order.
RowSpec mass_row(const Unit& unit);
RowSpec outlet_row(const Unit& unit, Quantity q, std::string what);
// The hot- and cold-side mass balance and pressure-drop rows of a two-stream
// exchanger, in that order.
std::vector<RowSpec> two_stream_rows(const Unit& unit);

// The outlet inputs that the outlet mode leaves unread, reported as ignored:
// the temperature and quality under Duty, the duty and the other of the two
// under Quality or Temperature.
void warn_unread_outlet_inputs(const ComponentParams& p, WarningSink& w);

}  // namespace model_util

}  // namespace orvane
