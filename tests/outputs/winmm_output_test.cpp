// The winmm MIDI output against a stand-in winmm.dll that lists the devices
// a test gives it and records every call with its time. The program is run
// beside the stand-in with Wine told to prefer it (WINEDLLOVERRIDES=winmm=n).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "music.h"
#include "music/midi_ports.h"
#include "platform/platform.h"
#include "support.h"
#include "winmm_stand_in/stand_in_record.h"

namespace {

using winmm_stand_in::Call;
using winmm_stand_in::Record;

template <typename Function>
Function standInFunction(const char* name) {
    const HMODULE winmm = GetModuleHandleW(L"winmm.dll");
    return winmm == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(winmm, name)));
}

class WinmmStandIn : public testing::Test {
protected:
    void SetUp() override {
        setDevices = standInFunction<winmm_stand_in::SetDevices>("standInSetDevices");
        failOpen = standInFunction<winmm_stand_in::FailOpen>("standInFailOpen");
        failSendsAfter = standInFunction<winmm_stand_in::FailSendsAfter>("standInFailSendsAfter");
        recordCount = standInFunction<winmm_stand_in::RecordCount>("standInRecordCount");
        recordAt = standInFunction<winmm_stand_in::RecordAt>("standInRecordAt");
        ASSERT_TRUE(setDevices && failOpen && failSendsAfter && recordCount && recordAt)
            << "winmm.dll is not the stand-in: run beside it with WINEDLLOVERRIDES=winmm=n";
        // The order sets the device numbers: index 0 is the device the default and empty port
        // choices pick, and index 1 is the one that "1" picks.
        const wchar_t* names[] = {L"Microsoft GS Wavetable Synth", L"Stand-in Sound Module"};
        setDevices(names, 2);
    }

    std::vector<Record> records(Call only) {
        std::vector<Record> found;
        Record record{};
        for (int i = 0; recordAt(i, &record); ++i) {
            if (record.call == only) found.push_back(record);
        }
        return found;
    }
    // Every recorded call kind in order, used to check where the open, reset and close fell.
    std::vector<Call> calls() {
        std::vector<Call> found;
        Record record{};
        for (int i = 0; recordAt(i, &record); ++i) found.push_back(record.call);
        return found;
    }

    winmm_stand_in::SetDevices setDevices = nullptr;
    winmm_stand_in::FailOpen failOpen = nullptr;
    winmm_stand_in::FailSendsAfter failSendsAfter = nullptr;
    winmm_stand_in::RecordCount recordCount = nullptr;
    winmm_stand_in::RecordAt recordAt = nullptr;
};

// Each port's number is its winmm device index, and every port is reported under the winmm api and
// never as a loopback.
TEST_F(WinmmStandIn, ListsEveryOutputDeviceByItsNumber) {
    const std::vector<musiclib::MidiPort> ports = musiclib::listMidiPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 0u);
    EXPECT_EQ(ports[0].name, "Microsoft GS Wavetable Synth");
    EXPECT_EQ(ports[1].number, 1u);
    EXPECT_EQ(ports[1].name, "Stand-in Sound Module");
    for (const musiclib::MidiPort& port : ports) {
        EXPECT_EQ(port.api, "winmm");
        EXPECT_FALSE(port.loopback);
    }
}

TEST_F(WinmmStandIn, ChoosesTheDeviceThatTheChoiceNames) {
    struct Case {
        musiclib::OutputKind kind;
        std::string argument;
        std::string name;
    };
    const Case cases[] = {
        // Without the synthesizer built in, the default is Windows's own, device 0.
        {musiclib::OutputKind::Default, "", "port:Microsoft GS Wavetable Synth"},
        {musiclib::OutputKind::Port, "", "port:Microsoft GS Wavetable Synth"},
        {musiclib::OutputKind::Port, "1", "port:Stand-in Sound Module"},
        {musiclib::OutputKind::Port, "Sound Module", "port:Stand-in Sound Module"},
        {musiclib::OutputKind::Port, "7", "none"},
        {musiclib::OutputKind::Port, "No Such Device", "none"},
    };
    for (const Case& c : cases) {
        test::CapturedMessages messages;
        // A chosen device's output is named "port:" followed by its device name.
        const auto output = musiclib::openOutput(musiclib::OutputChoice{c.kind, c.argument});
        EXPECT_EQ(output->name(), c.name) << "port:" << c.argument;
        if (c.name == "none") {
            ASSERT_EQ(messages.messages().size(), 1u) << c.argument;
            EXPECT_EQ(messages.messages()[0],
                      "port:" + c.argument + ": no MIDI output device matches \"" + c.argument +
                          "\"; playing silently (output none)");
        } else {
            EXPECT_TRUE(messages.messages().empty()) << c.argument;
        }
    }
}

