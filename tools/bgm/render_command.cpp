// bgm render: a score's passes as audio, offline, through the same
// synthesizer set-up as the live output.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "audio_render.h"
#include "music/configuration.h"
#include "commands.h"
#include "file_replacement.h"
#include "interruption.h"
#include "progress_bar.h"
#include "render_command.h"
#include "score_pass.h"
#include "sound_file.h"
#include "terminal.h"

namespace bgm {

// Checks the output name, the score and the render settings before any synthesizer is made, then
// renders into a temporary file and puts that in place only once the whole audio was written;
// returns the exit status.
int renderScore(const RenderRequest& request) {
    // The format is told from the output name alone, so an unknown one stops before the score is
    // read.
    const std::optional<SoundFormat> format = soundFormatFor(request.output);
    if (!format) {
        return reportError(kTrouble, "cannot tell which sound file \"" + request.output +
                                         "\" is to be; name it .wav, .flac or .ogg");
    }
    const std::variant<ScorePass, ScoreError> loaded = loadScorePass(request.score, request.volume);
    // A score that cannot be loaded is reported with its own status and message.
    if (const auto* error = std::get_if<ScoreError>(&loaded)) return reportError(error->status, error->message);
    const ScorePass& score = std::get<ScorePass>(loaded);

    RenderSettings settings;
    settings.sampleRate = request.sampleRate;
    settings.loops = request.loops;
    settings.seamless = request.seamless;
    // The passes and settings are checked here, before the SoundFont is loaded.
    if (const std::optional<std::string> problem = renderProblem(score.pass, score.laterPass(), score.millisecondsPerBeat, settings)) {
        return reportError(kScoreErrors, "score \"" + request.score + "\" cannot be rendered: " + *problem);
    }

    // The live output's set-up: its SoundFont, unless --soundfont names one.
    musiclib::SynthSettings synthSettings = musiclib::synthSettingsFor(musiclib::configurationFromEnvironment());
    if (!request.soundFont.empty()) {
        synthSettings.soundFont = request.soundFont;
        synthSettings.soundFontNamedBy = "--soundfont";
    }
    // The synthesizer runs at the file's rate, whatever rate the environment's set-up gives.
    synthSettings.sampleRate = request.sampleRate;
    std::string whyNot;
    // On failure whyNot holds the reason, which is reported as it stands.
    const std::unique_ptr<musiclib::SynthEngine> engine = musiclib::SynthEngine::create(synthSettings, whyNot);
    if (!engine) return reportError(kTrouble, whyNot);
    // The plan is made with the synthesizer's internal buffer size, read from the engine just
    // made.
    const RenderPlan plan = planRender(score.pass, score.laterPass(), score.millisecondsPerBeat, settings,
                                       engine->fluid().fluid_synth_get_internal_bufsize(engine->synth()));

    // From before the temporary file exists until it is gone or in place.
    InterruptionWatch interruption;
    // Dropping the replacement without a commit removes its temporary file and leaves the
    // destination untouched.
    std::optional<FileReplacement> replacement = FileReplacement::begin(request.output, whyNot);
    if (!replacement) return reportError(kTrouble, whyNot);
    std::optional<LoopPoints> loop;
    // Loop points are written only with --seamless: the plan's loop start, and a length up to the
    // passes' end counted from the kept start.
    if (request.seamless) loop = LoopPoints{plan.loopStart(), plan.passesEnd() - plan.keptStart()};
    std::unique_ptr<SoundFileWriter> writer =
        SoundFileWriter::open(replacement->temporary(), *format, request.sampleRate, loop, whyNot);
    if (!writer) return reportError(kTrouble, "cannot write \"" + request.output + "\" (" + whyNot + ")");

    // The bar shows only when standard error is a terminal, and each drawing is flushed at once.
    ProgressBar progress("rendering " + std::filesystem::path(request.output).filename().string(),
                         platform::isTerminal(stderr), [](std::string_view text) {
                             std::fwrite(text.data(), 1, text.size(), stderr);
                             std::fflush(stderr);
                         });
    std::string writeError;
    // Rendered frames go straight to the writer, whose failure text lands in writeError; the
    // progress callback answers false once an interruption is seen.
    const RenderResult result = renderPass(
        *engine, score.pass, score.laterPass(), plan,
        [&](const float* frames, std::int64_t count) { return writer->write(frames, count, writeError); },
        [&](double done) {
            progress.update(done);
            return !interruption.interrupted();
        });
    // The bar is wiped before any report below is printed.
    progress.finish();
    // Because of the short circuit, close is not called for a render that was interrupted or did
    // not finish.
    const bool whole = !interruption.interrupted() && result.finished && writer->close(writeError);
    // On an interruption the writer and the temporary file go first, then the program ends by the
    // signal, so the destination keeps what it held.
    if (interruption.interrupted()) {
        writer.reset();
        replacement.reset();  // the temporary file goes; what was at the destination stays
        interruption.endByTheSignal();
    }
    if (!whole) {
        return reportError(kTrouble, "cannot write \"" + request.output + "\" (" + writeError + ")");
    }
    // A peak above 1 is past full scale; a peak of 2.0, for example, is reported as 20 * log10(2),
    // about 6.0 dB.
    if (result.peak > 1.0f) {
        char level[16];
        std::snprintf(level, sizeof level, "%.1f", 20 * std::log10(result.peak));
        reportWarning("the audio reaches " + std::string(level) +
                      " dB above full scale and is clipped there; a lower --volume keeps it whole");
    }
    // The replacement is dropped right after the commit, whether or not it succeeded.
    const bool placed = replacement->commit(whyNot);
    replacement.reset();
    // A signal while the file was copied into place ends the program now.
    if (interruption.interrupted()) interruption.endByTheSignal();
    if (!placed) return reportError(kTrouble, whyNot);
    return kSuccess;
}

// The request is shared with the callback, which sets status only when the command line runs
// render.
void addRenderCommand(CLI::App& app, int& status) {
    CLI::App* command =
        app.add_subcommand("render", "Render a score to audio (WAV, FLAC or Ogg) through the synthesizer, offline");
    auto request = std::make_shared<RenderRequest>();
    command->add_option("FILE", request->score, "The score file")->required();
    command->add_option("-o,--output", request->output, "The sound file to write: OUT.wav, OUT.flac or OUT.ogg")
        ->required();
    addLoopsOption(*command, request->loops);
    addVolumeOption(*command, request->volume);
    command->add_option("--soundfont", request->soundFont,
                        "The SoundFont (.sf2) to play; otherwise BGM_SOUNDFONT or the usual places, as the live output");
    // --rate shows its default in the help and accepts 8000 to 96000 frames a second.
    command->add_option("--rate", request->sampleRate, "Frames a second")
        ->capture_default_str()
        ->check(CLI::Range(8000, 96000));
    command->add_flag("--seamless", request->seamless,
                      "A file that loops without a click or a gap, with loop points (WAV smpl chunk; FLAC and Ogg "
                      "LOOPSTART and LOOPLENGTH)");
    command->footer(
        "The notes sound as the player sends them, note-ons that ring on, with the score's instruments, drums\n"
        "and tempo changes. Without --seamless the file starts where the score starts and ends once the last\n"
        "note has died away. A score with #loop plays its intro once, then the loop --loops times; with\n"
        "--seamless the file's loop points stand where #loop is and at the end. On a terminal a progress bar\n"
        "shows when the render takes more than a moment.\n"
        "Examples:\n  bgm render song.txt -o song.wav\n  bgm render song.txt -o song.ogg --seamless --loops 2");
    command->callback([request, &status] { status = renderScore(*request); });
}

}  // namespace bgm
