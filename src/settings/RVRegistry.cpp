/*
 * Keeps the program's preferences under its own key in HKEY_CURRENT_USER and looks up a few values
 * that belong to other software. The preference accessors set the root key and KeyPath before each
 * operation, because both are shared by the whole object and an earlier call may have left them
 * elsewhere. Preferences go through the typed getters, which store a missing default. Column
 * widths, profiles, Outlook's hours and the browser command are read with OpenKey and
 * QueryValueData instead, so looking them up changes nothing in the registry. Choosing the key and
 * using it are separate steps, so threads sharing the object have to take turns.
 */
#include "settings/RVRegistry.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcRegistry, "rostiva.registry")

TRVRegistry* AppRegistry = nullptr;

namespace {

// The leading backslash makes OpenKey start at the root key, whichever key is open.
const char* const Office9CalendarKey = "\\Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Calendar";
const char* const Office8CalendarKey = "\\Software\\Microsoft\\Office\\8.0\\Outlook\\Options\\Calendar";
const char* const HtmlOpenCommandKey = "\\htmlfile\\shell\\open\\command";

// Needed before each preference: GetBrowserCommand, for one, leaves HKEY_CLASSES_ROOT as the root
// key.
void UseProgramKey(TRVRegistry& registry)
{
    registry.SetRootKey(HKEY_CURRENT_USER);
    registry.KeyPath = RostivaKey;
}

} // namespace

TRVRegistry::TRVRegistry()
{
    // Capturing this is sound because the handler is a member of the same object, and the base
    // class forbids copying, so the handler cannot end up in another object.
    OnGetFormDataKey = [this](HKEY& rootKey, std::string& keyPath) { GetFormDataKey(rootKey, keyPath); };
}

int TRVRegistry::GetCalendarDefaultWidth()
{
    UseProgramKey(*this);
    // The first read also stores 150, so the value then exists in the registry.
    return GetIntegerValue("CalendarDefaultWidth", 150);
}

void TRVRegistry::SetCalendarDefaultWidth(int width)
{
    UseProgramKey(*this);
    SetIntegerValue("CalendarDefaultWidth", width);
}

bool TRVRegistry::GetLoadLastCalendars()
{
    UseProgramKey(*this);
    return GetBoolValue("LoadLastCalendars", false);
}

void TRVRegistry::SetLoadLastCalendars(bool value)
{
    UseProgramKey(*this);
    SetBoolValue("LoadLastCalendars", value);
}

QString TRVRegistry::GetLanguage()
{
    UseProgramKey(*this);
    return GetStringValue("Language", QStringLiteral("English"));
}

void TRVRegistry::SetLanguage(const QString& language)
{
    UseProgramKey(*this);
    SetStringValue("Language", language);
}

void TRVRegistry::GetRecipientList(QStringList& list)
{
    UseProgramKey(*this);
    // A stored list replaces the content, even if it is empty; without one the content passed in
    // is stored as the default.
    GetStringListValue("RecipientList", list);
}

void TRVRegistry::SetRecipientList(const QStringList& list)
{
    UseProgramKey(*this);
    SetStringListValue("RecipientList", list);
}

bool TRVRegistry::GetAppointmentsDetails()
{
    UseProgramKey(*this);
    // The one switch among these settings that is on by default.
    return GetBoolValue("Appointments details", true);
}

void TRVRegistry::SetAppointmentsDetails(bool value)
{
    UseProgramKey(*this);
    SetBoolValue("Appointments details", value);
}

bool TRVRegistry::GetSideBySide()
{
    UseProgramKey(*this);
    return GetBoolValue("SideBySide", false);
}

void TRVRegistry::SetSideBySide(bool value)
{
    UseProgramKey(*this);
    SetBoolValue("SideBySide", value);
}

bool TRVRegistry::GetAllDayAtTop()
{
    UseProgramKey(*this);
    return GetBoolValue("AllDayAtTop", false);
}

void TRVRegistry::SetAllDayAtTop(bool value)
{
    UseProgramKey(*this);
    SetBoolValue("AllDayAtTop", value);
}

bool TRVRegistry::GetKeepCurrent()
{
    UseProgramKey(*this);
    return GetBoolValue("KeepCurrent", false);
}

void TRVRegistry::SetKeepCurrent(bool value)
{
    UseProgramKey(*this);
    SetBoolValue("KeepCurrent", value);
}

int TRVRegistry::GetKeepCurrentInterval()
{
    UseProgramKey(*this);
    // Only a missing or wrongly typed value is replaced by 5 in the registry. A stored 7 is
    // returned as 5, but the 7 stays there.
    const int minutes = GetIntegerValue("KeepCurrentInterval", 5);
    // A value edited by hand to 0 would reload without pause.
    return minutes == 1 || minutes == 5 || minutes == 15 ? minutes : 5;
}

void TRVRegistry::SetKeepCurrentInterval(int minutes)
{
    UseProgramKey(*this);
    // Stored as given; the limit to 1, 5 and 15 is applied on reading, so after setting 10 the
    // getter answers 5.
    SetIntegerValue("KeepCurrentInterval", minutes);
}

