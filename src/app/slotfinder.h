#pragma once
// Find a time: the half-hour steps within the working hours of the next working days at which the shown
// people are free for a meeting of a given length, from their free/busy time. A pure function of what it
// is given, so that the window, the command line and the tests ask the same question the same way.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace findtime {

// One person's free/busy time: per day, one digit per half hour from 00:00 of that day (0 free,
// 1 tentative, 2 busy, 3 out of office), as the groupware reads it; a day missing, or a text shorter than
// the day, is time the person's calendar could not tell: it counts as busy.
struct PersonTime {
    QString name;
    std::map<QDate, QString> days;
};

struct Question {
    QDate firstDay;               // the shown day: the first one looked at when it is a working day
    int workingDays = 5;          // how many working days (Monday to Friday) from there
    int durationMinutes = 60;     // the meeting's length; it starts on a half-hour step
    int workStartMinutes = 8 * 60; // working hours, in minutes from 00:00 of each day
    int workEndMinutes = 17 * 60;
    bool tentativeIsBusy = true;  // out of office is always busy
    QDateTime now;                // no slot begins before this (local time)
};

struct Slot {
    QDateTime start; // local time
    QDateTime end;
    QStringList free; // in the order the people were given
    QStringList busy;
};

// The days looked at: `workingDays` days from Monday to Friday, from the first day on.
std::vector<QDate> DaysLookedAt(const Question& question);

// The slots: where some slot has everyone free, every such slot in time order; otherwise every slot,
// the fewest busy people first and then in time order. No slot is given twice, none crosses midnight or
// the end of the working hours, none begins in the past.
std::vector<Slot> FindSlots(const Question& question, const std::vector<PersonTime>& people);

} // namespace findtime
