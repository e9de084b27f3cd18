#pragma once
// TDateTime: days since 30 December 1899 as a double, the fraction being the time of day, with the
// few conversions and the formatter the program uses. The user's date and time conventions come from
// the C library's LC_TIME locale. Where the short date writes the year with two digits, a date text is
// read in one 100-year window: around the day the text is about where the reader is told that day, so
// the program's own texts read back exactly, else around today (ExpandTwoDigitYear).
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

using TDateTime = double;

// Whole days of a value (midnight); the time of day is dropped.
TDateTime DateOf(TDateTime value);
// The time of day alone.
TDateTime TimeOf(TDateTime value);

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Rounds the time of day to the nearest millisecond first, then splits it; a value a hair short of a
// full minute therefore decodes as that minute.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// The current local date and time, and today at midnight.
TDateTime Now();
TDateTime Date();

TDateTime DateTimeFromQDateTime(const QDateTime& value); // local wall-clock time
QDateTime QDateTimeFromDateTime(TDateTime value);         // local wall-clock time
TDateTime DateFromQDate(const QDate& value);
QDate QDateFromDateTime(TDateTime value);

// The user's conventions, read from LC_TIME at the moment of the call and decoded from that locale's
// codeset. The short date is always numeric: where the C library's format shows names or an era year,
// the locale's numeric short form (CLDR) stands in, and year-month-day where none is known.
struct TFormatSettings {
    QString ShortDateFormat; // in FormatDateTime letters, e.g. "dd.mm.yyyy", "mm/dd/yyyy", "yyyy年mm月dd日"
    QChar DateSeparator;     // the first character after the first number
    QChar TimeSeparator;     // the punctuation after the hour in the locale's time format, else ":"
    QString TimeAMString;
    QString TimePMString;    // empty when the locale has no 12-hour clock
    // The day whose century window a date text's two-digit year is read in (see ExpandTwoDigitYear);
    // unset, today. A reader that knows which day a text is about sets it to that day, so that what
    // the program writes for any day reads back as that day.
    std::optional<TDateTime> TwoDigitYearCentre;
};
TFormatSettings UserFormatSettings();

// The year a two-digit year (0 to 99) stands for: the one ending in those digits among the 100 years
// from 50 before the year of `centre` to 49 after it. Around 2026: 1976 to 2075.
int ExpandTwoDigitYear(int twoDigitYear, TDateTime centre);

// Formats with the letters the program uses: "yyyy", "yy", "mm" (month, or minutes right after an hour),
// "m", "dd", "d", "hh", "h", "nn", "n", "ss", "AM/PM" (the fixed letters AM or PM, and the hours on the
// 12-hour clock), "ampm" (the locale's designators), "ddddd" (the short date format), ":" (the time
// separator), "/" (the date separator), text in double or single quotes literally; other characters as
// they stand.
QString FormatDateTime(const QString& format, TDateTime value);
QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& settings);

// The date in the user's short date format, without a time.
QString DateToStr(TDateTime value);
// Parses a date with an optional time ("hh:nn", "hh:nn:ss", optionally with AM/PM); false when the text
// is not such a date. The date is read along the short date format: its texts between the numbers as
// written (spaces optional, ".", "/" and "-" interchangeable), the text after the last number optional,
// direction marks ignored. A year of one or two digits is expanded around settings.TwoDigitYearCentre
// (today when unset); `twoDigitYear`, when given, tells whether the text's year was such a year.
bool TryStrToDateTime(const QString& text, TDateTime& value);
bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings,
                      bool* twoDigitYear = nullptr);
