#include "platform/core/datetime.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(DateTime, EpochAndDatePart)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2026, 12, 14), 46370.0);
    const TDateTime noonish = EncodeDate(2026, 12, 14) + EncodeTime(13, 30, 0, 0);
    EXPECT_DOUBLE_EQ(DateOf(noonish), 46370.0);
    int y = 0, m = 0, d = 0;
    DecodeDate(noonish, y, m, d);
    EXPECT_EQ(QDate(y, m, d), QDate(2026, 12, 14));
}

TEST(DateTime, DecodeTimeRoundsToTheMillisecondFirst)
{
    struct Case { TDateTime value; int h, n, s, ms; };
    const TDateTime day = EncodeDate(2026, 12, 14);
    const Case cases[] = {
        {day + EncodeTime(10, 10, 0, 0), 10, 10, 0, 0},
        // A hair short of 10:30 (as a difference of two date-times can be) is 10:30.
        {day + 10.5 / 24 - 1e-10, 10, 30, 0, 0},
        {day + EncodeTime(23, 59, 59, 999), 23, 59, 59, 999},
        // A hair short of midnight rounds to midnight of the next day.
        {day + 1 - 1e-10, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int h = -1, n = -1, s = -1, ms = -1;
        DecodeTime(c.value, h, n, s, ms);
        EXPECT_EQ(h, c.h) << c.value;
        EXPECT_EQ(n, c.n) << c.value;
        EXPECT_EQ(s, c.s) << c.value;
        EXPECT_EQ(ms, c.ms) << c.value;
    }
    EXPECT_DOUBLE_EQ(DateOf(day + 1 - 1e-10), day + 1);
}

TEST(DateTime, QtConversionsRoundTrip)
{
    const QDateTime qt(QDate(2026, 3, 29), QTime(2, 30, 15, 250));
    const TDateTime value = DateTimeFromQDateTime(qt);
    EXPECT_EQ(QDateTimeFromDateTime(value), qt);
    EXPECT_EQ(QDateFromDateTime(value), QDate(2026, 3, 29));
    EXPECT_DOUBLE_EQ(DateFromQDate(QDate(2026, 3, 29)), DateOf(value));
}

TFormatSettings fixedSettings()
{
    TFormatSettings s;
    s.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    s.DateSeparator = QLatin1Char('.');
    s.TimeSeparator = QLatin1Char(':');
    s.TimeAMString = QStringLiteral("vorm.");
    s.TimePMString = QString();
    return s;
}

TEST(DateTime, FormatLetters)
{
    struct Case { const char* format; TDateTime value; const char* expected; };
    const TDateTime day = EncodeDate(2026, 12, 14);
    const Case cases[] = {
        {"hh:nn", day + EncodeTime(9, 5, 0, 0), "09:05"},
        {"hh:nn AM/PM", day + EncodeTime(13, 30, 0, 0), "01:30 PM"},
        {"hh:nn AM/PM", day, "12:00 AM"},
        {"hh:nn AM/PM", day + EncodeTime(12, 0, 0, 0), "12:00 PM"},
        {"dd.mm.yy hh:nn", day + EncodeTime(22, 0, 0, 0), "14.12.26 22:00"},
        {"dd.mm.yy hh:nn AM/PM", day, "14.12.26 12:00 AM"},
        {"yyyy-mm-dd", EncodeDate(2027, 1, 3), "2027-01-03"},
        {"d/m/yy", EncodeDate(2027, 1, 3), "3.1.27"},
        {"hh:mm", day + EncodeTime(7, 45, 0, 0), "07:45"}, // minutes right after the hour
        {"ddddd", day, "14.12.2026"},
        {"'at' hh", day + EncodeTime(8, 0, 0, 0), "at 08"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.format), c.value, fixedSettings()), QString::fromUtf8(c.expected))
            << c.format;
}

