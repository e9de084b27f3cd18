// The date picker shows the day as the user's short date, in every locale the stand-ins read it in.
#include "app/Main.h"

#include "platform/core/datetime.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTest>

#include <clocale>

namespace {

// Qt shows a translated format exactly as FormatDateTime writes ours: no quote of the translation
// shows, adjacent texts included.
TEST(QtDateFormat, ShowsWhatFormatDateTimeWrites)
{
    struct Case { const char* format; char16_t separator; };
    const Case cases[] = {
        {"dd. mm. yyyy", u'.'},
        {"yyyy년 mm월 dd일", u'년'},
        {"d\u200F/m\u200F/yyyy", u'/'},
        {"dd/mm/yyyy \"r.\"", u'.'},
        {"\"It's\" d/m/yy", u'-'},
        {"yyyy-mm-dd", u'-'},
    };
    for (const QDate date : {QDate(2026, 12, 14), QDate(2027, 1, 3)}) {
        for (const Case& c : cases) {
            TFormatSettings s;
            s.ShortDateFormat = QString::fromUtf8(c.format);
            s.DateSeparator = QChar(c.separator);
            s.TimeSeparator = QLatin1Char(':');
            EXPECT_EQ(QLocale::c().toString(date, QtDateFormat(s.ShortDateFormat, s.DateSeparator)),
                      FormatDateTime(s.ShortDateFormat, DateFromQDate(date), s))
                << c.format;
        }
    }
}

// In each locale the picker shows the very text the stand-ins are given for its day.
TEST(DateTimePicker, ShowsTheShortDateOfEachLocale)
{
    const TDateTime day = EncodeDate(2026, 12, 14);
    for (const char* name : testsupport::worldLocales()) {
        ASSERT_TRUE(testsupport::setTimeLocale(name)) << name << " is not installed";
        TDateTimePicker picker;
        picker.setLocale(QLocale::c());
        picker.SetDateTime(day);
        EXPECT_EQ(picker.text(), DateToStr(day)) << name << ": " << picker.displayFormat().toStdString();
        EXPECT_EQ(picker.date(), QDate(2026, 12, 14)) << name;
    }
    std::setlocale(LC_TIME, "C");
}

// Every locale of this machine: the picker shows a date the stand-ins read back as its day.
TEST(DateTimePicker, EveryInstalledLocaleShowsItsDay)
{
    const QStringList locales = testsupport::installedLocales();
    ASSERT_FALSE(locales.isEmpty()) << "locale -a lists nothing";
    const TDateTime day = EncodeDate(2027, 1, 3);
    int checked = 0;
    for (const QString& name : locales) {
        const QByteArray locale = name.toLocal8Bit();
        if (!testsupport::setTimeLocale(locale.constData()))
            continue;
        ++checked;
        TDateTimePicker picker;
        picker.setLocale(QLocale::c());
        picker.SetDateTime(day);
        TDateTime shown = -1;
        EXPECT_EQ(picker.text(), DateToStr(day)) << locale.constData();
        EXPECT_TRUE(TryStrToDateTime(picker.text(), shown) && shown == day)
            << locale.constData() << " shows " << picker.text().toStdString();
    }
    std::setlocale(LC_TIME, "C");
    EXPECT_GT(checked, 0);
}

// A two-digit year typed into the picker lands in the 100 years around the day it shows, as the
// stand-ins read the day texts; typing the day or the month keeps the year shown.
TEST(DateTimePicker, TypedTwoDigitYearsLandAroundTheDayShown)
{
    ASSERT_TRUE(testsupport::setTimeLocale("C.UTF-8"));
    struct Case {
        QDate shown;
        QDateTimeEdit::Section section;
        const char* typed;
        QDate expected;
    };
    const Case cases[] = {
        {QDate(2026, 12, 18), QDateTimeEdit::YearSection, "80", QDate(1980, 12, 18)},
        {QDate(2026, 12, 18), QDateTimeEdit::YearSection, "75", QDate(2075, 12, 18)},
        {QDate(1975, 4, 23), QDateTimeEdit::YearSection, "24", QDate(2024, 4, 23)},
        {QDate(1975, 4, 23), QDateTimeEdit::YearSection, "26", QDate(1926, 4, 23)},
        {QDate(1901, 6, 1), QDateTimeEdit::YearSection, "60", QDate(1860, 6, 1)},
        {QDate(2150, 1, 5), QDateTimeEdit::YearSection, "99", QDate(2199, 1, 5)},
        // 2100 has no 29 February.
        {QDate(2060, 2, 29), QDateTimeEdit::YearSection, "00", QDate(2100, 2, 28)},
        {QDate(1975, 4, 23), QDateTimeEdit::DaySection, "24", QDate(1975, 4, 24)},
        {QDate(2150, 1, 5), QDateTimeEdit::MonthSection, "02", QDate(2150, 2, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toString(Qt::ISODate).toStdString() + ": " + c.typed + " typed into the "
                     + (c.section == QDateTimeEdit::YearSection ? "year" : c.section == QDateTimeEdit::DaySection ? "day" : "month"));
        TDateTimePicker picker;
        picker.setLocale(QLocale::c());
        picker.SetDateTime(DateFromQDate(c.shown));
        ASSERT_EQ(picker.text(), c.shown.toString(QStringLiteral("MM/dd/yy")));
        picker.show();
        QApplication::setActiveWindow(&picker);
        picker.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
        picker.setSelectedSection(c.section);
        QTest::keyClicks(&picker, QString::fromLatin1(c.typed));
        EXPECT_EQ(picker.date(), c.expected);
        QTest::keyClick(&picker, Qt::Key_Return);
        EXPECT_EQ(picker.date(), c.expected);
    }
    std::setlocale(LC_TIME, "C");
}

} // namespace
