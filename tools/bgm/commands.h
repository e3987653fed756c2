#pragma once
// The commands of `bgm`. Each adds its subcommand to the application; when the
// subcommand runs, what it returns becomes the program's exit status.

#include <CLI/CLI.hpp>

namespace bgm {

// Exit statuses that scripts can rely on.
enum ExitStatus : int {
    kSuccess = 0,
    kScoreErrors = 1,  // the score has errors (or warnings, with --strict)
    kTrouble = 2,      // a file could not be read or written, or the command line is wrong
};

// Each sets `status` when its command has run.
void addCheckCommand(CLI::App& app, int& status);
void addPortsCommand(CLI::App& app, int& status);
void addExportCommand(CLI::App& app, int& status);
void addRenderCommand(CLI::App& app, int& status);
void addPlayCommand(CLI::App& app, int& status);

}  // namespace bgm
