#pragma once
// A small read-only window with what is known of one appointment: its times, subject, location and
// busy status. Opened by a double click on a tile.
#include "dayview/RVCalendar.h"

#include <QDialog>

class QLabel;

class TAppointmentDetails : public QDialog {
    Q_OBJECT
public:
    // pm selects the 12-hour clock for the times.
    TAppointmentDetails(QWidget* parent, const TAppointmentData& appointment, bool pm);

    // The status as the window names it, in the interface language.
    static QString StatusText(int status);
    // "start - end" with dates; "All day Event" and the dates for an all-day event.
    static QString TimesText(const TAppointmentData& appointment, bool pm);
};
