// One object exported at a path of a bus connection under a well-known name, and the answers to calls
// that are not its own methods (its description, or a refusal): what the application's scripting
// commands and the stand-in's script service share.
#pragma once

#include <QDBusConnection>
#include <QString>

class QDBusMessage;
class QDBusVirtualObject;

namespace tavro {

class DBusNamedObject {
public:
    // What is left in place when the name has another owner: a service whose caller gives up then
    // withdraws its object too, so that nothing of it is served.
    enum class WhenNameRefused { KeepObject, WithdrawObject };

    // ownerQuestion ends the text given when the name is taken, e.g. "is Tavro already running?".
    DBusNamedObject(QDBusConnection connection, QString path, QString name, QString ownerQuestion,
                    WhenNameRefused whenRefused);
    ~DBusNamedObject();
    DBusNamedObject(const DBusNamedObject&) = delete;
    DBusNamedObject& operator=(const DBusNamedObject&) = delete;

    // Exports the object (it must outlive the export) and claims the name; what is already done is
    // not done again. False with the reason when there is no bus, the path is taken on this
    // connection, or the name cannot be had.
    bool start(QDBusVirtualObject* object, QString* error);
    // Releases the name and the object. Idempotent.
    void stop();

private:
    QDBusConnection m_connection;
    QString m_path;
    QString m_name;
    QString m_ownerQuestion;
    WhenNameRefused m_whenRefused;
    bool m_objectRegistered = false;
    bool m_nameClaimed = false;
};

// The interface that a method call addresses: the one it names, or, when it names none, the one
// interface of the object's description (the standard interfaces and its own, whose <interface>
// elements ownInterfacesXml holds) that has a method of the call's name. Empty when no interface or
// more than one has it: such a call is not the object's to guess.
QString addressedInterface(const QDBusMessage& call, const char* ownInterfacesXml);

// For an exported object's method calls: true when the call is not one of the object's own methods
// (it addresses another interface than `interface`, or a member the object does not have) and has
// been answered. Introspect gets the object's description; Ping and GetMachineId called without
// their interface get what the bus library gives when it is named. Anything else gets
// "No method <member> here.".
bool answeredOutsideOwnMethods(const QDBusMessage& call, const QDBusConnection& connection,
                               const char* interface, bool knownMember, const char* ownInterfacesXml);

} // namespace tavro
