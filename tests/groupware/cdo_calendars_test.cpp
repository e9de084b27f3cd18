// Choosing people in the address-book dialog: the dialog's arguments and how its answer becomes the
// list of columns and the remembered choice.
#include "fake_groupware.h"

using namespace gwtest;

namespace {

class CalendarsTest : public GroupwareTest {};

// Checks the nine dialog arguments apart from the first.
void ExpectDialogArguments(const DispatchArgs& a, const QString& title, const QString& addLabel)
{
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[1].type(), VarType::String);
    EXPECT_EQ(a[1].toString(), title);
    EXPECT_EQ(a[2].type(), VarType::Bool);
    EXPECT_FALSE(a[2].toBool());
    EXPECT_EQ(a[3].type(), VarType::Bool);
    EXPECT_TRUE(a[3].toBool());
    EXPECT_EQ(a[4].type(), VarType::Int);
    EXPECT_EQ(a[4].toInt(), 1);
    EXPECT_EQ(a[5].type(), VarType::String);
    EXPECT_EQ(a[5].toString(), addLabel);
    EXPECT_EQ(a[6].type(), VarType::String);
    EXPECT_EQ(a[6].toString(), QString());
    EXPECT_EQ(a[7].type(), VarType::String);
    EXPECT_EQ(a[7].toString(), QString());
    EXPECT_EQ(a[8].type(), VarType::Int);
    EXPECT_EQ(a[8].toInt(), 0);
}

TEST_F(CalendarsTest, SelectCalendarsOpensTheDialogEmpty)
{
    LogOn();
    QStringList list;
    EXPECT_TRUE(cdo->SelectCalendars(list));
    const CallRecord* dialog = world.find(QStringLiteral("Session.AddressBook"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(dialog->args.empty());
    EXPECT_TRUE(dialog->args[0].isMissing());
    ExpectDialogArguments(dialog->args, QStringLiteral("Select Calendars"), QStringLiteral("&Add"));
    // Nothing but the dialog is asked of the session.
    EXPECT_EQ(world.keys().filter(QStringLiteral("Session.")), QStringList{QStringLiteral("Session.AddressBook")});
}

TEST_F(CalendarsTest, DialogTextsComeFromTheCatalogue)
{
    LogOn();
    UseCatalogue({{"SelectCalendarsDlg", "Kalender auswählen"},
                  {"EditCalendarsDlg", "Kalender bearbeiten"},
                  {"Add", "&Hinzufügen"}});
    QStringList list;
    EXPECT_TRUE(cdo->SelectCalendars(list));
    EXPECT_TRUE(cdo->EditCalendars(list));
    ExpectDialogArguments(world.find(QStringLiteral("Session.AddressBook"), 0)->args,
                          QStringLiteral("Kalender auswählen"), QStringLiteral("&Hinzufügen"));
    ExpectDialogArguments(world.find(QStringLiteral("Session.AddressBook"), 1)->args,
                          QStringLiteral("Kalender bearbeiten"), QStringLiteral("&Hinzufügen"));
}

// The answer read by both operations, each case from a fresh logon.
TEST_F(CalendarsTest, AnswerBecomesColumnsAndRememberedChoice)
{
    const AnswerEntry anna{"Anna Berg", 0, {}};
    const AnswerEntry ben{"Ben Cole", 0, {}};
    const AnswerEntry cleo{"Cleo Dahl", 0, {}};
    const AnswerEntry team{"Team Nord", 1, {"Dora Eck", "Anna Berg", "Sales List", "Emil Fuchs"}};
    const AnswerEntry folder{"Public Calendar", 2, {}};
    struct Case {
        const char* name;
        std::vector<AnswerEntry> answer;
        QString failing;             // a member that fails, or empty
        bool expectedResult;
        QStringList expectedList;
        QStringList expectedRemembered;
    };
    const QStringList before{"Old One", "Old Two"};
    const Case cases[] = {
        {"three persons in dialog order", {cleo, anna, ben}, "", true, {"Cleo Dahl", "Anna Berg", "Ben Cole"},
         {"Cleo Dahl", "Anna Berg", "Ben Cole"}},
        {"a list stands for its members, one level deep", {ben, team}, "", true,
         {"Ben Cole", "Dora Eck", "Anna Berg", "Sales List", "Emil Fuchs"}, {"Ben Cole", "Team Nord"}},
        {"chosen directly and through a list", {anna, team}, "", true,
         {"Anna Berg", "Dora Eck", "Anna Berg", "Sales List", "Emil Fuchs"}, {"Anna Berg", "Team Nord"}},
        {"empty answer keeps the remembered choice", {}, "", true, {}, before},
        {"other display types are left out", {anna, folder, ben}, "", true, {"Anna Berg", "Ben Cole"},
         {"Anna Berg", "Ben Cole"}},
        {"cancelled dialog", {anna}, "Session.AddressBook", false, {}, before},
        {"failure while reading keeps what was read", {anna, team}, "Members.Item", false, {"Anna Berg"},
         {"Anna Berg"}},
    };
    for (bool edit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(edit ? "EditCalendars: " : "SelectCalendars: ") + c.name);
            Restart();
            world.freeBusy.insert(QStringLiteral("Old One"), QString());
            world.freeBusy.insert(QStringLiteral("Old Two"), QString());
            LogOn();
            world.answer = c.answer;
            if (!c.failing.isEmpty())
                world.failing.insert(c.failing);
            cdo->DialogRecipients() = before;

            QStringList list;
            const bool result = edit ? cdo->EditCalendars(list) : cdo->SelectCalendars(list);
            EXPECT_EQ(result, c.expectedResult);
            EXPECT_EQ(list, c.expectedList);
            EXPECT_EQ(cdo->DialogRecipients(), c.expectedRemembered);
        }
    }
}

