/*
 * Exports one virtual object at a path under a well-known bus name, and answers the calls that
 * fall outside that object's own methods. start registers the object first and then claims the
 * name. Two flags record what is held, so a repeated start only does what is still missing, and
 * stop releases only what was taken. A refused name either keeps the export or withdraws it, as
 * chosen at construction. The free functions let an object's handleMessage find which interface an
 * unnamed call addresses, answer Introspect and unnamed Peer calls, and refuse everything else
 * with UnknownMethod.
 */
#include "platform/DBusNamedObject.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QXmlStreamReader>

namespace tavro {

DBusNamedObject::DBusNamedObject(QDBusConnection connection, QString path, QString name,
                                 QString ownerQuestion, WhenNameRefused whenRefused)
    : m_connection(std::move(connection)), m_path(std::move(path)), m_name(std::move(name)),
      m_ownerQuestion(std::move(ownerQuestion)), m_whenRefused(whenRefused) {}

DBusNamedObject::~DBusNamedObject() {
    // Releases whatever start took, so neither the path nor the name outlives this object; the
    // exported object itself is not owned here.
    stop();
}

bool DBusNamedObject::start(QDBusVirtualObject* object, QString* error) {
    // error may be null; then the caller gets only false.
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // With WithdrawObject, stop unregisters the object that this or an earlier start exported, so
    // nothing is served. With KeepObject the export stays, and a later start only tries the name
    // again.
    const auto refused = [&](const QString& text) {
        if (m_whenRefused == WhenNameRefused::WithdrawObject)
            stop();
        return fail(text);
    };
    // Fails before anything is registered, so there is nothing to undo.
    if (!m_connection.isConnected())
        return fail(QStringLiteral("no D-Bus session bus: %1").arg(m_connection.lastError().message()));
    // Registering the same path twice on one connection fails, so this flag keeps a retry after a
    // refused name from failing on its own export.
    if (!m_objectRegistered) {
        if (!m_connection.registerVirtualObject(m_path, object))
            return fail(QStringLiteral("the object %1 is already exported on this connection").arg(m_path));
        m_objectRegistered = true;
    }
    if (!m_nameClaimed) {
        // DontQueueService makes the bus answer at once instead of queueing the request behind the
        // current owner.
        const auto reply =
            m_connection.interface()->registerService(m_name, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
        // An invalid reply means the request to the bus itself failed, not that the name is taken.
        if (!reply.isValid())
            return refused(QStringLiteral("the bus name %1 could not be claimed: %2")
                               .arg(m_name, reply.error().message()));
        // Any value other than ServiceRegistered means another connection holds the name.
        if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
            return refused(
                QStringLiteral("the bus name %1 is already taken (%2)").arg(m_name, m_ownerQuestion));
        m_nameClaimed = true;
    }
    return true;
}

// Each flag is cleared as its part is released, so a second stop does nothing and a later start
// exports and claims again.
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

constexpr char kIntrospectable[] = "org.freedesktop.DBus.Introspectable";
constexpr char kPeer[] = "org.freedesktop.DBus.Peer";

// Every object has these. The bus library itself answers Ping and GetMachineId when the call names
// their interface, before the object sees the call; the description lists them all the same.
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

// Wraps the standard interfaces and the object's own <interface> elements in one <node>.
// ownInterfacesXml is read as UTF-8 and must hold only interface elements.
QString introspectionDocument(const char* ownInterfacesXml) {
    return QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
           QLatin1String(kStandardInterfaces) + QString::fromUtf8(ownInterfacesXml) +
           QStringLiteral("</node>\n");
}

void refuse(const QDBusMessage& call, const QDBusConnection& connection) {
    connection.send(call.createErrorReply(QDBusError::UnknownMethod,
                                          QStringLiteral("No method %1 here.").arg(call.member())));
}

// The standard methods take no arguments.
bool answeredWithoutArguments(const QDBusMessage& call, const QDBusConnection& connection,
                              const QVariantList& answer) {
    // Any signature at all means the caller sent arguments; the call is still counted as answered,
    // with InvalidArgs.
    if (!call.signature().isEmpty()) {
        connection.send(call.createErrorReply(QDBusError::InvalidArgs,
                                              QStringLiteral("%1 takes no arguments.").arg(call.member())));
        return true;
    }
    connection.send(call.createReply(answer));
    return true;
}

} // namespace

// For example, an unnamed "Ping" on an object whose own XML has no Ping method collects only the
// Peer interface and gets that interface. If its own interface also had a Ping method, two
// interfaces would match and the result would be empty.
QString addressedInterface(const QDBusMessage& call, const char* ownInterfacesXml) {
    if (!call.interface().isEmpty())
        return call.interface();
    // Only for calls that name no interface, which the desktop's tools rarely make: the description is
    // short, and reading it again keeps one source for what the object serves.
    QXmlStreamReader reader(introspectionDocument(ownInterfacesXml));
    QString interface;
    // Each interface is added once, so two methods of the same name in one interface still count
    // as one match.
    QStringList having;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Methods sit inside their interface element, so `interface` is always the enclosing
        // interface when a method is matched.
        const QStringView name = reader.attributes().value(QLatin1String("name"));
        if (reader.name() == QLatin1String("interface"))
            interface = name.toString();
        else if (reader.name() == QLatin1String("method") && name == call.member() &&
                 !having.contains(interface))
            having.append(interface);
    }
    return having.size() == 1 ? having.first() : QString();
}

bool answeredOutsideOwnMethods(const QDBusMessage& call, const QDBusConnection& connection,
                               const char* interface, bool knownMember, const char* ownInterfacesXml) {
    const QString addressed = addressedInterface(call, ownInterfacesXml);
    // Only here does the caller handle the call itself. A known member under an empty (ambiguous)
    // or foreign interface falls through and is refused.
    if (addressed == QLatin1String(interface) && knownMember)
        return false;
    if (addressed == QLatin1String(kIntrospectable) && call.member() == QLatin1String("Introspect"))
        return answeredWithoutArguments(call, connection, {introspectionDocument(ownInterfacesXml)});
    // Named, these never reach the object; unnamed, they are answered as the bus library would.
    if (addressed == QLatin1String(kPeer) && call.interface().isEmpty()) {
        if (call.member() == QLatin1String("Ping"))
            return answeredWithoutArguments(call, connection, {});
        if (call.member() == QLatin1String("GetMachineId"))
            return answeredWithoutArguments(call, connection,
                                            {QString::fromLatin1(QDBusConnection::localMachineId())});
    }
    // Reached by unknown members, foreign interfaces, ambiguous unnamed calls, and named Peer
    // calls.
    refuse(call, connection);
    return true;
}

} // namespace tavro
