/*
 * Builds a read-only dialog of labelled rows for one appointment, together with the texts shown in
 * them. The constructor turns the appointment into strings once and keeps no reference to it, so
 * an open window does not follow later changes. The text helpers are static and work without a
 * dialog.
 */
#include "dayview/appointmentdetails.h"

#include "i18n/RVLanguage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

QString DateAndTime(TDateTime value, bool pm)
{
    return DateToStr(value) + QLatin1Char(' ') + TTermin::TimeText(pm, value);
}

} // namespace

TAppointmentDetails::TAppointmentDetails(QWidget* parent, const TAppointmentData& appointment, bool pm)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AppointmentDetails"));
    setWindowTitle(Translate(QStringLiteral("DetailsDialog"), QStringLiteral("Appointment")));
    auto* form = new QFormLayout(this);
    // The key looks up the translation, the label is its English fallback, and the name is the
    // value's object name. The colon is added after translating, so translations must not bring
    // their own.
    const auto row = [this, form](const char* key, const char* label, const char* name, const QString& text) {
        auto* value = new QLabel(text, this);
        value->setObjectName(QLatin1String(name));
        // Texts from other people's calendars are shown as they are, never as markup.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        form->addRow(Translate(QLatin1String(key), QString::fromUtf8(label)) + QLatin1Char(':'), value);
    };
    row("DetailsTime", "Time", "DetailsTimeValue", TimesText(appointment, pm));
    row("DetailsSubject", "Subject", "DetailsSubjectValue", appointment.subject);
    row("DetailsLocation", "Location", "DetailsLocationValue", appointment.location);
    row("DetailsStatus", "Status", "DetailsStatusValue", StatusText(appointment.status));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(Translate(QStringLiteral("DetailsClose"), QStringLiteral("Close")));
    // A Close button has the reject role, so the box emits rejected and never accepted for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    setMinimumWidth(320);
}

QString TAppointmentDetails::StatusText(int status)
{
    // Any value outside 0 to 3, negative ones included, reads as data that could not be had.
    switch (status) {
    case 0: return Translate(QStringLiteral("Free"), QStringLiteral("Free"));
    case 1: return Translate(QStringLiteral("Tentative"), QStringLiteral("Tentative"));
    case 2: return Translate(QStringLiteral("Busy"), QStringLiteral("Busy"));
    case 3: return Translate(QStringLiteral("OutOfOffice"), QStringLiteral("Out of Office"));
    default: return Translate(QStringLiteral("UnableToGetData"), QStringLiteral("Unable to get data"));
    }
}

QString TAppointmentDetails::TimesText(const TAppointmentData& appointment, bool pm)
{
    if (appointment.allDay) {
        // An all-day event ends at the midnight after its last day.
        const TDateTime last = std::max(DateOf(appointment.start), DateOf(appointment.end) - 1);
        // From the 3rd to midnight of the 5th, last is the 4th and both dates are shown. Ending at
        // midnight of the 4th gives the 3rd alone. When start and end fall on the same date, the
        // max above keeps last from landing before the start.
        QString days = DateToStr(appointment.start);
        if (last > DateOf(appointment.start))
            days += QStringLiteral(" - ") + DateToStr(last);
        return Translate(QStringLiteral("AllDayEvent"), QStringLiteral("All day Event")) + QStringLiteral(", ") + days;
    }
    // Both ends carry their date, even when the appointment stays within one day.
    return DateAndTime(appointment.start, pm) + QStringLiteral(" - ") + DateAndTime(appointment.end, pm);
}