TEST(DateTime, UserSettingsFollowLcTime)
{
    struct Case { const char* locale; const char* shortDate; const char* pm; const char* dateText; };
    const Case cases[] = {
        {"en_US.UTF-8", "mm/dd/yyyy", "PM", "12/14/2026"},
        {"de_DE.UTF-8", "dd.mm.yyyy", "", "14.12.2026"},
        // Back to a locale read before: its own settings again, not those of the one just left.
        {"en_US.UTF-8", "mm/dd/yyyy", "PM", "12/14/2026"},
        {"C", "mm/dd/yy", "PM", "12/14/26"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::setTimeLocale(c.locale)) << c.locale << " is not generated";
        const TFormatSettings s = UserFormatSettings();
        EXPECT_EQ(s.ShortDateFormat, QString::fromLatin1(c.shortDate)) << c.locale;
        EXPECT_EQ(s.TimePMString, QString::fromLatin1(c.pm)) << c.locale;
        EXPECT_EQ(s.TimeSeparator, QLatin1Char(':')) << c.locale;
        EXPECT_EQ(DateToStr(EncodeDate(2026, 12, 14) + 0.75), QString::fromLatin1(c.dateText)) << c.locale;
    }
    testsupport::setTimeLocale("C");
}

TEST(DateTime, ParsesShortDatesWithOptionalTime)
{
    struct Case { const char* text; bool ok; TDateTime expected; };
    const TDateTime day = EncodeDate(2026, 12, 14);
    const Case cases[] = {
        {"14.12.2026", true, day},
        {"14.12.2026 00:01", true, day + EncodeTime(0, 1, 0, 0)},
        {"14.12.2026 23:59", true, day + EncodeTime(23, 59, 0, 0)},
        {"14.12.2026 11:59 PM", true, day + EncodeTime(23, 59, 0, 0)},
        {"14.12.2026 12:01 am", true, day + EncodeTime(0, 1, 0, 0)},
        {"14.12.26 08:30:15", true, day + EncodeTime(8, 30, 15, 0)},
        {"31.02.2026", false, 0},
        {"14.12.2026 24:00", false, 0},
        {"14.12.2026 13:00 PM", false, 0},
        {"14.12.2026 10:5", false, 0},
        {"tomorrow", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime value = -1;
        EXPECT_EQ(TryStrToDateTime(QString::fromLatin1(c.text), value, fixedSettings()), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(value, c.expected, 1e-9) << c.text;
        }
    }
}

// 14 December 2026 as each locale writes its short date, whatever its codeset, and read back as the
// stand-ins read it.
TEST(DateTime, ShortDateOfManyLocalesIsWrittenAndReadBack)
{
    struct Case { const char* locale; const char* format; const char* text; char16_t timeSeparator; };
    const Case cases[] = {
        {"en_US.UTF-8", "mm/dd/yyyy", "12/14/2026", u':'},
        {"en_GB.UTF-8", "dd/mm/yy", "14/12/26", u':'},
        {"de_DE.UTF-8", "dd.mm.yyyy", "14.12.2026", u':'},
        {"fr_CH.UTF-8", "dd. mm. yy", "14. 12. 26", u':'},
        {"sl_SI.UTF-8", "dd. mm. yyyy", "14. 12. 2026", u':'},
        {"hu_HU.UTF-8", "yyyy-mm-dd", "2026-12-14", u':'},
        {"lt_LT.UTF-8", "yyyy-mm-dd", "2026-12-14", u':'},
        {"bg_BG.UTF-8", "d.mm.yyyy", "14.12.2026", u':'},
        {"he_IL.UTF-8", "dd/mm/yy", "14/12/26", u':'},
        {"ru_RU.KOI8-R", "dd.mm.yyyy", "14.12.2026", u':'},
        {"sr_RS@latin", "dd.mm.yyyy.", "14.12.2026.", u':'},
        {"C", "mm/dd/yy", "12/14/26", u':'},
        // Multibyte formats, decoded from the locale's own codeset; the hour's "時" is no separator.
        {"ja_JP.UTF-8", "yyyy年mm月dd日", "2026年12月14日", u':'},
        {"ja_JP.eucJP", "yyyy年mm月dd日", "2026年12月14日", u':'},
        {"zh_CN.UTF-8", "yyyy年mm月dd日", "2026年12月14日", u':'},
        {"zh_CN.GB18030", "yyyy年mm月dd日", "2026年12月14日", u':'},
        {"zh_TW.Big5", "yyyy年mm月dd日", "2026年12月14日", u':'},
        {"ko_KR.UTF-8", "yyyy년 mm월 dd일", "2026년 12월 14일", u':'},
        {"ko_KR.eucKR", "yyyy년 mm월 dd일", "2026년 12월 14일", u':'},
        {"bo_CN", "པསྱི་ལོyyཟལmmཚེསdd", "པསྱི་ལོ26ཟལ12ཚེས14", u':'},
        // Alternative digits stand for the same numbers.
        {"fa_IR.UTF-8", "yy/mm/dd", "26/12/14", u':'},
        {"or_IN", "dd-mm-yy", "14-12-26", u':'},
        // Month names or an era year in the C library's format: the locale's numeric short form.
        {"nb_NO.UTF-8", "dd.mm.yyyy", "14.12.2026", u'.'},
        {"ar_EG.UTF-8", "d\u200F/m\u200F/yyyy", "14\u200F/12\u200F/2026", u':'},
        {"th_TH.UTF-8", "d/m/yy", "14/12/26", u':'},
        {"th_TH", "d/m/yy", "14/12/26", u':'}, // TIS-620
        {"eu_ES.UTF-8", "yy/m/d", "26/12/14", u':'},
        // Names, and a language without numeric conventions of its own: year, month, day.
        {"lzh_TW", "yyyy-mm-dd", "2026-12-14", u':'},
    };
    const TDateTime day = EncodeDate(2026, 12, 14);
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::setTimeLocale(c.locale)) << c.locale << " is not installed";
        const TFormatSettings s = UserFormatSettings();
        EXPECT_EQ(s.ShortDateFormat, QString::fromUtf8(c.format)) << c.locale;
        EXPECT_EQ(s.TimeSeparator, QChar(c.timeSeparator)) << c.locale;
        const QString text = DateToStr(day);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.locale;
        struct Back { QString text; TDateTime value; };
        const Back backs[] = {
            {text, day},
            {text + QStringLiteral(" 00:01"), day + EncodeTime(0, 1, 0, 0)},
            {text + QStringLiteral(" 23:59"), day + EncodeTime(23, 59, 0, 0)},
            {DateToStr(EncodeDate(2027, 1, 3)), EncodeDate(2027, 1, 3)},
            {DateToStr(EncodeDate(2000, 2, 29)), EncodeDate(2000, 2, 29)},
        };
        for (const Back& b : backs) {
            TDateTime value = -1;
            EXPECT_TRUE(TryStrToDateTime(b.text, value)) << c.locale << ": " << b.text.toStdString();
            EXPECT_NEAR(value, b.value, 1e-9) << c.locale << ": " << b.text.toStdString();
        }
    }
    testsupport::setTimeLocale("C");
}

// The reader walks the format: texts between the numbers as the format has them, spaces optional,
// the text after the last number optional, direction marks ignored.
TEST(DateTime, ReaderWalksTheShortDateFormat)
{
    struct Case { const char* format; char16_t separator; const char* text; bool ok; TDateTime expected; };
    const TDateTime day = EncodeDate(2026, 12, 14);
    const TDateTime evening = day + EncodeTime(18, 30, 0, 0);
    const Case cases[] = {
        {"dd. mm. yyyy", u'.', "14. 12. 2026", true, day},
        {"dd. mm. yyyy", u'.', "14.12.2026 18:30", true, evening},
        {"dd.mm.yyyy", u'.', "14. 12. 2026", true, day},
        {"yyyy年mm月dd日", u'年', "2026年12月14日 18:30", true, evening},
        {"yyyy年mm月dd日", u'年', "2026年12月14 18:30", true, evening},
        {"yyyy年mm月dd日", u'年', "2026月12年14日", false, 0},
        {"yyyy년 mm월 dd일", u'년', "2026년 12월 14일 18:30", true, evening},
        {"yyyy년 mm월 dd일", u'년', "2026년12월14일", true, day},
        {"d\u200F/m\u200F/yyyy", u'/', "14/12/2026", true, day},
        {"d/m/yyyy", u'/', "\u200F14\u200F/12/2026", true, day},
        {"d/m/yyyy", u'/', "١٤/١٢/٢٠٢٦", true, day},
        {"yyyymmdd", u'/', "20261214", true, day},
        {"yymmdd", u'/', "261214", true, day},
        {"mm/dd/yyyy", u'-', "12-14-2026", true, day},
        {"mm/dd/yyyy", u'-', "14-12-2026", false, 0},
        {"\"Day\" dd \"of\" mm yyyy", u' ', "day 14 of 12 2026", true, day},
        {"\"Day\" dd \"of\" mm yyyy", u' ', "14 of 12 2026", false, 0},
        {"dd.mm.yyyy", u'.', "14.12.", false, 0},
    };
    for (const Case& c : cases) {
        TFormatSettings s = fixedSettings();
        s.ShortDateFormat = QString::fromUtf8(c.format);
        s.DateSeparator = QChar(c.separator);
        TDateTime value = -1;
        EXPECT_EQ(TryStrToDateTime(QString::fromUtf8(c.text), value, s), c.ok) << c.format << " reading " << c.text;
        if (c.ok) {
            EXPECT_NEAR(value, c.expected, 1e-9) << c.format << " reading " << c.text;
        }
    }
}

