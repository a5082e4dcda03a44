#include "qlab5-standin/AnswerFileResponder.h"

#include "base/Printer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavro::standin {

bool AnswerFileResponder::load(const QString& path, QString* error) {
    const auto fail = [&](const QString& fault) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, fault);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!document.isArray())
        return fail(QStringLiteral("expected an array of dialog answers"));

    // Built apart and swapped in under the lock only at the end, so a file that fails leaves the
    // earlier answers in place.
    QList<std::optional<DialogReply>> answers;
    for (const QJsonValue& item : document.array()) {
        // An item that is not an object becomes an empty object and fails every test below.
        const QJsonObject answer = item.toObject();
        DialogReply reply;
        // The comparison is exact: {"hold": false} or a hold object with any other key is
        // rejected.
        if (answer == QJsonObject{{QStringLiteral("hold"), true}}) {
            answers.append(std::nullopt);
            continue;
        }
        if (answer == QJsonObject{{QStringLiteral("cancel"), true}}) {
            reply.kind = DialogReply::Kind::Cancelled;
        } else if (answer.value(QStringLiteral("button")).isString() &&
                   (answer.size() == 1 ||
                    (answer.size() == 2 && answer.value(QStringLiteral("text")).isString()))) {
            reply.kind = DialogReply::Kind::Button;
            reply.buttonReturned = answer.value(QStringLiteral("button")).toString();
            // An absent text reads as an empty string.
            reply.textReturned = answer.value(QStringLiteral("text")).toString();
        } else {
            // Counted from 1: a bad third item reports answer 3.
            return fail(QStringLiteral("answer %1 is none of {\"button\": …, \"text\": …}, {\"cancel\": "
                                       "true} and {\"hold\": true}")
                            .arg(answers.size() + 1));
        }
        answers.append(reply);
    }
    std::lock_guard lock(m_mutex);
    m_answers = answers;
    return true;
}

DialogReply AnswerFileResponder::ask(const DialogRequest& request) {
    QString shown = QStringLiteral("dialog \"%1\"").arg(request.text);
    if (request.defaultAnswer)
        shown += QStringLiteral(" with default answer \"%1\"").arg(*request.defaultAnswer);

    DialogReply reply;
    {
        std::unique_lock lock(m_mutex);
        // Defaults to Cancelled, the answer when the queue is empty or shutdown has come.
        std::optional<DialogReply> next = DialogReply();
        if (!m_answers.isEmpty() && !m_shutDown)
            next = m_answers.takeFirst();
        if (!next) {
            printLine(shown + QStringLiteral(": held open"));
            // A held dialog keeps reply at its default, so it reports Cancelled once shutdown
            // wakes it.
            m_closed.wait(lock, [this] { return m_shutDown; });
        } else {
            reply = *next;
        }
    }
    if (reply.kind == DialogReply::Kind::Button)
        shown += QStringLiteral(": %1 with \"%2\"").arg(reply.buttonReturned, reply.textReturned);
    else
        shown += QStringLiteral(": cancelled");
    printLine(shown);
    return reply;
}

void AnswerFileResponder::shutdown() {
    std::lock_guard lock(m_mutex);
    m_shutDown = true;
    // Wakes every dialog held open at once; the flag also stops later calls from taking answers.
    m_closed.notify_all();
}

} // namespace tavro::standin
