// bgm: the score author's tool. One subcommand a task; see `bgm --help`.
#include <cstdio>
#include <string>

#include "commands.h"
#include "music/messages.h"

#ifndef BGM_VERSION
#error "BGM_VERSION must be the project's version"
#endif

namespace {

// `bgm help [COMMAND]`: the same text as `bgm [COMMAND] --help`.
void addHelpCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand("help", "Show the help of bgm or of one command");
    static std::string name;
    command->add_option("COMMAND", name, "The command to explain");
    command->callback([&app, &status] {
        CLI::App* about = &app;
        if (!name.empty()) {
            try {
                about = app.get_subcommand(name);
            } catch (const CLI::OptionNotFound&) {
                std::fprintf(stderr, "bgm: error: no command \"%s\"; see bgm --help\n", musiclib::printable(name).c_str());
                status = bgm::kTrouble;
                return;
            }
        }
        // app.help() would show the help of the command that ran, `help` itself.
        const std::string text = about == &app
                                     ? app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal)
                                     : about->help(app.get_name());
        std::fputs(text.c_str(), stdout);
        status = bgm::kSuccess;
    });
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"bgm: check, export, render and play scores of background music"};
    app.name("bgm");
    // Options are --name and -n everywhere: on Windows, CLI11 would also take
    // /name for one, and a file named from the drive's root for an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_version_flag("--version", "bgm " BGM_VERSION, "Print bgm's name and version and exit");
    app.footer("Run `bgm help COMMAND` for a command's options and examples.");
    int status = bgm::kSuccess;
    bgm::addCheckCommand(app, status);
    bgm::addExportCommand(app, status);
    bgm::addRenderCommand(app, status);
    bgm::addPlayCommand(app, status);
    bgm::addPortsCommand(app, status);
    addHelpCommand(app, status);
    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return bgm::kTrouble;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end parsing as an error does, with CLI11's status 0.
        return app.exit(error) == 0 ? bgm::kSuccess : bgm::kTrouble;
    }
    return status;
}
