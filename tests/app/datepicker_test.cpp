// The date picker shows the day as the user's short date, in every locale the stand-ins read it in.
#include "app/Main.h"

#include "platform/core/datetime.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QLocale>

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

} // namespace
