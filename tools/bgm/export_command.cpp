// bgm export: a score's pass as a Standard MIDI File, exact to the tick.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "commands.h"
#include "export_command.h"
#include "file_replacement.h"
#include "interruption.h"
#include "midi_export.h"
#include "score_pass.h"

namespace bgm {

// Loads the score, checks that it can be exported with the request's settings, then writes the
// MIDI bytes to a temporary file that takes the output's place only once every byte is written. It
// returns kSuccess, kScoreErrors for a score that cannot be exported, or kTrouble or the loader's
// own status otherwise.
int exportScore(const ExportRequest& request) {
    const std::variant<ScorePass, ScoreError> loaded = loadScorePass(request.score, request.volume);
    // A load failure carries its own exit status, which is passed on unchanged.
    if (const auto* error = std::get_if<ScoreError>(&loaded)) return reportError(error->status, error->message);
    const ScorePass& score = std::get<ScorePass>(loaded);

    MidiExportSettings settings;
    settings.millisecondsPerBeat = score.millisecondsPerBeat;
    settings.ticksPerBeat = request.ticksPerBeat;
    settings.loops = request.loops;
    settings.ring = request.ring;
    // This check runs before any file is made, so a score that cannot be exported leaves the
    // destination untouched.
    if (const std::optional<std::string> problem = midiExportProblem(score.pass, score.laterPass(), settings)) {
        return reportError(kScoreErrors, "score \"" + request.score + "\" cannot be exported: " + *problem);
    }
    // From before the temporary file exists until it is gone or in place.
    InterruptionWatch interruption;
    std::string whyNot;
    // When begin fails, whyNot holds the reason and nothing has been written.
    std::optional<FileReplacement> replacement = FileReplacement::begin(request.output, whyNot);
    if (!replacement) return reportError(kTrouble, whyNot);
    bool written = false;
    {
        // errno is cleared so that, after a failed write, a nonzero value names the stream's
        // reason; otherwise the report says "unknown reason".
        errno = 0;
        std::ofstream out(replacement->temporary(), std::ios::binary | std::ios::trunc);
        // The sink returns false once a write fails or a signal arrives, which stops writeMidiFile
        // early instead of finishing a file that will be discarded.
        written = writeMidiFile(score.pass, score.laterPass(), settings, [&](const std::uint8_t* bytes, std::size_t count) {
            out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
            return out.good() && !interruption.interrupted();
        });
        // Closing flushes the buffer, so a failure in the last bytes shows only in out.good()
        // afterwards.
        out.close();
        written = written && out.good();
        if (!written) whyNot = errno != 0 ? std::strerror(errno) : "unknown reason";
    }
    if (interruption.interrupted()) {
        replacement.reset();  // the temporary file goes; what was at the destination stays
        interruption.endByTheSignal();
    }
    if (!written) return reportError(kTrouble, "cannot write \"" + request.output + "\" (" + whyNot + ")");
    // When commit fails, whyNot holds the reason.
    const bool placed = replacement->commit(whyNot);
    replacement.reset();
    // A signal while the file was copied into place ends the program now.
    if (interruption.interrupted()) interruption.endByTheSignal();
    if (!placed) return reportError(kTrouble, whyNot);
    return kSuccess;
}

// The request is shared with the callback, which runs after parsing has filled it and stores its
// result in `status`.
void addExportCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand("export", "Write a score as a Standard MIDI File, exact to the tick");
    auto request = std::make_shared<ExportRequest>();
    command->add_option("FILE", request->score, "The score file")->required();
    command->add_option("-o,--output", request->output, "The MIDI file to write (OUT.mid)")->required();
    addLoopsOption(*command, request->loops);
    addVolumeOption(*command, request->volume);
    // A multiple of the schedule's 32 ticks a beat maps each score tick to a whole number of MIDI
    // ticks; 480, for example, gives 15.
    command->add_option("--resolution", request->ticksPerBeat, "Ticks a beat: a multiple of 32, such as 480 or 960")
        ->capture_default_str()
        ->check(ticksPerBeatCheck());
    command->add_flag("--ring", request->ring,
                      "The messages as the player sends them, so notes ring on; otherwise each note ends with its step");
    command->footer(
        "One track a voice (format 1) after a track with the tempo (the speed's milliseconds a beat, and a\n"
        "tempo event wherever #tempo changes it) and the markers loopStart and loopEnd; controller 111 marks\n"
        "the loop's start. A score with #loop plays its intro once, then the loop --loops times: the loop\n"
        "points stand where #loop is and at the end. Without #loop they are around the whole file.\n"
        "Instruments and drums (#voice N program P, #voice N drums) keep their channels, drums on channel 10.\n"
        "Examples:\n  bgm export song.txt -o song.mid\n  bgm export song.txt -o song.mid --loops 2 --ring");
    command->callback([request, &status] { status = exportScore(*request); });
}

}  // namespace bgm
