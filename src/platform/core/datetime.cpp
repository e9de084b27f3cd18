#include "platform/core/datetime.h"

#include <QDate>

#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <langinfo.h>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// Julian day of 30 December 1899, day 0 of TDateTime.
constexpr qint64 EpochJulianDay = 2415019;

// Milliseconds into the day, rounded to the nearest millisecond; a value that rounds up to the next
// midnight belongs to the next day.
void splitValue(TDateTime value, qint64& days, qint64& msecs)
{
    days = static_cast<qint64>(std::trunc(value));
    msecs = std::llround(std::fabs(value - static_cast<double>(days)) * MSecsPerDay);
    if (msecs >= MSecsPerDay) {
        msecs -= MSecsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

// Turns the C library's date format ("%d.%m.%Y") into the format letters used here ("dd.mm.yyyy").
QString convertStrftimeDate(const char* format)
{
    QString out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += QChar::fromLatin1(*p);
            continue;
        }
        ++p;
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#')
            ++p;
        switch (*p) {
        case 'd': out += QLatin1String("dd"); break;
        case 'e': out += QLatin1String("d"); break;
        case 'm': out += QLatin1String("mm"); break;
        case 'y': out += QLatin1String("yy"); break;
        case 'Y': out += QLatin1String("yyyy"); break;
        case 'D': out += QLatin1String("mm/dd/yy"); break;
        case 'F': out += QLatin1String("yyyy-mm-dd"); break;
        case '\0': return out;
        default: break; // names of days and months are not part of a short date here
        }
    }
    return out;
}

bool isDateLetter(QChar c)
{
    const QChar l = c.toLower();
    return l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y');
}

} // namespace

TDateTime DateOf(TDateTime value)
{
    qint64 days = 0;
    qint64 msecs = 0;
    splitValue(value, days, msecs);
    return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value)
{
    qint64 days = 0;
    qint64 msecs = 0;
    splitValue(value, days, msecs);
    return static_cast<double>(msecs) / MSecsPerDay;
}

