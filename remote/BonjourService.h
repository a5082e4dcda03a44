// The Bonjour (DNS service discovery) advertisement of the server's listener, behind a small seam so
// that tests can watch what the server advertises without a daemon.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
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
    using FailureHandler = std::function<void(const QString& reason)>;

    virtual ~BonjourService() = default;
    // Asks for publication and returns at once. A publication that is finally refused is reported
    // to the failure handler, once; a success is not reported.
    virtual void publish() = 0;
    // Withdraws the advertisement. Also done on destruction.
    virtual void stop() = 0;

    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

protected:
    void reportFailure(const QString& reason) {
        if (m_onFailure)
            m_onFailure(reason);
    }

private:
    FailureHandler m_onFailure;
};

// What the console says of a registration that the daemon went on refusing: the likely cause in
// words where the DNS-SD error tells one, then the tries and the error for whoever debugs it.
QString refusedRegistrationReason(const QString& serviceName, int tries, int dnsSdError);

class BonjourPublisher {
public:
    virtual ~BonjourPublisher() = default;
    virtual std::unique_ptr<BonjourService> createService(const BonjourServiceInfo& info) = 0;
};

// Publishes through dns_sd.h (native on macOS, Avahi's compatibility library here). A registration
// that the daemon refuses at once (no daemon, or a name still held: Avahi refuses the name for a
// moment after it was withdrawn, and while another registrant holds it) is tried again every
// kRetryDelayMs, kMaxTries times in all, before it is reported as failed.
class DnsSdPublisher : public BonjourPublisher {
public:
    static constexpr int kRetryDelayMs = 500;
    static constexpr int kMaxTries = 10;

    std::unique_ptr<BonjourService> createService(const BonjourServiceInfo& info) override;
};

} // namespace tavro
