/*
 * Turns a ShellResult code into the text shown to the user.
 */
#include "ShellService.h"

QString ShellResultText(int code)
{
    // Codes above 32 are successes and get empty text, so Success (33) gives "".
    if (code > 32)
        return {};
    switch (code) {
    case ShellResult::FileNotFound: return QStringLiteral("File not found.");
    case ShellResult::PathNotFound: return QStringLiteral("Path not found.");
    case ShellResult::AccessDenied: return QStringLiteral("Access denied.");
    case ShellResult::IncompleteAssociation: return QStringLiteral("Incomplete association type of file.");
    case ShellResult::NoAssociation: return QStringLiteral("Missing association type of file.");
    // Any other code of 32 or less, GenericFailure included, gets this text.
    default: return QStringLiteral("Generic access file error.");
    }
}
