#pragma once
// The two general failures of the Windows runtime that code above the platform layer raises: a failed
// system call (EOSError, as RaiseLastOSError makes it) and a broken assertion (EAssertionFailed). The
// registry's own failure, ERegistryException, lives with the registry class.
#include "platform/core/win32error.h"

#include <stdexcept>
#include <string>
#include <utility>

class EOSError : public std::runtime_error {
public:
    // "Win32 Error.  Code: <code>." and, on the next line, the system's text for the code.
    explicit EOSError(LONG code) : std::runtime_error(Message(code)), ErrorCode(code) {}

    static std::string Message(LONG code)
    {
        return "Win32 Error.  Code: " + std::to_string(code) + ".\n" + SysErrorMessage(code);
    }

    LONG ErrorCode;
};

[[noreturn]] inline void RaiseOSError(LONG code) { throw EOSError(code); }

// A programming error caught at run time. The message is the assertion's own text; Source names the
// unit that asserted.
class EAssertionFailed : public std::logic_error {
public:
    explicit EAssertionFailed(const std::string& message, std::string source = {})
        : std::logic_error(message), Source(std::move(source))
    {
    }

    std::string Source;
};