TDateTime EncodeDate(int year, int month, int day)
{
    return static_cast<double>(QDate(year, month, day).toJulianDay() - EpochJulianDay);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    qint64 days = 0;
    qint64 msecs = 0;
    splitValue(value, days, msecs);
    QDate::fromJulianDay(EpochJulianDay + days).getDate(&year, &month, &day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    qint64 days = 0;
    qint64 msecs = 0;
    splitValue(value, days, msecs);
    hour = static_cast<int>(msecs / 3600000);
    minute = static_cast<int>(msecs / 60000 % 60);
    second = static_cast<int>(msecs / 1000 % 60);
    msec = static_cast<int>(msecs % 1000);
}

TDateTime Now() { return DateTimeFromQDateTime(QDateTime::currentDateTime()); }

TDateTime Date() { return DateOf(Now()); }

TDateTime DateTimeFromQDateTime(const QDateTime& value)
{
    return static_cast<double>(value.date().toJulianDay() - EpochJulianDay)
        + static_cast<double>(value.time().msecsSinceStartOfDay()) / MSecsPerDay;
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    qint64 days = 0;
    qint64 msecs = 0;
    splitValue(value, days, msecs);
    return QDateTime(QDate::fromJulianDay(EpochJulianDay + days),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

TDateTime DateFromQDate(const QDate& value) { return static_cast<double>(value.toJulianDay() - EpochJulianDay); }

QDate QDateFromDateTime(TDateTime value) { return QDateTimeFromDateTime(value).date(); }

TFormatSettings UserFormatSettings()
{
    TFormatSettings s;
    s.ShortDateFormat = convertStrftimeDate(nl_langinfo(D_FMT));
    if (s.ShortDateFormat.isEmpty())
        s.ShortDateFormat = QStringLiteral("mm/dd/yy");
    s.DateSeparator = QLatin1Char('/');
    for (QChar c : s.ShortDateFormat)
        if (!isDateLetter(c)) {
            s.DateSeparator = c;
            break;
        }

    // The time separator is whatever the locale's time format puts after the hour.
    std::tm tm {};
    tm.tm_hour = 11;
    tm.tm_min = 22;
    tm.tm_sec = 33;
    char buffer[64] = {};
    std::strftime(buffer, sizeof buffer, nl_langinfo(T_FMT), &tm);
    s.TimeSeparator = QLatin1Char(':');
    const QString sample = QString::fromLocal8Bit(buffer);
    const qsizetype at = sample.indexOf(QLatin1String("11"));
    if (at >= 0 && at + 2 < sample.size() && !sample.at(at + 2).isDigit())
        s.TimeSeparator = sample.at(at + 2);

    s.TimeAMString = QString::fromLocal8Bit(nl_langinfo(AM_STR));
    s.TimePMString = QString::fromLocal8Bit(nl_langinfo(PM_STR));
    return s;
}

namespace {

bool startsWithCI(const QString& text, qsizetype at, const char* token)
{
    const auto len = static_cast<qsizetype>(std::strlen(token));
    return text.size() - at >= len
        && QStringView(text).mid(at, len).compare(QLatin1String(token), Qt::CaseInsensitive) == 0;
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// True when the format shows the hours on the 12-hour clock.
bool uses12Hour(const QString& format)
{
    return format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive)
        || format.contains(QLatin1String("a/p"), Qt::CaseInsensitive)
        || format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
}

} // namespace

QString FormatDateTime(const QString& format, TDateTime value) { return FormatDateTime(format, value, UserFormatSettings()); }

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& settings)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    const bool twelve = uses12Hour(format);
    const int clockHour = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;

    QString out;
    bool afterHour = false; // "m" right after an hour means minutes
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        const QChar l = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (startsWithCI(format, i, "am/pm")) {
            out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        if (startsWithCI(format, i, "a/p")) {
            out += hour < 12 ? QStringLiteral("A") : QStringLiteral("P");
            i += 3;
            continue;
        }
        if (startsWithCI(format, i, "ampm")) {
            out += hour < 12 ? settings.TimeAMString : settings.TimePMString;
            i += 4;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == l)
            ++run;
        if (l == QLatin1Char('y')) {
            out += run >= 3 ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')) : twoDigits(year % 100);
            afterHour = false;
        } else if (l == QLatin1Char('d')) {
            if (run >= 5) {
                out += FormatDateTime(settings.ShortDateFormat, value, settings);
                run = 5;
            } else {
                run = std::min<qsizetype>(run, 2);
                out += run == 2 ? twoDigits(day) : QString::number(day);
            }
            afterHour = false;
        } else if (l == QLatin1Char('m')) {
            run = std::min<qsizetype>(run, 2);
            const int shown = afterHour ? minute : month;
            out += run == 2 ? twoDigits(shown) : QString::number(shown);
            afterHour = false;
        } else if (l == QLatin1Char('h')) {
            run = std::min<qsizetype>(run, 2);
            out += run == 2 ? twoDigits(clockHour) : QString::number(clockHour);
            afterHour = true;
        } else if (l == QLatin1Char('n')) {
            run = std::min<qsizetype>(run, 2);
            out += run == 2 ? twoDigits(minute) : QString::number(minute);
            afterHour = false;
        } else if (l == QLatin1Char('s')) {
            run = std::min<qsizetype>(run, 2);
            out += run == 2 ? twoDigits(second) : QString::number(second);
            afterHour = false;
        } else if (l == QLatin1Char('z')) {
            run = std::min<qsizetype>(run, 3);
            out += run == 3 ? QStringLiteral("%1").arg(msec, 3, 10, QLatin1Char('0')) : QString::number(msec);
        } else if (c == QLatin1Char(':')) {
            out += settings.TimeSeparator;
            run = 1;
        } else if (c == QLatin1Char('/')) {
            out += settings.DateSeparator;
            run = 1;
        } else {
            out += c;
            run = 1;
        }
        i += run;
    }
    return out;
}

QString DateToStr(TDateTime value)
{
    const TFormatSettings settings = UserFormatSettings();
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

bool TryStrToDateTime(const QString& text, TDateTime& value) { return TryStrToDateTime(text, value, UserFormatSettings()); }

bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings)
{
    // Order of day, month and year as the short date format gives them.
    QString order;
    for (QChar c : settings.ShortDateFormat) {
        const QChar l = c.toLower();
        if (isDateLetter(l) && !order.contains(l))
            order += l;
    }
    if (order.size() != 3)
        order = QStringLiteral("mdy");

    const QString s = text.trimmed();
    qsizetype i = 0;
    auto readNumber = [&](int maxDigits, int& number, int& digits) {
        number = 0;
        digits = 0;
        while (i < s.size() && s.at(i).isDigit() && digits < maxDigits) {
            number = number * 10 + s.at(i).digitValue();
            ++i;
            ++digits;
        }
        return digits > 0;
    };
    auto isDateSep = [&](QChar c) {
        return c == settings.DateSeparator || c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-');
    };

    int parts[3] = {0, 0, 0};
    int yearDigits = 0;
    for (int k = 0; k < 3; ++k) {
        int digits = 0;
        if (!readNumber(order.at(k) == QLatin1Char('y') ? 4 : 2, parts[k], digits))
            return false;
        if (order.at(k) == QLatin1Char('y'))
            yearDigits = digits;
        if (k < 2) {
            if (i >= s.size() || !isDateSep(s.at(i)))
                return false;
            ++i;
        }
    }
    if (i < s.size() && s.at(i) == QLatin1Char('.'))
        ++i; // "14.12.2026." as some locales write it
    int year = parts[order.indexOf(QLatin1Char('y'))];
    const int month = parts[order.indexOf(QLatin1Char('m'))];
    const int day = parts[order.indexOf(QLatin1Char('d'))];
    if (yearDigits <= 2) {
        // Two-digit years land within 50 years of the current one.
        const int current = QDate::currentDate().year();
        year += current / 100 * 100;
        if (year > current + 50) year -= 100;
        else if (year <= current - 50) year += 100;
    }
    if (!QDate::isValid(year, month, day))
        return false;

    double time = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    if (i < s.size()) {
        int hour = 0, minute = 0, second = 0, digits = 0;
        if (!readNumber(2, hour, digits))
            return false;
        auto isTimeSep = [&](QChar c) { return c == settings.TimeSeparator || c == QLatin1Char(':'); };
        if (i >= s.size() || !isTimeSep(s.at(i)))
            return false;
        ++i;
        if (!readNumber(2, minute, digits) || digits != 2)
            return false;
        if (i < s.size() && isTimeSep(s.at(i))) {
            ++i;
            if (!readNumber(2, second, digits) || digits != 2)
                return false;
        }
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        const QString rest = s.mid(i);
        if (!rest.isEmpty()) {
            const bool am = rest.compare(QLatin1String("AM"), Qt::CaseInsensitive) == 0
                || (!settings.TimeAMString.isEmpty() && rest.compare(settings.TimeAMString, Qt::CaseInsensitive) == 0);
            const bool pm = rest.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0
                || (!settings.TimePMString.isEmpty() && rest.compare(settings.TimePMString, Qt::CaseInsensitive) == 0);
            if ((!am && !pm) || hour < 1 || hour > 12)
                return false;
            hour = hour % 12 + (pm ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59)
            return false;
        time = EncodeTime(hour, minute, second, 0);
    }
    value = EncodeDate(year, month, day) + time;
    return true;
}
