#include "Session.h"

#include "platform/WindowPort.h"

void Session::EnableStart(bool flag)
{
    run.ListLoading = !flag;
    if (port)
        port->EnableStart(flag);
}
