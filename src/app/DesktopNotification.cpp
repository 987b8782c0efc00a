#include "DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

bool SendDesktopNotification(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto method = [](const QString &name) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                              QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.Notifications"), name);
    };
    // A service that reads markup in the body would take "R&D <new>" for
    // a broken tag: the text is escaped for it, and only for it.
    QString shownBody = body;
    const QDBusMessage capabilities = bus.call(method(QStringLiteral("GetCapabilities")), QDBus::Block, 5000);
    if (capabilities.type() == QDBusMessage::ReplyMessage
        && capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup")))
        shownBody = body.toHtmlEscaped();
    QDBusMessage call = method(QStringLiteral("Notify"));
    call << QStringLiteral("Corvel") << uint(0) << QStringLiteral("corvel") << summary << shownBody << QStringList()
         << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}} << int(-1);
    // A scheduled run must end even when nothing answers.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
