// The Bonjour (DNS service discovery) advertisement of the server's listener, behind a small seam so
// that tests can watch what the server advertises without a daemon.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace tavro {

struct BonjourServiceInfo {
    QString domain; // "local."
    QString type;   // "_Tavro._tcp."
    QString name;   // "Tavro Server"
    quint16 port = 0;
};

// One advertisement. Main thread only.
class BonjourService {
public:
    virtual ~BonjourService() = default;
    // Asks for publication and returns at once; whether it succeeds is not reported.
    virtual void publish() = 0;
    // Withdraws the advertisement. Also done on destruction.
    virtual void stop() = 0;
};

class BonjourPublisher {
public:
    virtual ~BonjourPublisher() = default;
    virtual std::unique_ptr<BonjourService> createService(const BonjourServiceInfo& info) = 0;
};

// Publishes through dns_sd.h (native on macOS, Avahi's compatibility library here). Without a
// running daemon the registration is refused at once and nothing is advertised.
class DnsSdPublisher : public BonjourPublisher {
public:
    std::unique_ptr<BonjourService> createService(const BonjourServiceInfo& info) override;
};

} // namespace tavro
