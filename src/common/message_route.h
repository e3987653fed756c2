#pragma once
// A player's own message handler: while a route is installed on a thread,
// that thread's messages go to the route's handler instead of the process's.

#include <memory>

#include "music/messages.h"

namespace musiclib {

using SharedMessageHandler = std::shared_ptr<const MessageHandler>;

// Null when `handler` is empty: messages then go to the process's handler.
SharedMessageHandler shareMessageHandler(MessageHandler handler);

// The route of this thread (null: none), for a thread that works for it.
SharedMessageHandler currentMessageRoute();

// Installs `handler` as this thread's route while it lives (null: none),
// and puts the previous route back at the end. A local of the thread it
// routes, ended before the routes made before it: the thread's route is a
// pointer to the innermost one, so that no thread_local owns a handler.
class MessageRoute {
public:
    explicit MessageRoute(SharedMessageHandler handler);
    ~MessageRoute();
    MessageRoute(const MessageRoute&) = delete;
    MessageRoute& operator=(const MessageRoute&) = delete;

private:
    const SharedMessageHandler handler;
    const SharedMessageHandler* const previous;
};

}  // namespace musiclib
