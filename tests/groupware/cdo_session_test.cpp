// TCDO's logon, logoff and user name against fake Outlook and CDO servers.
#include "fake_groupware.h"

#include <QTest>

#include <functional>

using namespace gwtest;

namespace {

// Wire's handlers append to both lists in the same call, so events[i] and messages[i] describe one
// event. A test can therefore compare whole lists to show that nothing else was raised.
struct Raised {
    QStringList events;    // "Logon", "NoOutlook", "NoCDO", "LogonError" in the order raised
    QStringList messages;  // the text each carried
};

// The handlers keep references to cdo and raised, so both must outlive any Logon that can call
// them. Assigning OnLogon also changes the logon itself: the user's name is then read from the
// session to be passed on.
void Wire(TCDO& cdo, Raised& raised)
{
    cdo.OnLogon = [&raised, &cdo](TObject* sender, const QString& user) {
        EXPECT_EQ(sender, &cdo);
        raised.events << QStringLiteral("Logon");
        raised.messages << user;
    };
    // Each call makes one handler with its name bound in. The inner lambda refers to raised and
    // cdo themselves and copies the name pointer, so it stays valid after this local factory is
    // gone; the names are string literals.
    auto error = [&raised, &cdo](const char* name) {
        return [&raised, &cdo, name](TObject* sender, const QString& message) {
            EXPECT_EQ(sender, &cdo);
            raised.events << QString::fromLatin1(name);
            raised.messages << message;
        };
    };
    cdo.OnNoOutlook = error("NoOutlook");
    cdo.OnNoCDO = error("NoCDO");
    cdo.OnLogonError = error("LogonError");
}

class SessionTest : public GroupwareTest {};

TEST_F(SessionTest, LogonRunsTheStagesInOrderAndNamesTheUser)
{
    SetProfiles({QStringLiteral("Work")}, QStringLiteral("Work"));
    cdo = std::make_unique<TCDO>();
    Raised raised;
    Wire(*cdo, raised);

    EXPECT_FALSE(cdo->LoggedOn());
    EXPECT_TRUE(cdo->Logon());
    EXPECT_TRUE(cdo->LoggedOn());
    EXPECT_EQ(raised.events, QStringList{QStringLiteral("Logon")});
    EXPECT_EQ(raised.messages, QStringList{QStringLiteral("Anna Berg")});
    // An exact list, so an extra or repeated call fails as surely as a missing one. keys() leaves
    // out name lookups. The two CurrentUser entries are there because Wire assigned OnLogon.
    EXPECT_EQ(world.keys(), (QStringList{"COM.Create Outlook.Application", "Application.GetNamespace",
                                         "COM.Create MAPI.Session", "Session.Logon", "Session.CurrentUser",
                                         "CurrentUser.Name"}));
    const CallRecord* ns = world.find(QStringLiteral("Application.GetNamespace"));
    ASSERT_EQ(ns->args.size(), 1u);
    EXPECT_EQ(ns->args[0].type(), VarType::String);
    EXPECT_EQ(ns->args[0].toString(), QStringLiteral("Mapi"));
    // The session is reached by dispatch ids, never by looked-up names.
    EXPECT_EQ(world.nameLookups(QStringLiteral("Session")), QStringList());
}

// The profile count chooses between a quiet logon to the default profile and the profile dialog.
TEST_F(SessionTest, LogonArgumentsFollowTheProfileCount)
{
    struct Case {
        const char* name;
        QStringList profiles;
        QString defaultProfile;  // null: no "DefaultProfile" value
        QString expectedProfile;
        bool expectedDialog;
    };
    // With one profile the default's name is passed and no dialog asked for: "Work" gives ("Work",
    // false). With two, the name is left empty although "Work" is the default, and the dialog flag
    // is true. A missing default gives an empty name in either case.
    const Case cases[] = {
        {"no profile key", {}, QString(), QString(""), false},
        {"one profile", {"Work"}, "Work", "Work", false},
        {"one profile, no default", {"Work"}, QString(), "", false},
        {"two profiles with a default", {"Work", "Home"}, "Work", "", true},
        {"three profiles", {"A", "B", "C"}, QString(), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetProfiles only adds, so without this the "Work" default written for the second row
        // would still be there for the third, which expects none.
        ClearUserSettings();
        if (!c.profiles.isEmpty())
            SetProfiles(c.profiles, c.defaultProfile);
        world.log.clear();
        cdo = std::make_unique<TCDO>();
        EXPECT_TRUE(cdo->Logon());

        const CallRecord* logon = world.find(QStringLiteral("Session.Logon"));
        // find returns null when the call was never made, so this must stop the test before the
        // arguments are read.
        ASSERT_NE(logon, nullptr);
        // Optional arguments are passed as missing values and not dropped, so the count is seven
        // even though a[4] and a[6] carry nothing.
        ASSERT_EQ(logon->args.size(), 7u);
        const DispatchArgs& a = logon->args;
        EXPECT_EQ(a[0].type(), VarType::String);
        EXPECT_EQ(a[0].toString(), c.expectedProfile);
        EXPECT_EQ(a[1].type(), VarType::String);
        EXPECT_EQ(a[1].toString(), QString());
        EXPECT_EQ(a[2].type(), VarType::Bool);
        EXPECT_EQ(a[2].toBool(), c.expectedDialog);
        EXPECT_EQ(a[3].type(), VarType::Bool);
        EXPECT_FALSE(a[3].toBool());
        EXPECT_TRUE(a[4].isMissing());
        EXPECT_EQ(a[5].type(), VarType::Bool);
        EXPECT_TRUE(a[5].toBool());
        EXPECT_TRUE(a[6].isMissing());
        // What the program opens ahead of the logon is what the logon then takes.
        EXPECT_EQ(TCDO::QuietLogonProfile(false),
                  c.expectedDialog ? std::nullopt : std::optional<QString>(c.expectedProfile));
        // Destroying the object here puts its logoff calls in the log before the next row clears
        // it. Left to the assignment in the next row, they would land in the log after the
        // clearing.
        cdo.reset();
    }
}

// A logon with nobody to ask takes the default profile however many there are, and never asks.
TEST_F(SessionTest, UnattendedLogonTakesTheDefaultProfileWithoutADialog)
{
    struct Case {
        const char* name;
        QStringList profiles;
        QString defaultProfile;
        QString expectedProfile;
    };
    // In the second row "Home" is passed with the dialog off, where an attended logon with two
    // profiles would pass an empty name and turn the dialog on.
    const Case cases[] = {
        {"one profile", {"Work"}, "Work", "Work"},
        {"two profiles with a default", {"Work", "Home"}, "Home", "Home"},
        {"three profiles, no default", {"A", "B", "C"}, QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUserSettings();
        SetProfiles(c.profiles, c.defaultProfile);
        world.log.clear();
        cdo = std::make_unique<TCDO>();
        // The one difference from the attended test. It has to come before Logon, which picks the
        // profile and the dialog flag.
        cdo->SetUnattended(true);
        EXPECT_TRUE(cdo->Logon());
        const CallRecord* logon = world.find(QStringLiteral("Session.Logon"));
        ASSERT_NE(logon, nullptr);
        EXPECT_EQ(logon->args.at(0).toString(), c.expectedProfile);
        EXPECT_EQ(logon->args.at(2).type(), VarType::Bool);
        EXPECT_FALSE(logon->args.at(2).toBool());
        // The static function works out the profile from the registry without a TCDO. For an
        // unattended logon it has an answer in every row; for an attended one it returns nullopt
        // where the dialog would be needed.
        EXPECT_EQ(TCDO::QuietLogonProfile(true), std::optional<QString>(c.expectedProfile));
        cdo.reset();
    }
}

// Each stage's failure raises its own event with the failure's message, and stops the logon.
TEST_F(SessionTest, EachStageFailureRaisesItsEvent)
{
    struct Case {
        const char* name;
        // Runs after the object is made and wired but before Logon. It can add failing calls to
        // the world, change the installed classes or replace a handler.
        std::function<void(FakeWorld&, TCDO&)> breakIt;
        QString event;
        QString messagePart;
        // True in the last two rows: the session's Logon call had already succeeded when the name
        // or the handler failed, so Logon returns false while the object counts as logged on.
        bool loggedOn;
        // Shows how far the logon got. It stays 0 for each failure before the CDO session is
        // created and is 1 for those after it.
        int sessionsCreated;
    };
    const Case cases[] = {
        {"Outlook not installed", [](FakeWorld&, TCDO&) { RegisterClasses(false, true); },
         "NoOutlook", "Invalid class string", false, 0},
        {"Outlook's module missing",
         [](FakeWorld&, TCDO&) { UnregisterInprocServer(OutlookModule); }, "NoOutlook",
         "module could not be found", false, 0},
        {"no namespace",
         [](FakeWorld& w, TCDO&) { w.failing.insert(QStringLiteral("Application.GetNamespace")); },
         "NoOutlook", "Application.GetNamespace failed", false, 0},
        {"CDO not installed", [](FakeWorld&, TCDO&) { RegisterClasses(true, false); }, "NoCDO",
         "Class not registered", false, 0},
        {"the logon call refused",
         [](FakeWorld& w, TCDO&) { w.failing.insert(QStringLiteral("Session.Logon")); },
         "LogonError", "Session.Logon failed", false, 1},
        {"the user's name unreadable",
         [](FakeWorld& w, TCDO&) { w.failing.insert(QStringLiteral("CurrentUser.Name")); },
         "LogonError", "CurrentUser.Name failed", true, 1},
        {"the OnLogon handler fails",
         [](FakeWorld&, TCDO& cdo) {
             // Replaces the handler from Wire, so "Logon" is not recorded in this row and
             // LogonError is the only event left to see.
             cdo.OnLogon = [](TObject*, const QString&) { throw EOleException(E_FAIL, "handler broke"); };
         },
         "LogonError", "handler broke", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous row's damage and zeroes the counters; otherwise a missing class or a
        // failing call would carry over and sessionsCreated would add up across rows.
        Restart();
        SetProfiles({QStringLiteral("Work")}, QStringLiteral("Work"));
        cdo = std::make_unique<TCDO>();
        Raised raised;
        Wire(*cdo, raised);
        // Must follow Wire, which would otherwise overwrite the OnLogon handler that the last row
        // installs.
        c.breakIt(world, *cdo);

        EXPECT_FALSE(cdo->Logon());
        EXPECT_EQ(raised.events, QStringList{c.event});
        ASSERT_EQ(raised.messages.size(), 1);
        EXPECT_TRUE(raised.messages[0].contains(c.messagePart)) << raised.messages[0].toStdString();
        EXPECT_EQ(cdo->LoggedOn(), c.loggedOn);
        EXPECT_EQ(world.sessionsCreated, c.sessionsCreated);
    }
}

// With no handler to take the error, the failure must show only in the return value. An exception
// leaving Logon would fail the test.
TEST_F(SessionTest, FailureEventsUnassignedMakeLogonQuietlyFalse)
{
    world.failing.insert(QStringLiteral("Session.Logon"));
    cdo = std::make_unique<TCDO>();
    EXPECT_FALSE(cdo->Logon());
    EXPECT_FALSE(cdo->LoggedOn());
}

// Two logons give two Outlook objects and two namespaces but one CDO session, on which Logon is
// called twice.
TEST_F(SessionTest, SecondLogonMakesNewOutlookButKeepsSession)
{
    SetProfiles({QStringLiteral("Work")}, QStringLiteral("Work"));
    cdo = std::make_unique<TCDO>();
    ASSERT_TRUE(cdo->Logon());
    // Held weakly so that the test does not keep the session alive itself; the last check then
    // shows that the TCDO still holds it.
    const std::weak_ptr<IDispatch> firstSession = world.session;
    ASSERT_TRUE(cdo->Logon());
    EXPECT_EQ(world.outlookCreated, 2);
    EXPECT_EQ(world.count(QStringLiteral("Application.GetNamespace")), 2);
    EXPECT_EQ(world.sessionsCreated, 1);
    EXPECT_EQ(world.count(QStringLiteral("Session.Logon")), 2);
    EXPECT_FALSE(firstSession.expired());
}

// The session is created before its Logon call is made, so a refused logon leaves it in place and
// the retry calls Logon on the same one.
TEST_F(SessionTest, SessionSurvivesAFailedLogonStageAndIsReused)
{
    world.failing.insert(QStringLiteral("Session.Logon"));
    cdo = std::make_unique<TCDO>();
    EXPECT_FALSE(cdo->Logon());
    world.failing.clear();
    EXPECT_TRUE(cdo->Logon());
    EXPECT_EQ(world.sessionsCreated, 1);
    EXPECT_TRUE(cdo->LoggedOn());
}

TEST_F(SessionTest, SessionIsCreatedByALaterLogonAfterCdoWasMissing)
{
    RegisterClasses(true, false);
    cdo = std::make_unique<TCDO>();
    EXPECT_FALSE(cdo->Logon());
    EXPECT_EQ(world.sessionsCreated, 0);
    // Rewrites the machine hive between two logons of one object, so the second logon has to look
    // the class up again and not remember that it was missing.
    RegisterClasses(true, true);
    EXPECT_TRUE(cdo->Logon());
    EXPECT_EQ(world.sessionsCreated, 1);
}

TEST_F(SessionTest, UnassignedOnLogonDoesNotAskForTheUserName)
{
    cdo = std::make_unique<TCDO>();
    ASSERT_TRUE(cdo->Logon());
    EXPECT_EQ(world.count(QStringLiteral("Session.CurrentUser")), 0);
    // countTarget also counts name lookups, so this shows that the CurrentUser object was not even
    // asked for a member's id.
    EXPECT_EQ(world.countTarget(QStringLiteral("CurrentUser")), 0);
}

TEST_F(SessionTest, CurrentUserNameNeedsALogon)
{
    cdo = std::make_unique<TCDO>();
    EXPECT_EQ(cdo->CurrentUserName(), QString());

    // The session exists now, but the logon call failed: still no name, and the session is not asked.
    world.failing.insert(QStringLiteral("Session.Logon"));
    EXPECT_FALSE(cdo->Logon());
    // Cleared so that the empty log below speaks only for CurrentUserName and not for the failed
    // logon before it.
    world.log.clear();
    EXPECT_EQ(cdo->CurrentUserName(), QString());
    EXPECT_TRUE(world.log.empty());

    world.failing.clear();
    ASSERT_TRUE(cdo->Logon());
    // Changed after the logon, so the expected text can only come from a read made by the call
    // below.
    world.userName = QStringLiteral("Jörg Müller");
    EXPECT_EQ(cdo->CurrentUserName(), QStringLiteral("Jörg Müller"));
}

TEST_F(SessionTest, NewObjectReadsTodayAndTakesTheDateItIsGiven)
{
    cdo = std::make_unique<TCDO>();
    const TDateTime before = Date();
    EXPECT_TRUE(cdo->Date() == before || cdo->Date() == Date());
    // DateOf drops the time of day, so equality means that the object holds a whole day.
    EXPECT_EQ(cdo->Date(), DateOf(cdo->Date()));
    EXPECT_TRUE(cdo->DialogRecipients().isEmpty());
    cdo->SetDate(EncodeDate(2026, 12, 14));
    EXPECT_EQ(cdo->Date(), EncodeDate(2026, 12, 14));
}

TEST_F(SessionTest, DestroyLogsOffNamespaceThenSession)
{
    LogOn();
    cdo.reset();
    // LogOn left the log empty, so these two calls, in this order, are all that the destructor
    // makes.
    EXPECT_EQ(world.keys(), (QStringList{"Namespace.Logoff", "Session.Logoff"}));
    EXPECT_TRUE(world.find(QStringLiteral("Session.Logoff"))->args.empty());
    // The fixture holds the session only weakly, so expired means that the TCDO released the last
    // reference.
    EXPECT_TRUE(world.session.expired());
}

// The namespace was fetched and the session created, but the logon never succeeded, so the
// destructor logs off neither and only releases them.
TEST_F(SessionTest, DestroyWithoutLogonCallsNothing)
{
    world.failing.insert(QStringLiteral("Session.Logon"));
    cdo = std::make_unique<TCDO>();
    EXPECT_FALSE(cdo->Logon());
    world.log.clear();
    cdo.reset();
    EXPECT_TRUE(world.log.empty());
    EXPECT_TRUE(world.session.expired());
}

TEST_F(SessionTest, LogoffFailureInDestroyIsReportedAndTheObjectStillGoes)
{
    LogOn();
    world.failing.insert(QStringLiteral("Namespace.Logoff"));
    testing::internal::CaptureStderr();
    // Destructors are noexcept unless declared otherwise, so an error that escaped one would end
    // the whole test program. The failure has to be caught inside and written to stderr.
    EXPECT_NO_THROW(cdo.reset());
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(err.contains(QStringLiteral("Namespace.Logoff failed"))) << err.toStdString();
    // One newline means that the failure is reported as a single line.
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(world.session.expired());
    // The failure ends the logoff: the session's own Logoff is not reached.
    EXPECT_EQ(world.count(QStringLiteral("Session.Logoff")), 0);
}

} // namespace

namespace {

// Keep current's source of news: the store's change counter, polled while the watch is on. A count
// from before the watch is no news; a groupware without the member answers 0 and raises nothing.
TEST_F(SessionTest, WatchingTheStoreRaisesOnStoreChangedOnlyWhenTheCounterMoves)
{
    SetProfiles({QStringLiteral("Work")}, QStringLiteral("Work"));
    // Set before the watch starts, so 3 is the count the watch begins from and raises nothing.
    world.changeCounter = 3;
    cdo = std::make_unique<TCDO>();
    ASSERT_TRUE(cdo->Logon());
    int changes = 0;
    cdo->OnStoreChanged = [&changes, this](TObject* sender) {
        EXPECT_EQ(sender, cdo.get());
        ++changes;
    };
    EXPECT_EQ(cdo->ChangeCounter(), 3);
    EXPECT_FALSE(cdo->WatchingStore());

    cdo->SetWatchStore(true, 5);
    EXPECT_TRUE(cdo->WatchingStore());
    // qWait runs the event loop for 40 ms, which gives the polling a chance to run; a plain sleep
    // would not.
    QTest::qWait(40);
    EXPECT_EQ(changes, 0);
    world.changeCounter = 4;
    QTRY_COMPARE(changes, 1);
    // Later polls read 4 again. The event belongs to the move from 3 to 4 and must not repeat for
    // the same count.
    QTest::qWait(40);
    EXPECT_EQ(changes, 1);

    cdo->SetWatchStore(false);
    // Moves the counter while the watch is off, so the number of changes has to stay at 1.
    world.changeCounter = 5;
    QTest::qWait(40);
    EXPECT_EQ(changes, 1);

    // From here the namespace answers as if it had no such member. ChangeCounter turns that error
    // into 0, and a watch that reads 0 each time sees no move.
    world.changeCounter.reset();
    EXPECT_EQ(cdo->ChangeCounter(), 0);
    cdo->SetWatchStore(true, 5);
    QTest::qWait(40);
    EXPECT_EQ(changes, 1);
}

} // namespace