TEST_F(CalendarsTest, EditCalendarsClearsTheCallersListOnlyAfterTheDialog)
{
    struct Case {
        const char* name;
        std::vector<AnswerEntry> answer;
        bool cancel;
        QStringList expectedList;
    };
    const Case cases[] = {
        {"answer replaces the list", {{"Ben Cole", 0, {}}}, false, {"Ben Cole"}},
        {"empty answer still clears it", {}, false, {}},
        {"cancel leaves it", {{"Ben Cole", 0, {}}}, true, {"Stale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        LogOn();
        world.answer = c.answer;
        if (c.cancel)
            world.failing.insert(QStringLiteral("Session.AddressBook"));
        QStringList list{"Stale"};
        EXPECT_EQ(cdo->EditCalendars(list), !c.cancel);
        EXPECT_EQ(list, c.expectedList);
    }
}

TEST_F(CalendarsTest, EditCalendarsStartsWithTheRememberedPeopleResolved)
{
    world.freeBusy.insert(QStringLiteral("Anna Berg"), QString());
    world.freeBusy.insert(QStringLiteral("Ben Cole"), QString());
    world.freeBusy.insert(QStringLiteral("Cleo Dahl"), QString());
    LogOn();
    cdo->DialogRecipients() = QStringList{"Cleo Dahl", "Anna Berg", "Ben Cole"};
    world.answer = {{"Anna Berg", 0, {}}};
    QStringList list;
    ASSERT_TRUE(cdo->EditCalendars(list));

    const QStringList setup{"Session.Folder16", "Folder16.Messages", "Messages.Add", "Message.Recipients",
                            "CdoRecipients.Add", "CdoRecipients.Item", "CdoRecipient.Resolve",
                            "Session.AddressBook"};
    EXPECT_EQ(world.keys(setup),
              (QStringList{"Session.Folder16", "Folder16.Messages", "Messages.Add", "Message.Recipients",
                           "CdoRecipients.Add", "CdoRecipients.Item", "CdoRecipient.Resolve", "CdoRecipients.Add",
                           "CdoRecipients.Item", "CdoRecipient.Resolve", "CdoRecipients.Add", "CdoRecipients.Item",
                           "CdoRecipient.Resolve", "Session.AddressBook"}));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const CallRecord* add = world.find(QStringLiteral("CdoRecipients.Add"), k);
        ASSERT_EQ(add->args.size(), 1u);
        EXPECT_EQ(add->args[0].toString(), QStringList({"Cleo Dahl", "Anna Berg", "Ben Cole"})[k]);
        const CallRecord* item = world.find(QStringLiteral("CdoRecipients.Item"), k);
        ASSERT_EQ(item->args.size(), 1u);
        EXPECT_EQ(item->args[0].toInt(), k + 1);
        EXPECT_TRUE(world.find(QStringLiteral("CdoRecipient.Resolve"), k)->args.empty());
    }
    // Each remembered person resolved once, in order, on its own position.
    EXPECT_EQ(world.resolvedByCdo, (QStringList{"Cleo Dahl", "Anna Berg", "Ben Cole"}));

    // The dialog starts from the collection that was just filled.
    const CallRecord* dialog = world.find(QStringLiteral("Session.AddressBook"));
    ASSERT_EQ(dialog->args.size(), 9u);
    ASSERT_EQ(dialog->args[0].type(), VarType::Dispatch);
    const Variant filled = dialog->args[0];
    EXPECT_EQ(filled.Get(QStringLiteral("Count")).toInt(), 3);
    EXPECT_EQ(filled.Call(QStringLiteral("Item"), {Variant(2)}).Get(QStringLiteral("Name")).toString(),
              QStringLiteral("Anna Berg"));
    ExpectDialogArguments(dialog->args, QStringLiteral("Edit Calendars"), QStringLiteral("&Add"));
    EXPECT_EQ(cdo->DialogRecipients(), QStringList{QStringLiteral("Anna Berg")});
}

TEST_F(CalendarsTest, EditCalendarsWithAnUnresolvableEntryShowsNoDialog)
{
    world.freeBusy.insert(QStringLiteral("Anna Berg"), QString());
    LogOn();
    const QStringList remembered{"Anna Berg", "Gone Person"};
    cdo->DialogRecipients() = remembered;
    world.answer = {{"Ben Cole", 0, {}}};
    QStringList list{"Stale"};
    EXPECT_FALSE(cdo->EditCalendars(list));
    EXPECT_EQ(world.count(QStringLiteral("Session.AddressBook")), 0);
    EXPECT_EQ(world.resolvedByCdo, remembered);
    EXPECT_EQ(list, QStringList{QStringLiteral("Stale")});
    EXPECT_EQ(cdo->DialogRecipients(), remembered);
}

TEST_F(CalendarsTest, WithoutASessionBothOperationsAnswerFalse)
{
    RegisterClasses(true, false);
    cdo = std::make_unique<TCDO>();
    EXPECT_FALSE(cdo->Logon());
    QStringList list;
    EXPECT_FALSE(cdo->SelectCalendars(list));
    EXPECT_FALSE(cdo->EditCalendars(list));
    EXPECT_TRUE(list.isEmpty());
}

} // namespace
