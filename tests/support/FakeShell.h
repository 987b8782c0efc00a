#pragma once

#include "platform/ShellService.h"

#include <QStringList>

// Records what it was asked to open and answers with a chosen code.
class FakeShell : public ShellService
{
public:
    int Open(const QString &target) override
    {
        opened << target;
        return result;
    }
    int OpenLocal(const QString &path) override { return Open(path); }
    QStringList opened;
    int result = ShellResult::Success;
};
