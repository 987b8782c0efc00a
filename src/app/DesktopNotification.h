#pragma once

#include <QString>

// Shows a desktop notification through the session bus, as notify-send
// does (org.freedesktop.Notifications). False when there is no session bus
// or no notification service answered.
bool SendDesktopNotification(const QString &summary, const QString &body);
