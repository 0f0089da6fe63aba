#pragma once

// Texts and files made from a solve result that the window and the command
// line share: the four-element failure text and the results CSV.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "domain/model.h"
#include "solver/solve.h"

namespace orvane {

inline constexpr std::string_view APP_FULL_NAME = "Orvane Studio";
inline constexpr std::string_view DEFAULT_CODE = "TAVRIN-SOLVE-000";

// Reference code, what failed, likely cause and action for a failed status.
struct FailureContract {
    std::string code;
    std::string what;
    std::string cause;
    std::string action;
};

// The contract of a status; the default row for a status not in the table.
FailureContract _contract_for_status(SolveStatus status);

// The multi-line explanation of a failed result, without a final line feed.
std::string format_solve_failure(const SolveResult& result);

// The temperature crosses, the diagnosis lines and the input warnings of a
// result under their headings, without a final line feed; empty when there
// are none.
std::string format_findings(const SolveResult& result);

struct ExergyAnalysis;  // analysis/exergy.h

// Writes the results CSV rows of a solved project to a stream; an exergy
// analysis, when given, adds its section after the others.
void write_results_csv(std::ostream& out, const Project& project, const SolveResult& result,
                       std::string_view version, const ExergyAnalysis* exergy = nullptr);

// Writes the results CSV to a file atomically: a failure leaves any previous
// file as it was. Throws FileError.
void save_results_csv(const std::filesystem::path& path, const Project& project,
                      const SolveResult& result, std::string_view version,
                      const ExergyAnalysis* exergy = nullptr);

}  // namespace orvane
