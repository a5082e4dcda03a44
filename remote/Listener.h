// The TCP listener of one server start, bound to one IPv4 address and port. Main thread only; its
// state changes are reported later from the event loop, as a listener of the platform would.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QHostAddress;
class QSocketNotifier;
class QTimer;

namespace tavro {

class Listener : public QObject {
public:
    enum class State { Ready, Failed, Cancelled };
    using StateHandler = std::function<void(State state, const QString& error)>;
    // Gets each accepted socket's descriptor and the device's endpoint as it was when the device was
    // accepted (a device that has already gone has no address left to ask for); the handler takes the
    // descriptor over.
    using NewConnectionHandler = std::function<void(int socketDescriptor, const QString& endpoint)>;
    // Gets the one line that says accepting has paused because no descriptor is left for devices.
    using NoticeHandler = std::function<void(const QString& line)>;

    // How long accepting pauses when no descriptor is left for a new device.
    static constexpr int kAcceptRetryMs = 1000;
    // Descriptors that devices never take: the program's own files, threads, bus and dialogs need
    // them while the show goes on. Accepting pauses while no more than these are free.
    static constexpr int kReservedDescriptors = 64;

    explicit Listener(QObject* parent);
    ~Listener() override;

    void setStateHandler(StateHandler handler) { m_stateHandler = std::move(handler); }
    void setNewConnectionHandler(NewConnectionHandler handler) {
        m_newConnectionHandler = std::move(handler);
    }
    void setNoticeHandler(NoticeHandler handler) { m_noticeHandler = std::move(handler); }

    // Binds and listens; reports Ready, or Failed with the platform's description.
    void start(const QHostAddress& address, quint16 port);
    // The port listened on; 0 when not listening.
    quint16 port() const { return m_port; }
    // Stops listening and accepting, reports Cancelled, then frees itself.
    void cancel();

    // "ready", "failed(<error>)", "cancelled".
    static QString describe(State state, const QString& error);

private:
    void acceptPending();
    bool mayTakeAnotherDevice();
    void pauseAccepting(int error);
    void closeSocket();
    void report(State state, const QString& error = {});

    int m_fd = -1;
    quint16 m_port = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retryTimer;
    bool m_pauseReported = false;
    int m_devicesBeforeRecount = 0; // devices taken before the free descriptors are counted again
    StateHandler m_stateHandler;
    NewConnectionHandler m_newConnectionHandler;
    NoticeHandler m_noticeHandler;
    bool m_cancelled = false;
};

} // namespace tavro
