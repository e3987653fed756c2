// Players made and destroyed in turn, each recording through `file:`: every
// one starts a voice thread and a file writer thread, and each of those
// threads ends. A thread_local object of the library with a destructor made
// MinGW builds run that destructor on memory already freed as the thread
// ended (emulated TLS frees a thread's thread_local storage before the
// thread-exit destructors run), which now and then crashed the program.
// Under Wine the test runs with WINEDEBUG=warn+heap (tests/CMakeLists.txt),
// which fills freed memory, so that such a use crashes every time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "music.h"
#include "music/configuration.h"
#include "recording.h"
#include "support.h"

namespace {

// The note-ons of a recording, in order.
std::vector<std::uint32_t> noteOns(const test::Messages& messages) {
    std::vector<std::uint32_t> notes;
    for (const musiclib::TimedMessage& message : messages) {
        if ((message.message & 0xF0) == 0x90 && ((message.message >> 16) & 0x7F) != 0) notes.push_back(message.message);
    }
    return notes;
}

class PlayerMessages {
public:
    musiclib::MessageHandler handler() {
        return [this](const std::string& message) {
            std::lock_guard<std::mutex> guard(lock);
            said.push_back(message);
        };
    }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> guard(lock);
        return said;
    }

private:
    std::mutex lock;
    std::vector<std::string> said;
};

TEST(ThreadExit, FiftyVoicesRecordingThroughFilesMadeAndDestroyedInTurn) {
    test::TempDir dir;
    for (int voice = 0; voice < 50; ++voice) {
        const std::string path = dir.file("voice" + std::to_string(voice) + ".mid");
        PlayerMessages said;
        {
            musiclib::Configuration configuration;
            configuration.output = {musiclib::OutputKind::File, path};
            // Every other player reports to a handler of its own, so that the
            // threads' message routes hold one, and the rest to the process's.
            if (voice % 2 == 0) configuration.messageHandler = said.handler();
            MusicPlayer player(configuration);
            ASSERT_EQ(player.midiOut->name(), "file:" + path);
            player.setVolume(79);
            player.speed = 20;
            player.play("1 2", "3 5");
        }
        EXPECT_TRUE(said.messages().empty()) << "voice " << voice << ": " << said.messages().front();
        const auto recording = test::recorded(path);
        ASSERT_TRUE(recording) << "voice " << voice << ": " << path << " is no MIDI file";
        EXPECT_EQ(noteOns(*recording).size(), 4u) << "voice " << voice;
    }
}

TEST(ThreadExit, LoopsRecordingThroughFilesMadeAndDestroyedInTurn) {
    test::TempDir dir;
    for (int loop = 0; loop < 20; ++loop) {
        const std::string path = dir.file("loop" + std::to_string(loop) + ".mid");
        PlayerMessages said;
        {
            musiclib::Configuration configuration;
            configuration.output = {musiclib::OutputKind::File, path};
            configuration.messageHandler = said.handler();
            BGM music(musiclib::ScoreText{"30\n1 2\n3 5\n"}, 79, configuration);
            music.setPasses(2);
            music.play();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (music.isPlaying() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_FALSE(music.isPlaying()) << "loop " << loop << ": two passes of 60 ms did not end";
        }
        EXPECT_TRUE(said.messages().empty()) << "loop " << loop << ": " << said.messages().front();
        const auto recording = test::recorded(path);
        ASSERT_TRUE(recording) << "loop " << loop << ": " << path << " is no MIDI file";
        EXPECT_FALSE(noteOns(*recording).empty()) << "loop " << loop;
    }
}

}  // namespace
