#pragma once
/// \file
/// The names a program calls the library by: music::Configuration,
/// music::holdMessages and the rest.
///
/// `music` is a class of these names, not a namespace, so that a program may
/// have a variable of its own named `music` (`std::unique_ptr<BGM> music;`
/// at file scope): C++ lets a variable hide a class of the same name, while
/// a namespace and a variable of one name cannot be declared side by side,
/// and a name before `::` is looked up among classes and namespaces only, so
/// `music::holdMessages(true)` still finds this class. The library itself is
/// declared in namespace musiclib, where the same names are.
///
/// Every header of include/music/ includes the declarations of the same name
/// in include/musiclib/ and then this one, so each name here is declared by
/// then, whichever header a program includes.

#include "musiclib/beat.h"
#include "musiclib/clock.h"
#include "musiclib/configuration.h"
#include "musiclib/console_key.h"
#include "musiclib/file_output.h"
#include "musiclib/interrupt.h"
#include "musiclib/keyboard_notation.h"
#include "musiclib/levels.h"
#include "musiclib/memory_output.h"
#include "musiclib/messages.h"
#include "musiclib/midi_file.h"
#include "musiclib/midi_output.h"
#include "musiclib/midi_ports.h"
#include "musiclib/output_choice.h"
#include "musiclib/output_slot.h"
#include "musiclib/pass_schedule.h"
#include "musiclib/score_text.h"
#include "musiclib/score_check.h"
#include "musiclib/short_message.h"
#include "musiclib/voice.h"

#include <utility>

// A function of musiclib called as music::NAME, with its overloads and
// default arguments.
#define MUSICLIB_NAME_FUNCTION(NAME) MUSICLIB_NAME_SCOPED_FUNCTION(musiclib, NAME)
#define MUSICLIB_NAME_SCOPED_FUNCTION(SCOPE, NAME)                                           \
    template <class... Arguments>                                                            \
    static auto NAME(Arguments&&... arguments)                                               \
        -> decltype(::SCOPE::NAME(std::forward<Arguments>(arguments)...)) {                  \
        return ::SCOPE::NAME(std::forward<Arguments>(arguments)...);                         \
    }
#define MUSICLIB_NAME_CONSTEXPR_FUNCTION(SCOPE, NAME)                                        \
    template <class... Arguments>                                                            \
    static constexpr auto NAME(Arguments&&... arguments)                                     \
        -> decltype(::SCOPE::NAME(std::forward<Arguments>(arguments)...)) {                  \
        return ::SCOPE::NAME(std::forward<Arguments>(arguments)...);                         \
    }

/// The library's names, as music::NAME; see namespace musiclib for each.
struct music {
    music() = delete;

    /// score_text.h
    using ScoreText = ::musiclib::ScoreText;

    /// beat.h
    using Beat = ::musiclib::Beat;
    using Boundary = ::musiclib::Boundary;

    /// levels.h
    MUSICLIB_NAME_FUNCTION(setMasterLevel)
    MUSICLIB_NAME_FUNCTION(setMasterLevelDecibels)

    /// clock.h, interrupt.h
    using Clock = ::musiclib::Clock;
    using ManualClock = ::musiclib::ManualClock;
    using Interrupt = ::musiclib::Interrupt;
    MUSICLIB_NAME_FUNCTION(systemClock)

    /// configuration.h
    using Configuration = ::musiclib::Configuration;
    static constexpr const auto& kShortestLatency = ::musiclib::kShortestLatency;
    static constexpr const auto& kLongestLatency = ::musiclib::kLongestLatency;
    MUSICLIB_NAME_FUNCTION(configurationFromEnvironment)
    MUSICLIB_NAME_FUNCTION(openOutput)

    /// console_key.h
    MUSICLIB_NAME_FUNCTION(inputIsTerminal)
    MUSICLIB_NAME_FUNCTION(readKey)
    MUSICLIB_NAME_FUNCTION(readKeyWithin)
    static constexpr const auto& kNoKey = ::musiclib::kNoKey;

    /// file_output.h
    using FileOutputOptions = ::musiclib::FileOutputOptions;
    using FileOutput = ::musiclib::FileOutput;
    MUSICLIB_NAME_FUNCTION(makeFileOutput)
    MUSICLIB_NAME_FUNCTION(openFileOutput)

    /// memory_output.h
    using SentMessage = ::musiclib::SentMessage;
    using MemoryOutput = ::musiclib::MemoryOutput;
    using MemoryRecording = ::musiclib::MemoryRecording;
    MUSICLIB_NAME_FUNCTION(makeMemoryRecording)

    /// messages.h
    using Severity = ::musiclib::Severity;
    using Topic = ::musiclib::Topic;
    using Message = ::musiclib::Message;
    using MessageHandler = ::musiclib::MessageHandler;
    MUSICLIB_NAME_FUNCTION(severityName)
    MUSICLIB_NAME_FUNCTION(topicName)
    MUSICLIB_NAME_FUNCTION(setMessageHandler)
    MUSICLIB_NAME_FUNCTION(reportMessage)
    MUSICLIB_NAME_FUNCTION(holdMessages)
    MUSICLIB_NAME_FUNCTION(takeMessages)
    MUSICLIB_NAME_FUNCTION(printable)
    static constexpr const auto& kMostHeldMessages = ::musiclib::kMostHeldMessages;

