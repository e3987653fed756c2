// The port output against a real MIDI system: a JACK server with its dummy
// audio driver, and an RtMidi input on a virtual port that records what the
// player sends. And the synthesizer's audio on that server, or on none.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <RtMidi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "music.h"
#include "music/midi_ports.h"
#include "support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Received {
    Clock::time_point at;
    std::vector<unsigned char> bytes;
};

class JackServer : public testing::Test {
protected:
    void SetUp() override {
        if (system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "jackd is not installed";
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        // JACK frees a killed server's place in its registry only when a
        // server of the same name registers again, and it holds only a few:
        // names from a small pool, reused run after run, keep the registry
        // from filling up. A name whose server runs (another run's) is skipped.
        setenv("JACK_NO_START_SERVER", "1", 1);
        for (int slot = 0; slot < kServerNames; ++slot) {
            serverName = "music-test-" + std::to_string(slot);
            setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
            if (serverAnswers()) continue;
            server = fork();
            if (server == 0) {
                freopen("/dev/null", "w", stdout);
                freopen("/dev/null", "w", stderr);
                execlp("jackd", "jackd", "--no-realtime", "-n", serverName.c_str(), "-d", "dummy", "-r", "44100", "-p",
                       "256", static_cast<char*>(nullptr));
                _exit(127);
            }
            const auto end = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < end) {
                if (serverAnswers()) return;
                if (waitpid(server, nullptr, WNOHANG) == server) break;  // it could not take the name
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (server > 0 && waitpid(server, nullptr, WNOHANG) == 0) {
                kill(server, SIGTERM);
                waitpid(server, nullptr, 0);
            }
            server = -1;
        }
        FAIL() << "the JACK server did not start";
    }
    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        unsetenv("JACK_DEFAULT_SERVER");
    }

    static constexpr int kServerNames = 4;

    // Whether a server of JACK_DEFAULT_SERVER's name answers.
    static bool serverAnswers() {
        jack_status_t status{};
        jack_client_t* client = jack_client_open("music-test-wait", JackNoStartServer, &status);
        if (client == nullptr) return false;
        jack_client_close(client);
        return true;
    }

    std::string serverName;
    pid_t server = -1;
};

TEST_F(JackServer, PortNameOutputSendsExactBytesOnTime) {
    struct Listener {
        std::mutex lock;
        std::vector<Received> received;
    } listener;
    std::mutex& lock = listener.lock;
    std::vector<Received>& received = listener.received;
    RtMidiIn input(RtMidi::UNIX_JACK, "music-test");
    input.setCallback(
        [](double, std::vector<unsigned char>* message, void* data) {
            auto* self = static_cast<Listener*>(data);
            std::lock_guard<std::mutex> guard(self->lock);
            self->received.push_back(Received{Clock::now(), *message});
        },
        &listener);
    input.openVirtualPort("listener");

    bool listed = false;
    for (const musiclib::MidiPort& port : musiclib::listMidiPorts()) {
        if (port.name.find("listener") != std::string::npos) {
            listed = true;
            EXPECT_EQ(port.api, "Jack");
            EXPECT_FALSE(port.loopback);
        }
    }
    EXPECT_TRUE(listed);

    test::CapturedMessages messages;
    {
        MusicPlayer player(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, "listener"}));
        ASSERT_NE(player.midiOut->name(), "none") << (messages.messages().empty() ? "" : messages.messages()[0]);
        player.setVolume(79);
        player.speed = 50;
        player.play_single("1 0 3# [5 1^]");
        // Delivery takes a JACK cycle or two; wait for all four, or give up.
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (received.size() >= 4) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and nothing more
    }
    EXPECT_TRUE(messages.messages().empty());
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(received.size(), 4u);  // the rest sends nothing
    const std::vector<std::vector<unsigned char>> bytes = {{0x90, 60, 79}, {0x90, 65, 79}, {0x90, 67, 79}, {0x90, 72, 79}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(received[i].bytes, bytes[i]) << "message " << i;
    // Under a sanitizer's slowdown JACK hands the messages over in bursts;
    // their spacing is measured in plain builds.
    if (test::slack(1.0) != 1.0) return;
    auto since = [&](std::size_t i) {
        return std::chrono::duration<double, std::milli>(received[i].at - received[0].at).count();
    };
    EXPECT_NEAR(since(1), 100.0, 20.0);
    EXPECT_NEAR(since(2), 150.0, 20.0);
    EXPECT_NEAR(since(3), 150.0, 20.0);
}

