#pragma once

#include <QString>

// Opening a file, folder or address with the user's associated program,
// the way a file manager's double click does: nothing is ever executed
// itself. Results use the classic codes: above 32 is success, otherwise
// one of the ShellResult codes.
namespace ShellResult {
inline constexpr int Success = 33;
inline constexpr int GenericFailure = 0;
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int AccessDenied = 5;
inline constexpr int IncompleteAssociation = 27;
inline constexpr int NoAssociation = 31;
} // namespace ShellResult

// "" for a success code, else the text shown for the failure.
QString ShellResultText(int code);

class ShellService
{
public:
    virtual ~ShellService() = default;
    // `target` is a local path or an address with a scheme (mailto:,
    // https:, file:). Returns a ShellResult code.
    virtual int Open(const QString &target) = 0;
    // `path` is a local file or folder, whatever it looks like ("mailto:x"
    // or "file:/etc/passwd" are names in the current folder here).
    virtual int OpenLocal(const QString &path) = 0;
};