// A two-digit year is the one year with those digits among the 100 from 50 before the centre's year to
// 49 after it, whichever century the centre lies in.
TEST(DateTime, TwoDigitYearsLandInTheHundredYearsAroundTheCentre)
{
    struct Case { int centre; int twoDigits; int year; };
    const Case cases[] = {
        {2026, 76, 1976}, {2026, 75, 2075}, {2026, 26, 2026}, {2026, 0, 2000}, {2026, 99, 1999},
        {1975, 75, 1975}, {1975, 25, 1925}, {1975, 24, 2024},
        {1901, 51, 1851}, {1901, 50, 1950}, {1901, 1, 1901},
        {2000, 50, 1950}, {2000, 49, 2049}, {2000, 0, 2000},
        {2150, 0, 2100},  {2150, 99, 2199}, {2150, 50, 2150},
        {2199, 49, 2149}, {2199, 48, 2248},
    };
    for (const Case& c : cases)
        for (const TDateTime centre : {EncodeDate(c.centre, 1, 1), EncodeDate(c.centre, 12, 31) + 0.99})
            EXPECT_EQ(ExpandTwoDigitYear(c.twoDigits, centre), c.year) << c.twoDigits << " around " << c.centre;
}

// Told the day a text is about, the reader takes a two-digit year in that day's window; a year written
// in full is read as written; without a day, the window is today's.
TEST(DateTime, ReaderTakesTwoDigitYearsAroundTheDayItIsTold)
{
    struct Case {
        TDateTime centre;
        const char* text;
        bool ok;
        TDateTime expected;
        bool twoDigitYear;
    };
    const Case cases[] = {
        {EncodeDate(1975, 4, 23), "04/23/75 00:01", true, EncodeDate(1975, 4, 23) + EncodeTime(0, 1, 0, 0), true},
        {EncodeDate(1975, 4, 23), "04/23/2075", true, EncodeDate(2075, 4, 23), false},
        {EncodeDate(1927, 4, 3), "04/03/27 23:59", true, EncodeDate(1927, 4, 3) + EncodeTime(23, 59, 0, 0), true},
        {EncodeDate(2150, 1, 5), "12/31/99", true, EncodeDate(2199, 12, 31), true},
        {EncodeDate(1999, 12, 31), "01/01/00", true, EncodeDate(2000, 1, 1), true},
        {EncodeDate(2000, 2, 29), "02/29/00", true, EncodeDate(2000, 2, 29), true},
        // The same text around 2060 is 2100, which has no 29 February.
        {EncodeDate(2060, 1, 1), "02/29/00", false, 0, false},
    };
    TFormatSettings s = fixedSettings();
    s.ShortDateFormat = QStringLiteral("mm/dd/yy");
    s.DateSeparator = QLatin1Char('/');
    for (const Case& c : cases) {
        s.TwoDigitYearCentre = c.centre;
        TDateTime value = -1;
        bool twoDigitYear = !c.twoDigitYear;
        ASSERT_EQ(TryStrToDateTime(QString::fromLatin1(c.text), value, s, &twoDigitYear), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(value, c.expected, 1e-9) << c.text;
            EXPECT_EQ(twoDigitYear, c.twoDigitYear) << c.text;
        }
    }

    s.TwoDigitYearCentre.reset();
    const int today = QDate::currentDate().year();
    for (const char* text : {"04/23/75", "04/23/00", "04/23/49", "04/23/50", "04/23/99"}) {
        TDateTime value = -1;
        ASSERT_TRUE(TryStrToDateTime(QString::fromLatin1(text), value, s)) << text;
        const int year = QDateFromDateTime(value).year();
        EXPECT_EQ(year % 100, QString::fromLatin1(text).right(2).toInt()) << text;
        EXPECT_TRUE(year >= today - 50 && year <= today + 49) << text << " read as " << year;
    }
}

