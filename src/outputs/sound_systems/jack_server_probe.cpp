#include <jack/jack.h>

#include <utility>

#include "outputs/sound_systems/jack_server.h"
#include "outputs/sound_systems/quiet_sound_libraries.h"

namespace musiclib {
namespace {

// A client of its own, for the server's shutdown notice: the clients of
// RtMidi and FluidSynth register none.
class ServerWatch : public JackServerWatch {
public:
    ServerWatch(jack_client_t* client, std::function<void()> onGone) : client(client), onGone(std::move(onGone)) {
        jack_on_shutdown(client, &ServerWatch::shutDown, this);
    }
    ~ServerWatch() override {
        const QuietJack quiet;  // a server that has gone says so as its client closes
        jack_client_close(client);
    }
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

private:
    static void shutDown(void* self) { static_cast<ServerWatch*>(self)->onGone(); }

    jack_client_t* client;
    std::function<void()> onGone;
};

jack_client_t* openClient(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

}  // namespace

bool jackServerRunning() {
    const QuietJack quiet;  // finding no server is what is asked, not a fault
    jack_client_t* client = openClient("music-probe");
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

std::unique_ptr<JackServerWatch> watchJackServer(std::function<void()> onGone) {
    const QuietJack quiet;
    jack_client_t* client = openClient("music-watch");
    if (client == nullptr) return nullptr;
    return std::make_unique<ServerWatch>(client, std::move(onGone));
}

}  // namespace musiclib
