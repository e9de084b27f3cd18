#pragma once
// The calendar back-end's answers, under the names the stand-ins hand them on by.
#include "calendar/store/calendarstore.h"

namespace messaging {

using calendar::AddressEntry;
using calendar::Appointment;
using calendar::BusyBusy;
using calendar::BusyFree;
using calendar::BusyOutOfOffice;
using calendar::BusyStatus;
using calendar::BusyTentative;
using calendar::CalendarStore;
using calendar::EntryKind;
using calendar::OpenCalendarStore;
using calendar::StoreError;

} // namespace messaging
