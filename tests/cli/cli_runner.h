/*
 * Builds one shell command from the quoted binary and arguments, runs it and waits, then reads
 * both output streams back from temporary files and deletes them.
 */
#pragma once

// Runs the orvane-cli binary as a real process and captures what it prints.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "test_files.h"

namespace orvane {

struct CliResult {
    // Stays -1 until a run has set it.
    int status = -1;
    std::string out;
    std::string err;
};

using testing_support::read_text;

// A quote inside the text closes the string, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'.
inline std::string shell_quote(const std::string& s) {
    std::string q(1, '\'');
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

// Runs orvane-cli with the arguments; env is an optional "NAME=value" prefix.
inline CliResult run_cli(const std::vector<std::string>& args, const std::string& env = {}) {
    // With the process id, this keeps names apart between calls and between test processes running
    // at once.
    static int counter = 0;
    const auto base =
        std::filesystem::temp_directory_path() /
        ("orvane_cli_run_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    const std::string out_file = base.string() + ".out";
    const std::string err_file = base.string() + ".err";
    std::string cmd;
    if (!env.empty())
        cmd.append(env).append(" ");
    cmd.append(shell_quote(ORVANE_CLI));
    for (const auto& a : args)
        cmd.append(" ").append(shell_quote(a));
    cmd.append(" >").append(shell_quote(out_file));
    cmd.append(" 2>").append(shell_quote(err_file));
    cmd.append(" </dev/null");
    const int raw = std::system(cmd.c_str());
    CliResult r;
    // If a signal ended the shell, the result is 128 plus its number, 139 for signal 11.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = read_text(out_file);
    r.err = read_text(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return r;
}

}  // namespace orvane
