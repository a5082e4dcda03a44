#include "platform/DBusNamedObject.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

namespace tavro {

DBusNamedObject::DBusNamedObject(QDBusConnection connection, QString path, QString name,
                                 QString ownerQuestion, WhenNameRefused whenRefused)
    : m_connection(std::move(connection)), m_path(std::move(path)), m_name(std::move(name)),
      m_ownerQuestion(std::move(ownerQuestion)), m_whenRefused(whenRefused) {}

DBusNamedObject::~DBusNamedObject() {
    stop();
}

bool DBusNamedObject::start(QDBusVirtualObject* object, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const auto refused = [&](const QString& text) {
        if (m_whenRefused == WhenNameRefused::WithdrawObject)
            stop();
        return fail(text);
    };
    if (!m_connection.isConnected())
        return fail(QStringLiteral("no D-Bus session bus: %1").arg(m_connection.lastError().message()));
    if (!m_objectRegistered) {
        if (!m_connection.registerVirtualObject(m_path, object))
            return fail(QStringLiteral("the object %1 is already exported on this connection").arg(m_path));
        m_objectRegistered = true;
    }
    if (!m_nameClaimed) {
        const auto reply =
            m_connection.interface()->registerService(m_name, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid())
            return refused(QStringLiteral("the bus name %1 could not be claimed: %2")
                               .arg(m_name, reply.error().message()));
        if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
            return refused(
                QStringLiteral("the bus name %1 is already taken (%2)").arg(m_name, m_ownerQuestion));
        m_nameClaimed = true;
    }
    return true;
}

void DBusNamedObject::stop() {
    if (m_nameClaimed) {
        m_connection.interface()->unregisterService(m_name);
        m_nameClaimed = false;
    }
    if (m_objectRegistered) {
        m_connection.unregisterObject(m_path);
        m_objectRegistered = false;
    }
}

namespace {

// Every object has these. The bus library itself answers Ping and GetMachineId, before the object
// sees the call; the description lists them all the same.
const char* const kStandardInterfaces = R"(  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
    <method name="GetMachineId">
      <arg name="machine_uuid" type="s" direction="out"/>
    </method>
  </interface>
)";

QString introspectionDocument(const char* ownInterfacesXml) {
    return QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
           QLatin1String(kStandardInterfaces) + QString::fromUtf8(ownInterfacesXml) +
           QStringLiteral("</node>\n");
}

} // namespace

bool answeredOutsideOwnMethods(const QDBusMessage& call, const QDBusConnection& connection,
                               const char* interface, bool knownMember, const char* ownInterfacesXml) {
    const bool ours = call.interface().isEmpty() || call.interface() == QLatin1String(interface);
    if (ours && knownMember)
        return false;
    const bool introspection = call.member() == QLatin1String("Introspect") &&
                               (call.interface().isEmpty() ||
                                call.interface() == QLatin1String("org.freedesktop.DBus.Introspectable"));
    if (introspection && call.signature().isEmpty()) {
        connection.send(call.createReply(introspectionDocument(ownInterfacesXml)));
        return true;
    }
    if (introspection) {
        connection.send(
            call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Introspect takes no arguments.")));
        return true;
    }
    connection.send(call.createErrorReply(QDBusError::UnknownMethod,
                                          QStringLiteral("No method %1 here.").arg(call.member())));
    return true;
}

} // namespace tavro
