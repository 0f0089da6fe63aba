// orvane-cli params, sweep and check: the design aids without the window.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "analysis/guidance.h"
#include "analysis/sweep.h"
#include "cli/commands.h"
#include "common/csv.h"
#include "common/json.h"
#include "common/number_format.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "solver/solve.h"

namespace orvane::cli {
namespace {

// Reads the project named on the command line; an unreadable file is reported
// and ends the command with the usage status, as for solve.
struct ProjectArg {
    // Empty whenever status is not EXIT_OK, so callers test this and return status as it stands.
    std::optional<Project> project;
    int status = EXIT_OK;
};

// Failures to load never leave as exceptions: both catch branches print to stderr and put
// EXIT_USAGE in the result. A schema version error has its own branch so that its text appears
// without the "Could not open" prefix.
ProjectArg load_project_arg(const std::string& path) {
    ProjectArg out;
    try {
        out.project = Project::load(path);
    } catch (const SchemaVersionError& e) {
        std::cerr << e.what() << '\n';
        out.status = EXIT_USAGE;
    } catch (const OrvaneError& e) {
        std::cerr << "Could not open " << path << ": " << e.what() << '\n';
        out.status = EXIT_USAGE;
    }
    return out;
}

// Rejects text that does not parse as well as infinities and NaN, so callers can do arithmetic on
// the result without testing it again. The option name is passed only for the message.
double number_arg(const std::string& option, const std::string& text) {
    const auto v = parse_number(text);
    if (!v || !std::isfinite(*v))
        throw UsageError{option + " needs a number, not '" + text + "'."};
    return *v;
}

// The most points, jobs or the highest parameter index a sweep takes.
constexpr int MOST_WHOLE_ARG = 1'000'000;

// Goes through number_arg and then insists on a whole value: "2.5" fails because its floor is 2.
// The range is tested while the value is still a double, so the cast to int below cannot overflow.
int whole_arg(const std::string& option, const std::string& text, int lowest) {
    const double v = number_arg(option, text);
    if (v != std::floor(v) || v < lowest || v > MOST_WHOLE_ARG)
        throw UsageError{option + " needs a whole number from " + std::to_string(lowest) +
                         " to 1,000,000, not '" + text + "'."};
    return static_cast<int>(v);
}

std::string with_unit(const std::string& label, const std::string& unit) {
    return unit.empty() ? label : label + " [" + unit + "]";
}

// Set by Ctrl+C during a sweep; a second Ctrl+C ends the process at once.
std::atomic<bool> sweep_interrupted{false};
// A signal handler may touch an atomic only if it is lock-free, because a lock held by the
// interrupted thread would never be released.
static_assert(std::atomic<bool>::is_always_lock_free);

// exchange returns the old value, which tells the two presses apart: the first finds false and
// only leaves the flag set for the sweep to see, the second finds true and goes on to end the
// process.
extern "C" void on_sweep_interrupt(int) {
    if (sweep_interrupted.exchange(true)) {
        // The default action must be back in place before the raise, or the signal would come to
        // this handler again instead of ending the process.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

// Conventional status of a command ended by SIGINT.
constexpr int EXIT_INTERRUPTED = 130;

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// Rounds to whole seconds first and picks the unit afterwards, so 59.6 becomes 60 and reads "1 min
// 00 s", not "60 s". From an hour on the seconds are dropped: 3725 s is 62 whole minutes and reads
// "1 h 02 min".
std::string duration_text(double seconds) {
    const long s = std::lround(seconds);
    if (s < 60)
        return std::to_string(s) + " s";
    const long m = s / 60;
    if (m < 60)
        return std::to_string(m) + " min " + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60) +
               " s";
    return std::to_string(m / 60) + " h " + (m % 60 < 10 ? "0" : "") + std::to_string(m % 60) +
           " min";
}

// One line on the terminal, rewritten in place at most a few times a second:
// "137/2000 points, 45.2 points/s, about 41 s left".
class SweepProgress {
  public:
    // Called with the points finished so far and the total. The rate is the average since this
    // object was made, not a recent one, so the object should be created just before the sweep
    // starts.
    void operator()(std::size_t done, std::size_t total) {
        const auto now = Clock::now();
        // Calls within 200 ms of the last drawn line are skipped, except the final one, so the
        // line ends on the full count.
        if (done < total && now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // With no time elapsed or no points done the rate stays 0 and the line shows the count
        // alone, which also keeps the division for the time left away from zero.
        const double rate = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
        std::string line = std::to_string(done) + "/" + std::to_string(total) + " points";
        if (rate > 0.0) {
            char rate_text[32];
            std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
            line += std::string(", ") + rate_text + " points/s";
            // Time left is the remaining points over the rate: 137 of 2000 at 45.2 points/s leaves
            // 1863 / 45.2, about 41 s.
            if (done < total)
                line +=
                    ", about " + duration_text(static_cast<double>(total - done) / rate) + " left";
        }
        // Blanks clear the rest of a longer previous line.
        const std::size_t width = line.size();
        if (line.size() < width_)
            line.append(width_ - line.size(), ' ');
        width_ = width;
        // The carriage return goes first and no newline follows, so the next call overwrites this
        // text. The flush is needed because the line has no newline of its own.
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Ends the progress line so later messages start on a line of their own.
    void finish() {
        // Without a drawn line, as when stderr is redirected, there is nothing to end and no blank
        // line is written.
        if (shown_)
            std::fputc('\n', stderr);
    }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
    std::size_t width_ = 0;
    bool shown_ = false;
};

// Prints one tab-separated line for each parameter: index, label with unit, current value. The
// index is the one sweep takes as --param, since both commands number the list from
// discover_parameters. A parameter without a current value shows "-".
int run_params(const Args& args) {
    if (args.size() != 1)
        throw UsageError{"params needs one project file."};
    ProjectArg in = load_project_arg(args[0]);
    if (!in.project)
        return in.status;
    const auto params = discover_parameters(*in.project);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto value = params[i].current_value(*in.project);
        std::cout << i << '\t' << with_unit(params[i].label, params[i].unit) << '\t'
                  << (value ? format_shortest(*value) : std::string("-")) << '\n';
    }
    return EXIT_OK;
}

// Runs in four stages: read the options, check them against the project, solve the points with
// Ctrl+C diverted to a flag, then write the CSV. Bad usage is thrown before any solving starts.
// When an option is repeated the last value wins, but a second file is refused.
int run_sweep_command(const Args& args) {
    std::optional<std::string> file, out_path;
    std::optional<int> index, steps;
    std::optional<double> from, to;
    int jobs = 1;
    bool exergy = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps the loop index past the value it returns, so the loop does not read that value as
        // an argument of its own. It takes the next argument whatever it looks like, which lets
        // "--from -5" work. The reference a stays on the option, so messages still name it.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError{a + " needs a value."};
            return args[++i];
        };
        if (a == "--param")
            index = whole_arg(a, value(), 0);
        else if (a == "--from")
            from = number_arg(a, value());
        else if (a == "--to")
            to = number_arg(a, value());
        else if (a == "--steps")
            steps = whole_arg(a, value(), 1);
        else if (a == "--out")
            out_path = value();
        else if (a == "--jobs")
            jobs = whole_arg(a, value(), 1);
        else if (a == "--exergy")
            exergy = true;
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError{"Unknown option '" + a + "'."};
        else if (file)
            throw UsageError{"sweep takes one project file."};
        else
            file = a;
    }
    // The optionals tell an option that was left out from one given as 0, which is valid for
    // --param, --from and --to.
    if (!file || !index || !from || !to || !steps)
        throw UsageError{"sweep needs a project file, --param, --from, --to and --steps."};
    ProjectArg in = load_project_arg(*file);
    if (!in.project)
        return in.status;
    const auto params = discover_parameters(*in.project);
    // whole_arg has already ruled out negative indices, so the cast keeps the value. The upper
    // limit depends on the project and can be tested only once it is loaded.
    if (static_cast<std::size_t>(*index) >= params.size())
        throw UsageError{"--param must be one of the indices 'orvane-cli params' lists (0 to " +
                         std::to_string(params.size() - 1) + ")."};
    const std::vector<double> values = linspace(*from, *to, *steps);
    // Finite ends do not guarantee finite points: from -1e308 to 1e308 the span is 2e308, beyond
    // the largest double of about 1.8e308.
    for (double v : values)
        if (!std::isfinite(v))
            throw UsageError{"--from " + format_shortest(*from) + " --to " + format_shortest(*to) +
                             " with " + std::to_string(*steps) +
                             " steps gives points that are not finite numbers."};

    // The control holds a reference to progress and a pointer to the interrupt flag, so both have
    // to outlive the run_sweep call.
    SweepControl control;
    SweepProgress progress;
    // A redirected stderr gets no progress, which keeps carriage returns and half-overwritten
    // lines out of log files.
    if (stderr_is_terminal())
        control.on_point = [&progress](std::size_t done, std::size_t total) {
            progress(done, total);
        };
    // Cleared before the handler goes in. A flag left set would make the first Ctrl+C count as the
    // second one and end the process without writing any points.
    sweep_interrupted = false;
    control.stop = &sweep_interrupted;
    const auto previous_handler = std::signal(SIGINT, on_sweep_interrupt);
    // Left empty without --exergy, so the choice of outputs is run_sweep's. With it the list has
    // to be spelled out in full: the default outputs first, then the exergy ones appended.
    std::optional<std::vector<SweepOutput>> outputs;
    if (exergy) {
        outputs = default_outputs(&*in.project);
        for (SweepOutput& o : exergy_outputs())
            outputs->push_back(std::move(o));
    }
    const SweepResult result = run_sweep(*in.project, params[static_cast<std::size_t>(*index)],
                                         values, std::move(outputs), jobs, control);
    // Put back as soon as solving ends, so that Ctrl+C during the export acts as it did before the
    // sweep. SIG_ERR is no handler, so the default takes its place.
    std::signal(SIGINT, previous_handler == SIG_ERR ? SIG_DFL : previous_handler);
    progress.finish();
    // Judged by the number of points and not by the flag, so a Ctrl+C that arrives after the last
    // point was solved still counts as a complete sweep.
    const bool interrupted = result.points.size() < values.size();
    if (interrupted)
        std::cerr << "Interrupted: " << result.points.size() << " of " << values.size()
                  << " points were solved and are written.\n";
    // An interrupted sweep still goes through the export below with the points it has; only the
    // status differs. A failed export replaces it with EXIT_REFUSED.
    const int status = interrupted ? EXIT_INTERRUPTED : EXIT_OK;

    const std::string csv = sweep_to_csv(result);
    // Without --out the table goes to stdout, while progress and messages use stderr, so the
    // output can be piped as CSV.
    if (!out_path) {
        std::cout << csv << std::flush;
        return status;
    }
    try {
        save_csv_text(*out_path, csv);
    } catch (const OrvaneError& e) {
        std::cerr << "Could not export the sweep: " << e.what() << '\n';
        return EXIT_REFUSED;
    }
    return status;
}

// The plain-text form of check. Hints appear only under items still open, and a section whose list
// is empty loses its heading too.
void print_guidance(std::ostream& out, const SetupGuidance& g) {
    out << g.headline << '\n' << g.detail << '\n' << '\n';
    for (const auto& item : g.checklist) {
        out << (item.done ? "\u2611  " : "\u2610  ") << item.label << '\n';
        if (!item.done && !item.hint.empty())
            out << "    " << item.hint << '\n';
    }
    if (!g.next_steps.empty()) {
        out << "\nWHAT TO DO NEXT\n";
        for (const auto& step : g.next_steps)
            out << "\u2192  " << step << '\n';
    }
    // Temperature crosses lead the warnings under a heading of their own.
    const std::size_t crosses = std::min(g.temperature_crosses, g.warnings.size());
    if (crosses > 0) {
        out << "\nTEMPERATURES THAT CROSS\n";
        for (std::size_t k = 0; k < crosses; ++k)
            out << "\u26a0  " << g.warnings[k] << '\n';
    }
    if (g.warnings.size() > crosses) {
        out << "\nINPUTS NOT USED AS GIVEN\n";
        for (std::size_t k = crosses; k < g.warnings.size(); ++k)
            out << "\u26a0  " << g.warnings[k] << '\n';
    }
}

// Carries the same guidance as print_guidance with some differences: level is included, hints are
// written for finished items too, and the warnings stay in one list without marking which are
// temperature crosses.
JsonValue guidance_json(const SetupGuidance& g) {
    JsonArray checklist;
    for (const auto& item : g.checklist) {
        JsonObject o;
        o.set("label", item.label);
        o.set("done", item.done);
        o.set("hint", item.hint);
        checklist.emplace_back(std::move(o));
    }
    JsonArray steps;
    for (const auto& step : g.next_steps)
        steps.emplace_back(step);
    JsonObject o;
    o.set("level", g.level);
    o.set("headline", g.headline);
    o.set("detail", g.detail);
    o.set("checklist", std::move(checklist));
    o.set("next_steps", std::move(steps));
    JsonArray warnings;
    for (const auto& warning : g.warnings)
        warnings.emplace_back(warning);
    o.set("warnings", std::move(warnings));
    return o;
}

// The status tells whether the check ran, not what it found: unfinished setups and, with --solve,
// unsuccessful results also end with EXIT_OK. Scripts have to read the guidance itself.
int run_check(const Args& args) {
    bool solve = false, json = false;
    std::optional<std::string> file;
    for (const auto& a : args) {
        if (a == "--solve")
            solve = true;
        else if (a == "--json")
            json = true;
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError{"Unknown option '" + a + "'."};
        else if (file)
            throw UsageError{"check takes one project file."};
        else
            file = a;
    }
    if (!file)
        throw UsageError{"check needs a project file."};
    ProjectArg in = load_project_arg(*file);
    if (!in.project)
        return in.status;
    std::optional<SolveResult> result;
    if (solve)
        result = solve_project(*in.project);
    // Without --solve the pointer is null and the assessment rests on the project alone. With it,
    // the result is handed over whether or not the solve succeeded.
    const SetupGuidance g = assess_setup(*in.project, result ? &*result : nullptr);
    if (json)
        std::cout << write_json(guidance_json(g)) << '\n';
    else
        print_guidance(std::cout, g);
    return EXIT_OK;
}

}  // namespace

std::vector<Command> analysis_commands() {
    return {
        {"params", "orvane-cli params FILE", run_params},
        {"sweep",
         "orvane-cli sweep FILE --param INDEX --from A --to B --steps N [--out CSV] [--jobs N] "
         "[--exergy]",
         run_sweep_command},
        {"check", "orvane-cli check FILE [--solve] [--json]", run_check},
    };
}

}  // namespace orvane::cli
