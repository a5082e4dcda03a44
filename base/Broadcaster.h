// Sends one text to every connected remote device; the server implements it, and the engine and the
// QLab bridge take it in their constructors so that neither depends on the network code.
#pragma once

#include <QString>

namespace tavro {

class Broadcaster {
public:
    virtual ~Broadcaster() = default;
    // Main thread. Returns without waiting for the network.
    virtual void broadcast(const QString& text) = 0;
};

} // namespace tavro