TEST_F(JackServer, APortThatVanishesWhilePlayingLeavesSilenceNotACrash) {
    auto input = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "music-test");
    input->openVirtualPort("vanishing");
    MusicPlayer player(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, "vanishing"}));
    ASSERT_NE(player.midiOut->name(), "none");
    player.speed = 20;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        input.reset();
    });
    player.play_single("1 2 3 4 5 6 7 1 2 3 4 5 6 7");
    closer.join();
    player.play_single("1 2 3");  // and on, silently
}

// RtMidi goes on sending into its buffer after the server has gone, and
// would say nothing: the output says it once, and plays on silently.
TEST_F(JackServer, AServerThatStopsWhilePlayingIsSaidOnce) {
    auto input = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "music-test");
    input->openVirtualPort("listener");
    test::CapturedMessages messages;
    MusicPlayer player(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, "listener"}));
    ASSERT_NE(player.midiOut->name(), "none");
    player.speed = 20;
    player.play_single("1 2");
    ASSERT_TRUE(messages.messages().empty());
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    server = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // for libjack to notice
    player.play_single("1 2 3 4 5 6 7 1");
    player.play_single("1 2 3");
    const std::vector<std::string> said = messages.messages();
    ASSERT_EQ(said.size(), 1u) << (said.empty() ? "" : said.back());
    EXPECT_NE(said[0].find("MIDI port \""), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("failed (the JACK server stopped); playing on silently"), std::string::npos) << said[0];
}

// The synthesizer tries JACK where its server runs, and never starts one
// where none does; either way the environment its program's children get is
// the one the program had.
TEST_F(JackServer, TheSynthesizerPlaysThroughARunningServerAndLeavesTheEnvironmentAlone) {
    unsetenv("JACK_NO_START_SERVER");
    test::CapturedMessages messages;
    const auto output = musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Synth, ""});
    if (output->name() == "none" && !messages.messages().empty() &&
        messages.messages()[0].find("no SoundFont") != std::string::npos) {
        GTEST_SKIP() << messages.messages()[0];
    }
    EXPECT_EQ(output->name().rfind("synth", 0), 0u) << (messages.messages().empty() ? "" : messages.messages()[0]);
    EXPECT_EQ(getenv("JACK_NO_START_SERVER"), nullptr);
}

TEST(SynthWithoutAServer, NoJackServerIsStartedAndTheEnvironmentIsLeftAlone) {
    for (const char* before : {static_cast<const char*>(nullptr), "0"}) {
        SCOPED_TRACE(before == nullptr ? "unset" : before);
        setenv("JACK_DEFAULT_SERVER", "music-test-no-server", 1);
        if (before == nullptr) {
            unsetenv("JACK_NO_START_SERVER");
        } else {
            setenv("JACK_NO_START_SERVER", before, 1);
        }
        test::CapturedMessages messages;
        musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Synth, ""});
        const char* after = getenv("JACK_NO_START_SERVER");
        EXPECT_EQ(after == nullptr ? std::string("unset") : std::string(after), before == nullptr ? "unset" : before);
        jack_status_t status{};
        jack_client_t* client = jack_client_open("music-test-look", JackNoStartServer, &status);
        EXPECT_EQ(client, nullptr) << "a JACK server was started";
        if (client != nullptr) jack_client_close(client);
        unsetenv("JACK_DEFAULT_SERVER");
        unsetenv("JACK_NO_START_SERVER");
    }
}

TEST_F(JackServer, NoMatchingPortFallsBackToNoneWithAReason) {
    test::CapturedMessages messages;
    const auto output = musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, "no-such-synthesizer"});
    EXPECT_EQ(output->name(), "none");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("no-such-synthesizer"), std::string::npos);
}

TEST(PortOutput, WithoutAnyMidiSystemFallsBackQuietlyToNone) {
    unsetenv("JACK_DEFAULT_SERVER");
    setenv("JACK_DEFAULT_SERVER", "music-test-no-server", 1);
    test::CapturedMessages messages;
    EXPECT_EQ(musiclib::openOutput(musiclib::OutputChoice{musiclib::OutputKind::Port, ""})->name(), "none");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("no MIDI port"), std::string::npos);
    unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace
