#include "platform/core/datetime.h"

#include <QDate>
#include <QLocale>
#include <QLoggingCategory>

#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcLocale, "rostiva.locale")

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

// Direction marks that right-to-left locales put around numbers; they do not show and are not read.
bool isBidiMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// One piece of a short date format: a day, month or year field with its letter count, or text shown
// as it stands.
struct DatePiece {
    char field = 0; // 'd', 'm', 'y'; 0 for text
    int width = 0;
    QString text;
};
using DatePieces = std::vector<DatePiece>;

void addText(DatePieces& pieces, const QString& text)
{
    if (!pieces.empty() && pieces.back().field == 0)
        pieces.back().text += text;
    else
        pieces.push_back({0, 0, text});
}

void addField(DatePieces& pieces, char field, int width) { pieces.push_back({field, width, {}}); }

// A date that can be written and read back needs each of day, month and year exactly once.
bool isNumericDate(const DatePieces& pieces)
{
    int d = 0, m = 0, y = 0;
    for (const DatePiece& p : pieces) {
        d += p.field == 'd';
        m += p.field == 'm';
        y += p.field == 'y';
    }
    return d == 1 && m == 1 && y == 1;
}

// The C library's date format ("%d.%m.%Y", "%Y年%m月%d日") as pieces; nothing when it shows names,
// an era year or a century, which have no place in a numeric short date. Alternative digits (%O)
// stand for the same numbers.
std::optional<DatePieces> piecesFromStrftime(const QString& format)
{
    DatePieces pieces;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            addText(pieces, QString(c));
            continue;
        }
        ++i;
        bool unpadded = false;
        for (; i < format.size(); ++i) {
            const QChar flag = format.at(i);
            if (flag == QLatin1Char('-') || flag == QLatin1Char('_'))
                unpadded = true;
            else if (flag == QLatin1Char('0'))
                unpadded = false;
            else if (flag != QLatin1Char('^') && flag != QLatin1Char('#'))
                break;
        }
        while (i < format.size() && format.at(i).isDigit())
            ++i;
        bool era = false;
        if (i < format.size() && (format.at(i) == QLatin1Char('E') || format.at(i) == QLatin1Char('O'))) {
            era = format.at(i) == QLatin1Char('E');
            ++i;
        }
        if (i >= format.size())
            return std::nullopt;
        switch (format.at(i).unicode()) {
        case 'd': addField(pieces, 'd', unpadded ? 1 : 2); break;
        case 'e': addField(pieces, 'd', 1); break;
        case 'm': addField(pieces, 'm', unpadded ? 1 : 2); break;
        case 'y':
        case 'Y':
            if (era)
                return std::nullopt;
            addField(pieces, 'y', format.at(i) == QLatin1Char('y') ? 2 : 4);
            break;
        case 'D':
            addField(pieces, 'm', 2);
            addText(pieces, QStringLiteral("/"));
            addField(pieces, 'd', 2);
            addText(pieces, QStringLiteral("/"));
            addField(pieces, 'y', 2);
            break;
        case 'F':
            addField(pieces, 'y', 4);
            addText(pieces, QStringLiteral("-"));
            addField(pieces, 'm', 2);
            addText(pieces, QStringLiteral("-"));
            addField(pieces, 'd', 2);
            break;
        case '%': addText(pieces, QStringLiteral("%")); break;
        case 'n':
        case 't': addText(pieces, QStringLiteral(" ")); break;
        default: return std::nullopt;
        }
    }
    return pieces;
}

// A Qt date format ("dd.MM.yyyy", "d/M/yy") as pieces; nothing when it shows names or anything but
// numbers and text.
std::optional<DatePieces> piecesFromQtFormat(const QString& format)
{
    DatePieces pieces;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            QString quoted;
            ++i;
            while (i < format.size()) {
                if (format.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                        quoted += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                quoted += format.at(i++);
            }
            ++i;
            addText(pieces, quoted.isEmpty() ? QStringLiteral("'") : quoted);
            continue;
        }
        const bool letter = c.unicode() < 128 && c.isLetter();
        if (!letter) {
            addText(pieces, QString(c));
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        i += run;
        if (c == QLatin1Char('d') && run <= 2)
            addField(pieces, 'd', run);
        else if (c == QLatin1Char('M') && run <= 2)
            addField(pieces, 'm', run);
        else if (c == QLatin1Char('y') && run != 3)
            addField(pieces, 'y', run == 2 ? 2 : 4);
        else
            return std::nullopt;
    }
    return pieces;
}

// The numeric short date that the locale's conventions (CLDR, as Qt carries them) give for a C
// library locale name such as "nb_NO.UTF-8"; nothing for a language Qt does not know.
std::optional<DatePieces> cldrShortDate(const QString& localeName)
{
    const QString base = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QLocale locale(base);
    if (locale.language() == QLocale::C)
        return std::nullopt;
    return piecesFromQtFormat(locale.dateFormat(QLocale::ShortFormat));
}

