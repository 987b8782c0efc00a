#pragma once

#include <QString>

// Shows a desktop notification through the helper program corvel-notify,
// which lies at the same place relative to corvel-sync in a build and in an
// installation (`appFolder` is corvel-sync's own folder, with its
// separator). Waits for the helper; false when it could not be started or
// the desktop did not take the notification.
bool NotifyThroughHelper(const QString &appFolder, const QString &summary, const QString &body);
