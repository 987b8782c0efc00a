/*
 * Reports every component as registered and treats the effective root user as administrator.
 */
#include "Components.h"

#include <unistd.h>

bool RegisterComponent(const QString &file)
{
    Q_UNUSED(file);
    return true;
}

bool IsAdministrator()
{
    return ::geteuid() == 0;
}