// The separator is the first character that follows the first number.
QChar separatorOf(const DatePieces& pieces)
{
    bool afterField = false;
    for (const DatePiece& p : pieces) {
        if (p.field != 0) {
            afterField = true;
            continue;
        }
        if (afterField)
            for (QChar c : p.text)
                if (!isBidiMark(c))
                    return c;
    }
    return QLatin1Char('/');
}

// Writes pieces in FormatDateTime letters. Text that FormatDateTime would read as letters or
// separators goes in quotes; "/" stays bare where it is the date separator anyway.
QString joinDateFormat(const DatePieces& pieces, QChar separator)
{
    QString out;
    for (const DatePiece& p : pieces) {
        if (p.field != 0) {
            out += QString(p.width, QLatin1Char(p.field));
            continue;
        }
        bool quote = false;
        for (QChar c : p.text)
            if ((c.unicode() < 128 && c.isLetter()) || c == QLatin1Char('"') || c == QLatin1Char('\'')
                || c == QLatin1Char(':') || (c == QLatin1Char('/') && separator != QLatin1Char('/')))
                quote = true;
        if (!quote) {
            out += p.text;
            continue;
        }
        const QChar mark = p.text.contains(QLatin1Char('"')) ? QLatin1Char('\'') : QLatin1Char('"');
        QString text = p.text;
        text.remove(mark);
        out += mark + text + mark;
    }
    return out;
}

// Splits a short date format the way FormatDateTime reads it, with the texts it shows ("/" is the
// date separator).
DatePieces splitDateFormat(const QString& format, QChar separator)
{
    DatePieces pieces;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            addText(pieces, format.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        const QChar l = c.toLower();
        if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y')) {
            int run = 1;
            while (i + run < format.size() && format.at(i + run).toLower() == l)
                ++run;
            addField(pieces, static_cast<char>(l.unicode()), run);
            i += run;
            continue;
        }
        addText(pieces, c == QLatin1Char('/') ? QString(separator) : QString(c));
        ++i;
    }
    return pieces;
}

// The C library's view of the locale that LC_TIME names, with its texts decoded from the locale's
// own codeset (EUC-JP, TIS-620, ...), whatever LC_CTYPE says.
class TimeLocale {
public:
    TimeLocale()
    {
        const char* name = std::setlocale(LC_TIME, nullptr);
        m_name = name ? name : "C";
        m_locale = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, m_name.c_str(), static_cast<locale_t>(nullptr));
        if (!m_locale) {
            m_name = "C";
            m_locale = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        }
        const char* codeset = nl_langinfo_l(CODESET, m_locale);
        m_utf8 = std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
        if (!m_utf8) {
            m_iconv = iconv_open("UTF-8", codeset);
            if (m_iconv == reinterpret_cast<iconv_t>(-1))
                qCWarning(lcLocale, "cannot decode the codeset %s of locale %s", codeset, m_name.c_str());
        }
    }
    ~TimeLocale()
    {
        if (m_iconv != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_iconv);
        if (m_locale)
            freelocale(m_locale);
    }
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;

    QString name() const { return QString::fromLatin1(m_name.c_str()); }
    QString text(nl_item item) const { return m_locale ? decode(nl_langinfo_l(item, m_locale)) : QString(); }
    // A time written with one of the locale's formats (T_FMT, ...).
    QString format(nl_item format, const std::tm& tm) const
    {
        char buffer[256] = {};
        if (!m_locale || strftime_l(buffer, sizeof buffer, nl_langinfo_l(format, m_locale), &tm, m_locale) == 0)
            return {};
        return decode(buffer);
    }

private:
    QString decode(const char* bytes) const
    {
        if (m_utf8 || m_iconv == reinterpret_cast<iconv_t>(-1))
            return QString::fromUtf8(bytes);
        std::string in(bytes);
        std::string out(in.size() * 4 + 4, '\0');
        char* inPtr = in.data();
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        iconv(m_iconv, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_iconv, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            qCWarning(lcLocale, "text of locale %s is not valid in its codeset", m_name.c_str());
            return QString::fromUtf8(bytes);
        }
        return QString::fromUtf8(out.data(), static_cast<qsizetype>(outPtr - out.data()));
    }

    std::string m_name;
    locale_t m_locale = nullptr;
    bool m_utf8 = true;
    iconv_t m_iconv = reinterpret_cast<iconv_t>(-1);
};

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

