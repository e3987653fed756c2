#include <jack/jack.h>

#include "outputs/midi_system_probe.h"
#include "outputs/quiet_sound_libraries.h"

namespace music {

bool jackServerRunning() {
    const QuietJack quiet;  // finding no server is what is asked, not a fault
    jack_status_t status{};
    jack_client_t* client = jack_client_open("music-probe", JackNoStartServer, &status);
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

}  // namespace music