    /// midi_file.h
    using TimedMessage = ::musiclib::TimedMessage;
    using FilePatch = ::musiclib::FilePatch;
    using GrowingMidiFile = ::musiclib::GrowingMidiFile;
    MUSICLIB_NAME_FUNCTION(encodeMidiFile)
    MUSICLIB_NAME_FUNCTION(decodeMidiFile)
    /// The byte forms of a Standard MIDI File, as music::smf::NAME.
    struct smf {
        smf() = delete;
        MUSICLIB_NAME_SCOPED_FUNCTION(musiclib::smf, put16)
        MUSICLIB_NAME_SCOPED_FUNCTION(musiclib::smf, put32)
        MUSICLIB_NAME_SCOPED_FUNCTION(musiclib::smf, putVariableLength)
    };

    /// midi_output.h, midi_ports.h, output_choice.h, output_slot.h
    using MidiOutput = ::musiclib::MidiOutput;
    using MidiPort = ::musiclib::MidiPort;
    MUSICLIB_NAME_FUNCTION(listMidiPorts)
    MUSICLIB_NAME_FUNCTION(midiPortsHint)
    using OutputKind = ::musiclib::OutputKind;
    using OutputChoice = ::musiclib::OutputChoice;
    MUSICLIB_NAME_FUNCTION(parseOutputChoice)
    MUSICLIB_NAME_FUNCTION(acceptedOutputs)
    MUSICLIB_NAME_FUNCTION(makeNullOutput)
    using OutputSlot = ::musiclib::OutputSlot;

    /// pass_schedule.h
    using Paragraph = ::musiclib::Paragraph;
    using TimedStep = ::musiclib::TimedStep;
    using PassSchedule = ::musiclib::PassSchedule;
    using PassTimeline = ::musiclib::PassTimeline;
    using PassStart = ::musiclib::PassStart;
    static constexpr const auto& kMostVoices = ::musiclib::kMostVoices;
    MUSICLIB_NAME_FUNCTION(nextParagraph)
    MUSICLIB_NAME_FUNCTION(schedulePass)
    MUSICLIB_NAME_FUNCTION(passMilliseconds)

    /// score_check.h
    using ScoreLimits = ::musiclib::ScoreLimits;
    using ScoreProblem = ::musiclib::ScoreProblem;
    using ScoreCheck = ::musiclib::ScoreCheck;
    static constexpr const auto& kMostCheckedProblems = ::musiclib::kMostCheckedProblems;
    MUSICLIB_NAME_FUNCTION(checkScoreFile)
    MUSICLIB_NAME_FUNCTION(checkScore)
    MUSICLIB_NAME_FUNCTION(formatScoreProblem)

    /// MIDI's short messages packed as MidiOutput::send takes them, as
    /// music::short_message::NAME.
    struct short_message {
        short_message() = delete;
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, make)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, status)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, data1)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, data2)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, kind)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, channel)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, isChannelMessage)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, dataByteCount)
        MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib::short_message, noteOn)
        static constexpr const auto& kNoteOff = ::musiclib::short_message::kNoteOff;
        static constexpr const auto& kNoteOn = ::musiclib::short_message::kNoteOn;
        static constexpr const auto& kControlChange = ::musiclib::short_message::kControlChange;
        static constexpr const auto& kProgramChange = ::musiclib::short_message::kProgramChange;
        static constexpr const auto& kChannelPressure = ::musiclib::short_message::kChannelPressure;
        static constexpr const auto& kPitchBend = ::musiclib::short_message::kPitchBend;
    };

    /// voice.h
    using KeyTable = ::musiclib::KeyTable;
    using KeyTables = ::musiclib::KeyTables;
    using Problem = ::musiclib::Problem;
    using Step = ::musiclib::Step;
    using StepMessages = ::musiclib::StepMessages;
    using VoiceSound = ::musiclib::VoiceSound;
    using VoiceInterpreter = ::musiclib::VoiceInterpreter;
    using VoiceSchedule = ::musiclib::VoiceSchedule;
    static constexpr const auto& kNaturalKeys = ::musiclib::kNaturalKeys;
    static constexpr const auto& kSharpKeys = ::musiclib::kSharpKeys;
    static constexpr const auto& kMiddleRow = ::musiclib::kMiddleRow;
    static constexpr const auto& kTicksPerBeat = ::musiclib::kTicksPerBeat;
    static constexpr const auto& kStandardKeys = ::musiclib::kStandardKeys;
    static constexpr const auto& kRest = ::musiclib::kRest;
    static constexpr const auto& kChordAlreadyOpen = ::musiclib::kChordAlreadyOpen;
    static constexpr const auto& kNoChordOpen = ::musiclib::kNoChordOpen;
    static constexpr const auto& kNotADegree = ::musiclib::kNotADegree;
    static constexpr const auto& kKeyOutOfRange = ::musiclib::kKeyOutOfRange;
    static constexpr const auto& kStepOfNoTicks = ::musiclib::kStepOfNoTicks;
    static constexpr const auto& kNoSuchDrum = ::musiclib::kNoSuchDrum;
    MUSICLIB_NAME_FUNCTION(keyFor)
    MUSICLIB_NAME_FUNCTION(unboundedKey)
    MUSICLIB_NAME_FUNCTION(scheduleVoice)
    MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib, noteOnMessage)
    MUSICLIB_NAME_CONSTEXPR_FUNCTION(musiclib, ticksToMilliseconds)
};

#undef MUSICLIB_NAME_FUNCTION
#undef MUSICLIB_NAME_SCOPED_FUNCTION
#undef MUSICLIB_NAME_CONSTEXPR_FUNCTION
