#pragma once
// The HRESULTs the Outlook and CDO stand-ins fail with. They are MAPI's own numbers, so a caller that
// knows MAPI (or prints the code) sees what a Windows machine would report.
#include "platform/automation/automation.h"

namespace messaging {

constexpr HRESULT MAPI_E_CALL_FAILED = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT MAPI_E_NO_ACCESS = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT MAPI_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102u);
constexpr HRESULT MAPI_E_INVALID_ENTRYID = static_cast<HRESULT>(0x80040107u);
constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010Fu);
constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT MAPI_E_USER_CANCEL = static_cast<HRESULT>(0x80040113u);
constexpr HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605u);
constexpr HRESULT MAPI_E_AMBIGUOUS_RECIP = static_cast<HRESULT>(0x80040700u);

// The source name the servers put into their exceptions, as COM's error info would carry it.
inline const QString& CdoSource()
{
    static const QString s = QStringLiteral("Collaboration Data Objects");
    return s;
}
inline const QString& OutlookSource()
{
    static const QString s = QStringLiteral("Microsoft Outlook");
    return s;
}

} // namespace messaging
