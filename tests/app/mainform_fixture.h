#pragma once
// The main window over the fake Outlook and CDO servers of the groupware tests: a private user hive,
// a machine hive that registers the fakes, one logged-on profile, persons with free/busy answers, and
// the error boxes recorded instead of shown.
#include "../groupware/fake_groupware.h"

#include "app/Main.h"
#include "dayview/RVCalendar.h"
#include "platform/vcl/appcursor.h"
#include "platform/vcl/messagebox.h"

#include <QTest>

#include <memory>

namespace apptest {

struct Box {
    QString title;
    QString text;
};

// Free/busy answers of 48 half hours: busy 09:00-10:00, tentative 14:00-15:30.
inline QString DayWithTwoBlocks()
{
    QString s(48, QLatin1Char('0'));
    s.replace(18, 2, QStringLiteral("22"));
    s.replace(28, 3, QStringLiteral("111"));
    return s;
}

class MainFormTest : public gwtest::GroupwareTest {
protected:
    void SetUp() override
    {
        GroupwareTest::SetUp();
        SetProfiles({QStringLiteral("Work")}, QStringLiteral("Work"));
        for (const char* name : {"Anna Berg", "Ben Cole", "Cleo Dahl", "Dirk Eck"})
            world.freeBusy.insert(QString::fromUtf8(name), DayWithTwoBlocks());
        AppRegistry->SetRecipientList({});
        AppRegistry->SetLoadLastCalendars(false);
        AppRegistry->SetCalendarDefaultWidth(150);
        AppRegistry->SetLanguage(QStringLiteral("English"));
        ForgetPlacement();
        SetMessageBoxHook([this](const QString& title, const QString& text) { boxes.push_back({title, text}); });
        SetScreenCursor(crDefault);
    }

    void TearDown() override
    {
        form.reset();
        SetMessageBoxHook({});
        SetScreenCursor(crDefault);
        GroupwareTest::TearDown();
    }

    // Every test starts as at a first start: the window takes its design size.
    static void ForgetPlacement()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, gwtest::RostivaPath().c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "TMainForm");
            RegCloseKey(key);
        }
    }

    void MakeForm()
    {
        form = std::make_unique<TMainForm>();
    }

    // The names of the columns from left to right on screen.
    QStringList ColumnsOnScreen() const
    {
        TCalendarPanel* panel = form->CalendarPanel();
        std::vector<std::pair<int, QString>> columns;
        for (int i = 0; i < panel->CalendarCount(); ++i)
            columns.emplace_back(panel->Calendar(i)->Calendar()->x(), panel->Calendar(i)->Name());
        std::sort(columns.begin(), columns.end());
        QStringList names;
        for (const auto& c : columns)
            names << c.second;
        return names;
    }

    // A person's column, or none.
    TCalendarObject* Column(const QString& name) const
    {
        TCalendarPanel* panel = form->CalendarPanel();
        for (int i = 0; i < panel->CalendarCount(); ++i)
            if (panel->Calendar(i)->Name() == name)
                return panel->Calendar(i);
        return nullptr;
    }

    // The texts of a column's tiles, in the order they were added.
    static QStringList TileTexts(TCalendarObject* column)
    {
        QStringList texts;
        for (TTermin* tile : column->Appointments())
            texts << tile->TileText();
        return texts;
    }

    // Whose free/busy Outlook was asked for, in order.
    QStringList Reads() const
    {
        QStringList names;
        for (const gwtest::CallRecord& c : world.log)
            if (c.key() == QLatin1String("MailRecipients.Add"))
                names << c.args.at(0).toString();
        return names;
    }

    // A catalogue file of our own; the language is its section to read.
    void UseLanguageFile(const QByteArray& cfg, const QString& language)
    {
        const QString path = Dir().path() + QStringLiteral("/app-language.cfg");
        gwtest::WriteFile(path, cfg);
        delete AppLanguage;
        AppLanguage = new TRVLanguage(path, language);
    }

    std::unique_ptr<TMainForm> form;
    std::vector<Box> boxes;
};

} // namespace apptest