// The player plays four note-ons at speed 50 with volume 79; the note ends add no short messages,
// which is why exactly four are expected.
TEST_F(WinmmStandIn, SendsTheExactMessagesOnTimeAndResetsBeforeClosing) {
    test::CapturedMessages messages;
    {
        MusicPlayer player(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, "1"}));
        ASSERT_EQ(player.midiOut->name(), "port:Stand-in Sound Module");
        player.setVolume(79);
        player.speed = 50;
        player.play_single("1 0 3# [5 1^]");
    }
    EXPECT_TRUE(messages.messages().empty());
    const std::vector<Record> sent = records(Call::ShortMessage);
    // midiOutShortMsg takes the packed message as it is: status, key, velocity.
    const std::uint32_t expected[] = {0x4F3C90, 0x4F4190, 0x4F4390, 0x4F4890};
    ASSERT_EQ(sent.size(), 4u);  // the rest sends nothing
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].message, expected[i]) << "message " << i;
        EXPECT_EQ(sent[i].device, 1u);
    }
    // Milliseconds from the first message's recorded time; the last two messages are both expected
    // at 150 ms because the bracketed pair sounds at once.
    auto since = [&](std::size_t i) { return (sent[i].microseconds - sent[0].microseconds) / 1000.0; };
    EXPECT_NEAR(since(1), 100.0, test::slack(15.0));
    EXPECT_NEAR(since(2), 150.0, test::slack(15.0));
    EXPECT_NEAR(since(3), 150.0, test::slack(15.0));
    // Opened first; reset (every note off) and closed last, once each.
    const std::vector<Call> order = calls();
    std::vector<Call> deviceCalls;
    // Timer resolution calls are left out because they appear only on some systems, so they could
    // come before the open or after the close.
    for (Call call : order) {
        if (call != Call::BeginPeriod && call != Call::EndPeriod) deviceCalls.push_back(call);
    }
    ASSERT_GE(deviceCalls.size(), 3u);
    EXPECT_EQ(deviceCalls.front(), Call::Open);
    EXPECT_EQ(deviceCalls[deviceCalls.size() - 2], Call::Reset);
    EXPECT_EQ(deviceCalls.back(), Call::Close);
}

// Passes with no timer resolution calls at all, since only the counts of raising and lowering are
// compared.
TEST_F(WinmmStandIn, TimerResolutionRaisedForPlayingIsGivenBack) {
    {
        MusicPlayer player(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, ""}));
        player.speed = 20;
        player.play_single("1 2 3");
    }
    // Raised only where high-resolution timers are missing; always undone.
    EXPECT_EQ(records(Call::BeginPeriod).size(), records(Call::EndPeriod).size());
}

TEST_F(WinmmStandIn, ADeviceThatCannotBeOpenedFallsBackToNoneWithTheSystemsReason) {
    failOpen(MMSYSERR_ALLOCATED);
    test::CapturedMessages messages;
    const auto output = musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, ""});
    EXPECT_EQ(output->name(), "none");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0],
              "port: cannot open MIDI device \"Microsoft GS Wavetable Synth\": The specified device is already in "
              "use; playing silently (output none)");
}

TEST_F(WinmmStandIn, ADeviceThatFailsWhilePlayingIsToldOnceAndLeftAlone) {
    test::CapturedMessages messages;
    {
        MusicPlayer player(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, ""}));
        failSendsAfter(2, MMSYSERR_NODRIVER);
        player.speed = 10;
        player.play_single("1 2 3 4 5 6");
        player.play_single("1 2 3");  // and on, silently
    }
    EXPECT_EQ(records(Call::ShortMessage).size(), 2u);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0],
              "MIDI device \"Microsoft GS Wavetable Synth\" failed (There is no driver installed on your system); "
              "playing on silently");
}

TEST_F(WinmmStandIn, NoDevicesAtAllIsSaidAsSuch) {
    setDevices(nullptr, 0);
    EXPECT_TRUE(musiclib::listMidiPorts().empty());
    test::CapturedMessages messages;
    EXPECT_EQ(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Default, ""})->name(), "none");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0],
              "default output (port): no MIDI output device (winmm lists none); playing silently (output none)");
}

// VoiceThreadTiming raises the calling thread to time-critical priority for as long as the object
// lives and puts back the priority it had before when the object is destroyed; GetCurrentThread
// gives the pseudo handle both checks read.
TEST(VoiceThreadTiming, RaisesThePriorityWhileHeldAndGivesItBack) {
    const HANDLE thread = GetCurrentThread();
    const int before = GetThreadPriority(thread);
    {
        const musiclib::platform::VoiceThreadTiming timing;
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    }
    EXPECT_EQ(GetThreadPriority(thread), before);
}

}  // namespace