int TRVRegistry::GetColumnWidth(const QString& name, int defaultWidth)
{
    SetRootKey(HKEY_CURRENT_USER);
    KeyPath = std::string(RostivaKey) + "\\" + ColumnWidthsKey;
    const TKeyCloser closer(*this);
    // A remembered width is a convenience: a key that cannot be read leaves the default, and the load
    // that asks goes on.
    try {
        // An empty name would address the key's default value, so it is answered before the key is
        // opened.
        if (name.isEmpty() || !OpenKey(KeyPath, false))
            return defaultWidth;
        DWORD type = REG_NONE;
        std::string data;
        // The typed getter is avoided on purpose of keeping the registry unchanged: it would
        // delete a value of another type and store the default width for each name asked about.
        if (QueryValueData(CurrentKey(), name.toStdString(), type, data) != ERROR_SUCCESS || type != REG_DWORD)
            return defaultWidth;
        const int width = DwordOf(data);
        // DwordOf gives a signed number, so a stored FFFFFFFF reads as -1 and, like 0, yields the
        // default.
        return width > 0 ? width : defaultWidth;
    } catch (const std::exception& e) {
        qCInfo(lcRegistry, "Reading the column width of %s failed: %s", qUtf8Printable(name), e.what());
        return defaultWidth;
    }
}

void TRVRegistry::SetColumnWidth(const QString& name, int width)
{
    // The key's default value is no person's.
    if (name.isEmpty())
        return;
    SetRootKey(HKEY_CURRENT_USER);
    KeyPath = std::string(RostivaKey) + "\\" + ColumnWidthsKey;
    // Creates the ColumnWidths subkey if needed. Unlike reading a width, a failed write raises an
    // exception here.
    SetIntegerValue(name.toStdString(), width);
}

void TRVRegistry::GetFormDataKey(HKEY& rootKey, std::string& keyPath)
{
    // Placements lie in the same key as the preferences, so a form named like a preference would
    // share its value.
    rootKey = HKEY_CURRENT_USER;
    keyPath = RostivaKey;
}

int TRVRegistry::GetProfileCount()
{
    SetRootKey(HKEY_CURRENT_USER);
    KeyPath = ProfilesKey;
    const TKeyCloser closer(*this);
    if (!OpenKey(KeyPath, false))
        return 0;
    DWORD subKeys = 0;
    // Asks for the number of direct subkeys alone; each one counts as a profile.
    if (RegQueryInfoKeyA(CurrentKey(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return static_cast<int>(subKeys);
}

bool TRVRegistry::GetDefaultProfile(QString& name)
{
    SetRootKey(HKEY_CURRENT_USER);
    KeyPath = ProfilesKey;
    // Cleared first, so that a missing key, a missing value or another type all end as an empty
    // name and the answer false.
    name.clear();
    const TKeyCloser closer(*this);
    // Another program's key: only read, never repaired.
    if (OpenKey(KeyPath, false)) {
        DWORD type = REG_NONE;
        std::string data;
        if (QueryValueData(CurrentKey(), "DefaultProfile", type, data) == ERROR_SUCCESS && type == REG_SZ)
            name = TextOf(data);
    }
    return !name.isEmpty();
}

void TRVRegistry::GetOutlookWorkHours(int& startHour, int& endHour)
{
    // Both hours stay 0 if neither key opens, which is how the caller can tell that there is
    // nothing to mark.
    startHour = 0;
    endHour = 0;
    SetRootKey(HKEY_CURRENT_USER);
    const TKeyCloser closer(*this);
    // Only the first key found counts: a 9.0 key without the values does not fall back to 8.0.
    bool opened = false;
    try {
        // The 8.0 key is tried only if the 9.0 key does not open.
        opened = OpenKey(Office9CalendarKey, false) || OpenKey(Office8CalendarKey, false);
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened)
        return; // no Outlook options at all: no working time is marked

    // Leaves the hour as it was when the value is missing or of another type; the defaults below
    // rely on that 0.
    const auto readHour = [this](const char* name, int& hour) {
        DWORD type = REG_NONE;
        std::string data;
        if (QueryValueData(CurrentKey(), name, type, data) != ERROR_SUCCESS || type != REG_DWORD)
            return false;
        // Whole hours only: a stored 510 gives 8, and the remaining 30 is dropped.
        hour = DwordOf(data) / 60;
        return true;
    };
    bool complete = false;
    try {
        // The end is not read if the start fails, so a missing start gives 8 and 17 whatever end
        // is stored.
        complete = readHour("CalDefStart", startHour) && readHour("CalDefEnd", endHour);
    } catch (const std::exception&) {
        complete = false;
    }
    // Fills in only what is still 0: a stored start of 540 without an end gives 9 and 17. If both
    // values were read, a start of 0 is kept as midnight.
    if (!complete) {
        if (startHour == 0)
            startHour = 8;
        if (endHour == 0)
            endHour = 17;
    }
}

void TRVRegistry::GetBrowserCommand(QString& command)
{
    SetRootKey(HKEY_CLASSES_ROOT);
    KeyPath = HtmlOpenCommandKey;
    command.clear();
    const TKeyCloser closer(*this);
    try {
        if (OpenKey(KeyPath, false)) {
            DWORD type = REG_NONE;
            std::string data;
            // The empty name reads the key's default value, where the command is kept. TextOf does
            // not expand variables, so those in a REG_EXPAND_SZ command come back as stored.
            if (QueryValueData(CurrentKey(), "", type, data) == ERROR_SUCCESS
                && (type == REG_SZ || type == REG_EXPAND_SZ))
                command = TextOf(data);
        }
    } catch (const std::exception&) {
        command.clear();
    }
}