// Told the day, the reader gets back every day the date picker offers (Qt's date edit: 14 September 1752
// to 31 December 9999) from what the program writes for it, in locales with two-digit years and four.
TEST(DateTime, EveryDayOfThePickerReadsBackAroundItself)
{
    const QDate last(9999, 12, 31);
    std::vector<QDate> days;
    for (QDate d(1752, 9, 14); d < last; d = d.addDays(97))
        days.push_back(d);
    days.push_back(last);
    for (const char* locale : {"C.UTF-8", "en_GB.UTF-8", "fa_IR.UTF-8", "de_DE.UTF-8"}) {
        ASSERT_TRUE(testsupport::setTimeLocale(locale)) << locale << " is not installed";
        TFormatSettings s = UserFormatSettings();
        int wrong = 0;
        for (const QDate& d : days) {
            const TDateTime day = DateFromQDate(d);
            const QString written = DateToStr(day) + QStringLiteral(" 23:59");
            s.TwoDigitYearCentre = day;
            TDateTime value = -1;
            if (!TryStrToDateTime(written, value, s) || std::abs(value - (day + EncodeTime(23, 59, 0, 0))) > 1e-9) {
                ADD_FAILURE() << locale << ": " << written.toStdString() << " of " << d.toString(Qt::ISODate).toStdString()
                              << " reads back as " << QDateTimeFromDateTime(value).toString(Qt::ISODate).toStdString();
                if (++wrong == 5)
                    break;
            }
        }
    }
    testsupport::setTimeLocale("C");
}

// Every locale of this machine writes a numeric date that it reads back, with the program's times.
TEST(DateTime, EveryInstalledLocaleReadsBackWhatItWrites)
{
    const QStringList locales = testsupport::installedLocales();
    ASSERT_FALSE(locales.isEmpty()) << "locale -a lists nothing";
    const TDateTime days[] = {EncodeDate(2026, 12, 14), EncodeDate(2027, 1, 3), EncodeDate(2000, 2, 29)};
    int checked = 0;
    for (const QString& name : locales) {
        const QByteArray locale = name.toLocal8Bit();
        if (!testsupport::setTimeLocale(locale.constData()))
            continue;
        ++checked;
        const QString format = UserFormatSettings().ShortDateFormat;
        const QString text = DateToStr(days[0]);
        EXPECT_TRUE(text.contains(QLatin1String("14")) && text.contains(QLatin1String("12"))
                    && text.contains(QLatin1String("26")) && !text.contains(QChar::ReplacementCharacter))
            << locale.constData() << " writes " << text.toStdString() << " with " << format.toStdString();
        for (TDateTime day : days)
            for (const char* time : {"", " 00:01", " 23:59"}) {
                const QString written = DateToStr(day) + QLatin1String(time);
                TDateTime value = -1;
                TDateTime expected = day;
                if (*time)
                    expected += time[1] == '0' ? EncodeTime(0, 1, 0, 0) : EncodeTime(23, 59, 0, 0);
                EXPECT_TRUE(TryStrToDateTime(written, value) && std::abs(value - expected) < 1e-9)
                    << locale.constData() << " does not read back " << written.toStdString() << " of "
                    << format.toStdString();
            }
    }
    testsupport::setTimeLocale("C");
    EXPECT_GT(checked, 0);
}

} // namespace
