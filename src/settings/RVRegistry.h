#pragma once
// The program's settings under HKEY_CURRENT_USER\Software\Olvander\Rostiva, and the few keys of other
// software that the program reads (messaging profiles, Outlook's working hours, the HTML open command).
#include "settings/OlvaRegistry.h"

#include <QString>
#include <QStringList>

class TRVRegistry : public TOlvaRegistry {
public:
    TRVRegistry();

    int GetCalendarDefaultWidth();
    void SetCalendarDefaultWidth(int width);
    bool GetLoadLastCalendars();
    void SetLoadLastCalendars(bool value);
    QString GetLanguage();
    void SetLanguage(const QString& language);
    // The list's content on entry is the default.
    void GetRecipientList(QStringList& list);
    void SetRecipientList(const QStringList& list);
    bool GetAppointmentsDetails();
    void SetAppointmentsDetails(bool value);
    // The View menu's switches, all off by default, and how often Keep current reads the people again.
    bool GetSideBySide();
    void SetSideBySide(bool value);
    bool GetAllDayAtTop();
    void SetAllDayAtTop(bool value);
    bool GetKeepCurrent();
    void SetKeepCurrent(bool value);
    // Minutes: one of 1, 5 and 15; anything else stored reads as 5.
    int GetKeepCurrentInterval();
    void SetKeepCurrentInterval(int minutes);
    // The width the user last dragged a person's column to, under the subkey ColumnWidths (one DWORD
    // value per person, named after them); defaultWidth for a person without one. Reading writes nothing.
    int GetColumnWidth(const QString& name, int defaultWidth);
    void SetColumnWidth(const QString& name, int width);

    void GetFormDataKey(HKEY& rootKey, std::string& keyPath);

    int GetProfileCount();
    bool GetDefaultProfile(QString& name);
    void GetOutlookWorkHours(int& startHour, int& endHour);
    void GetBrowserCommand(QString& command);
};

// The process-wide settings object; created first at start, freed last.
extern TRVRegistry* AppRegistry;

// Registry paths the program uses.
inline constexpr const char* RostivaKey = "\\Software\\Olvander\\Rostiva";
inline constexpr const char* ColumnWidthsKey = "ColumnWidths";
inline constexpr const char* ProfilesKey =
    "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
