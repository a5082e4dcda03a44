#include "remote/BonjourService.h"

#include "base/TextFormat.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <dns_sd.h>

#include <cstdlib>

namespace tavro {

namespace {

#ifdef Q_OS_MACOS
// Not in every dns_sd.h: Avahi's has no such code.
constexpr DNSServiceErrorType kServiceNotRunning = -65563;
#endif

QString likelyCause(const QString& serviceName, DNSServiceErrorType error) {
#ifdef Q_OS_MACOS
    if (error == kServiceNotRunning)
        return QStringLiteral("no Bonjour daemon answers (is mDNSResponder running?)");
#else
    // Avahi's compatibility layer answers this when it cannot reach avahi-daemon over the system
    // bus, which is nearly always because the daemon does not run.
    if (error == kDNSServiceErr_Unknown)
        return QStringLiteral("no Bonjour daemon answers (is avahi-daemon running?)");
#endif
    if (error == kDNSServiceErr_NameConflict)
        return QStringLiteral("another program on this machine already advertises \"%1\"").arg(serviceName);
    return QStringLiteral("the daemon refused it");
}

// The registration's daemon socket is served on the main thread's event loop: the daemon's replies
// are read only when the socket has something, so nothing here ever waits.
class DnsSdService final : public QObject, public BonjourService {
public:
    explicit DnsSdService(BonjourServiceInfo info) : m_info(std::move(info)) {
        m_retry.setSingleShot(true);
        m_retry.setInterval(DnsSdPublisher::kRetryDelayMs);
        connect(&m_retry, &QTimer::timeout, this, &DnsSdService::tryRegister);
    }
    ~DnsSdService() override { stop(); }

    void publish() override {
        if (m_ref || m_retry.isActive())
            return;
        m_tries = 0;
        tryRegister();
    }

    void stop() override {
        m_retry.stop();
        if (m_notifier) {
            // Disabled before the daemon socket closes; deleted later, since stop() may run inside
            // the notifier's own signal.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
            m_notifier = nullptr;
        }
        if (m_ref) {
            DNSServiceRefDeallocate(m_ref);
            m_ref = nullptr;
        }
    }

private:
    void tryRegister() {
        ++m_tries;
        const DNSServiceErrorType error = registerService();
        if (error == kDNSServiceErr_NoError)
            return;
        if (m_tries < DnsSdPublisher::kMaxTries) {
            m_retry.start();
            return;
        }
        reportFailure(refusedRegistrationReason(m_info.name, m_tries, error));
    }

    DNSServiceErrorType registerService() {
#ifndef Q_OS_MACOS
        // Avahi's compatibility layer otherwise writes a banner on standard error at each registration.
        ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
#endif
        const QByteArray name = m_info.name.toUtf8();
        const QByteArray type = m_info.type.toUtf8();
        const QByteArray domain = m_info.domain.toUtf8();
        DNSServiceRef ref = nullptr;
        const DNSServiceErrorType error = DNSServiceRegister(
            &ref, 0, kDNSServiceInterfaceIndexAny, name.constData(), type.constData(), domain.constData(),
            nullptr, qToBigEndian<quint16>(m_info.port), 0, nullptr, &DnsSdService::registered, this);
        if (error != kDNSServiceErr_NoError)
            return error;
        if (ref == nullptr)
            return kDNSServiceErr_Unknown;
        const int fd = DNSServiceRefSockFD(ref);
        if (fd < 0) {
            DNSServiceRefDeallocate(ref);
            return kDNSServiceErr_Unknown;
        }
        m_ref = ref;
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            if (DNSServiceProcessResult(m_ref) != kDNSServiceErr_NoError)
                stop(); // the daemon went away: the advertisement is gone with it
        });
        return kDNSServiceErr_NoError;
    }

    static void DNSSD_API registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType, const char*,
                                     const char*, const char*, void*) {
        // The outcome of a publication is not observed.
    }

    BonjourServiceInfo m_info;
    DNSServiceRef m_ref = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_retry;
    int m_tries = 0;
};

} // namespace

QString refusedRegistrationReason(const QString& serviceName, int tries, int dnsSdError) {
    return QStringLiteral("%1; tried %2 times, last with DNS-SD error %3")
        .arg(likelyCause(serviceName, dnsSdError), formatInteger(tries), formatInteger(dnsSdError));
}

std::unique_ptr<BonjourService> DnsSdPublisher::createService(const BonjourServiceInfo& info) {
    return std::make_unique<DnsSdService>(info);
}

} // namespace tavro
