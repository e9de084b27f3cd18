#pragma once
// Outlook.Application: mail items whose recipients resolve and report free/busy time, and the "MAPI"
// namespace that opens other people's calendar folders, whose items can be sorted and restricted with
// recurrences expanded. Nothing is ever saved.
//
// The namespace reads the store of the profile that a CDO session of this process is logged on to
// (the most recent logon still in force); without one, the default profile; without that, the only
// profile there is. PROFILES.md beside the messaging sources says more.
#include "platform/automation/automation.h"

namespace messaging {

inline constexpr const char* OutlookProgId = "Outlook.Application";
inline constexpr const char* OutlookApplicationClsid = "{0006F03A-0000-0000-C000-000000000046}";

DispatchPtr CreateOutlookApplication();

} // namespace messaging
