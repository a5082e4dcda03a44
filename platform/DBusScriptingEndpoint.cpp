#include "platform/DBusScriptingEndpoint.h"

#include "platform/DBusNames.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <exception>

namespace tavro {

namespace {

const char* const kIntrospection = R"(  <interface name="app.tavro.Tavro.Scripting">
    <method name="run">
      <arg name="arguments" type="a{sv}" direction="in"/>
      <annotation name="org.qtproject.QtDBus.QtTypeName.In0" value="QVariantMap"/>
      <arg name="answer" type="s" direction="out"/>
    </method>
    <method name="chase">
      <arg name="arguments" type="a{sv}" direction="in"/>
      <annotation name="org.qtproject.QtDBus.QtTypeName.In0" value="QVariantMap"/>
    </method>
    <method name="devamp">
      <arg name="arguments" type="a{sv}" direction="in"/>
      <annotation name="org.qtproject.QtDBus.QtTypeName.In0" value="QVariantMap"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg name="platform_data" type="a{sv}" direction="in"/>
      <annotation name="org.qtproject.QtDBus.QtTypeName.In0" value="QVariantMap"/>
    </method>
  </interface>
)";

// The first Tavro answers at once unless a GO holds its main thread; then the call waits on the bus
// and the window comes to the front once the GO ends, after the second one has left.
constexpr int kActivateWaitMs = 2'000;

bool isCommand(const QString& member) {
    return member == QLatin1String("run") || member == QLatin1String("chase") ||
           member == QLatin1String("devamp");
}

} // namespace

// Lives on the endpoint's thread: the bus posts each call there, so the commands are performed one
// after the other, in the order in which they arrived, while the bus's own thread stays free to
// carry the replies that a GO waits for from QLab.
class DBusScriptingEndpoint::Endpoint final : public QDBusVirtualObject {
public:
    explicit Endpoint(CommandHandler handler) : m_handler(std::move(handler)) {}

    void setActivateHandler(ActivateHandler activate) { m_activate = std::move(activate); }

    QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        if (message.member() == QLatin1String(dbus::kActivateMethod) &&
            addressedInterface(message, kIntrospection) == QLatin1String(dbus::kApplicationInterface))
            return activate(message, connection);
        if (answeredOutsideOwnMethods(message, connection, dbus::kTavroInterface, isCommand(message.member()),
                                      kIntrospection))
            return true;

        QVariantMap arguments;
        if (message.signature() == QLatin1String("a{sv}")) {
            arguments = qdbus_cast<QVariantMap>(message.arguments().first());
        } else if (!message.signature().isEmpty()) {
            // Not a command with arguments at all: the caller is told, nothing is performed.
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("%1 takes its arguments as a dictionary (a{sv}).").arg(message.member())));
            return true;
        }

        std::optional<QString> answer;
        try {
            answer = m_handler(message.member(), arguments);
        } catch (const std::exception& e) {
            // The caller waits without a limit: it must get an answer whatever happens here.
            connection.send(message.createErrorReply(QDBusError::Failed, QString::fromLocal8Bit(e.what())));
            return true;
        } catch (...) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("command failed")));
            return true;
        }
        connection.send(answer ? message.createReply(*answer) : message.createReply());
        return true;
    }

private:
    // Only Activate of the desktop's interface: Tavro opens no files and has no actions, so the
    // interface's other members are refused with those of any interface it does not serve.
    bool activate(const QDBusMessage& message, const QDBusConnection& connection) {
        if (message.signature() != QLatin1String("a{sv}")) {
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("Activate takes the platform data (a{sv}).")));
            return true;
        }
        if (m_activate)
            m_activate();
        connection.send(message.createReply());
        return true;
    }

    CommandHandler m_handler;
    ActivateHandler m_activate;
};

DBusScriptingEndpoint::DBusScriptingEndpoint(CommandHandler handler, QDBusConnection connection)
    : m_endpoint(std::make_unique<Endpoint>(std::move(handler))),
      m_export(std::move(connection), QString::fromLatin1(dbus::kTavroPath),
               QString::fromLatin1(dbus::kTavroService), QStringLiteral("is Tavro already running?"),
               DBusNamedObject::WhenNameRefused::WithdrawObject) {}

DBusScriptingEndpoint::~DBusScriptingEndpoint() {
    stop();
}

void DBusScriptingEndpoint::setActivateHandler(ActivateHandler activate) {
    m_endpoint->setActivateHandler(std::move(activate));
}

bool DBusScriptingEndpoint::start(QString* error) {
    return m_export.start(m_endpoint.get(), error);
}

void DBusScriptingEndpoint::stop() {
    m_export.stop();
}

bool activateRunningTavro(const QDBusConnection& connection) {
    if (!connection.isConnected())
        return false;
    auto call = QDBusMessage::createMethodCall(dbus::kTavroService, dbus::kTavroPath,
                                               dbus::kApplicationInterface, dbus::kActivateMethod);
    call << QVariantMap();
    call.setAutoStartService(false);
    return connection.call(call, QDBus::Block, kActivateWaitMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace tavro
