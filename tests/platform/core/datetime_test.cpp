#include "platform/core/datetime.h"

#include "test_support.h"

#include <gtest/gtest.h>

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
        if (c.ok)
            EXPECT_NEAR(value, c.expected, 1e-9) << c.text;
    }
}

} // namespace