namespace {

TFormatSettings ReadFormatSettings()
{
    const TimeLocale locale;
    TFormatSettings s;

    // The C library's format where it is numeric; where it shows names or an era, the locale's
    // numeric short form; ISO order for a language nothing more is known of.
    std::optional<DatePieces> pieces = piecesFromStrftime(locale.text(D_FMT));
    if (!pieces || !isNumericDate(*pieces))
        pieces = cldrShortDate(locale.name());
    if (!pieces || !isNumericDate(*pieces))
        pieces = piecesFromQtFormat(QStringLiteral("yyyy-MM-dd"));
    s.DateSeparator = separatorOf(*pieces);
    s.ShortDateFormat = joinDateFormat(*pieces, s.DateSeparator);

    // The time separator is the punctuation the locale's time format puts after the hour; a word
    // there ("時" of "23時59分") is not a separator.
    std::tm tm {};
    tm.tm_hour = 11;
    tm.tm_min = 22;
    tm.tm_sec = 33;
    s.TimeSeparator = QLatin1Char(':');
    const QString sample = locale.format(T_FMT, tm);
    const qsizetype at = sample.indexOf(QLatin1String("11"));
    if (at >= 0 && at + 2 < sample.size() && (sample.at(at + 2).isPunct() || sample.at(at + 2).isSymbol()))
        s.TimeSeparator = sample.at(at + 2);

    s.TimeAMString = locale.text(AM_STR);
    s.TimePMString = locale.text(PM_STR);
    return s;
}

} // namespace

TFormatSettings UserFormatSettings()
{
    // Every tile's time text asks for these; opening the locale each time costs more than the
    // formatting. What a locale name stands for does not change while we run, so the settings are
    // kept per name and read again when LC_TIME is set to another locale.
    struct Cached {
        std::string name;
        TFormatSettings settings;
        bool valid = false;
    };
    thread_local Cached cached;
    const char* current = std::setlocale(LC_TIME, nullptr);
    const char* name = current ? current : "C";
    if (!cached.valid || cached.name != name) {
        cached.settings = ReadFormatSettings();
        cached.name = name;
        cached.valid = true;
    }
    return cached.settings;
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

int ExpandTwoDigitYear(int twoDigitYear, TDateTime centre)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(centre, year, month, day);
    const int first = year - 50;
    const int offset = ((twoDigitYear - first) % 100 + 100) % 100;
    return first + offset;
}

bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings, bool* twoDigitYear)
{
    // The text is read by walking the same format that wrote it.
    DatePieces pieces = splitDateFormat(settings.ShortDateFormat, settings.DateSeparator);
    if (!isNumericDate(pieces))
        pieces = splitDateFormat(QStringLiteral("mm/dd/yy"), QLatin1Char('/'));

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
    auto skipMarks = [&] {
        while (i < s.size() && isBidiMark(s.at(i)))
            ++i;
    };
    auto skipSpaces = [&] {
        while (i < s.size() && (s.at(i).isSpace() || isBidiMark(s.at(i))))
            ++i;
    };
    auto isDateSep = [&](QChar c) {
        return c == settings.DateSeparator || c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-');
    };

    std::size_t lastField = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (pieces[k].field != 0)
            lastField = k;

    int year = 0, month = 0, day = 0, yearDigits = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const DatePiece& p = pieces[k];
        if (p.field != 0) {
            skipSpaces();
            // Numbers written side by side without a separator have their full width.
            const bool packed = k + 1 < pieces.size() && pieces[k + 1].field != 0;
            const int wide = p.field == 'y' ? 4 : 2;
            const int maxDigits = packed && p.field == 'y' && p.width <= 2 ? 2 : wide;
            int number = 0, digits = 0;
            if (!readNumber(maxDigits, number, digits))
                return false;
            if (p.field == 'd')
                day = number;
            else if (p.field == 'm')
                month = number;
            else {
                year = number;
                yearDigits = digits;
            }
            continue;
        }
        // Text after the last number ("日", a closing ".") may be left off.
        const bool trailing = k > lastField;
        for (QChar c : p.text) {
            if (isBidiMark(c))
                continue;
            if (c.isSpace()) {
                skipSpaces();
                continue;
            }
            skipMarks();
            if (i < s.size()
                && (s.at(i) == c || s.at(i).toCaseFolded() == c.toCaseFolded() || (isDateSep(c) && isDateSep(s.at(i))))) {
                ++i;
                continue;
            }
            if (trailing)
                break;
            return false;
        }
    }
    if (i < s.size() && s.at(i) == QLatin1Char('.'))
        ++i; // "14.12.2026." as some locales write it
    if (yearDigits <= 2)
        year = ExpandTwoDigitYear(year, settings.TwoDigitYearCentre.value_or(Date()));
    if (!QDate::isValid(year, month, day))
        return false;

    double time = 0;
    skipSpaces();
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
    if (twoDigitYear)
        *twoDigitYear = yearDigits <= 2;
    return true;
}
