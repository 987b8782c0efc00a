#pragma once

#include <QString>

// The run-time components the program depends on. Here the grid and the
// file-system service are built into the program, so there is nothing to
// register: every component counts as registered.
bool RegisterComponent(const QString &file);

// Whether this process may change the machine's settings: the effective
// user is root.
bool IsAdministrator();
