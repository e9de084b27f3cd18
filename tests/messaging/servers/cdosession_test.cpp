// The CDO session as the program drives it: created by CLSID, called by dispatch id, logged on to a
// profile by name or through the profile dialog, resolving names on temporary messages and answering
// the address book.
#include "server_env.h"

#include "messaging/mapierrors.h"
#include "messaging/servers/common.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace servertest;
using namespace messaging;

namespace {

const char* const kSessionClsid = "{3FA7DEB3-6438-101B-ACC1-00AA00423326}";

// These numbers are the dispatch ids the tests pass straight to Invoke. Two of them, those of
// logon and CurrentUser, are also checked against GetIDOfName in the first test, so the numbers
// and the names have to change together.
enum SessionId { idCurrentUser = 1, idInbox = 15, idOutbox = 16, idAddressBook = 101, idLogoff = 118, idLogon = 119 };

// The seven logon arguments as the program passes them.
DispatchArgs logonArgs(const QString& profile, bool showDialog)
{
    // Position matters here: index 0 is the profile name, index 2 asks for the dialog, and index 6
    // is the profile information that LogonFailuresNameTheirCause overwrites. EmptyParam() stands
    // for an argument that is left out.
    return {Variant(profile), Variant(QString()), Variant(showDialog), Variant(false), EmptyParam(), Variant(true),
            EmptyParam()};
}

// The nine address-book arguments as the program passes them.
DispatchArgs addressBookArgs(const Variant& recipients, const QString& title)
{
    // Index 0 is either EmptyParam() or a recipients collection, and index 1 ends up as the
    // dialog's window title. AddressBookRefusesSomethingElseAsRecipients puts a string at index 0
    // to provoke a failure.
    return {recipients, Variant(title), Variant(false), Variant(true), Variant(1), Variant(QStringLiteral("&Add")),
            Variant(QString()), Variant(QString()), Variant(0)};
}

// Reads a property by number, as a caller bound to dispatch ids does. The returned Variant is then
// walked by member name, so one chain exercises both ways of calling. A failure passes through to
// the surrounding FailureOf.
Variant get(const DispatchPtr& object, int id) { return object->Invoke(id, IDispatch::PropertyGet, {}); }

class CdoSessionTest : public ServerTest {
protected:
    // The base fixture is set up first because the address data and the profile settings build on
    // it. The session is created but deliberately not logged on, so that each test controls the
    // moment of the logon and can also look at the unconnected state.
    void SetUp() override
    {
        ServerTest::SetUp();
        FillTeam(*data);
        oneProfile(QStringLiteral("Ann Archer"));
        session = CreateComObject(QString::fromLatin1(kSessionClsid));
    }

    // Logs on with the dialog switched off, so no ModalDriver is needed. The default "Work" is the
    // profile most tests rely on; tests that set up other profiles pass a name.
    void logon(const QString& profile = QStringLiteral("Work"))
    {
        session->Invoke(idLogon, IDispatch::Method, logonArgs(profile, false));
    }

    // A fresh recipients collection of a temporary message in the folder with dispatch id `folderId`.
    Variant recipientsOf(int folderId) const
    {
        // Walks folder, Messages, Add and Recipients in one chain. The folder and message Variants
        // are temporaries that end with this statement, so the collection has to stay usable when
        // the caller holds nothing else of the chain. Each call adds another message, hence two
        // calls give independent collections.
        return get(session, folderId).Get(QStringLiteral("Messages")).Call(QStringLiteral("Add")).Get(QStringLiteral("Recipients"));
    }

    DispatchPtr session;
};

TEST_F(CdoSessionTest, LogsOnByProfileNameAndNamesTheUser)
{
    // Both lookups run before logon(), so turning names into ids must work on a session that is
    // not connected.
    EXPECT_EQ(session->GetIDOfName(QStringLiteral("logon")), idLogon);
    EXPECT_EQ(session->GetIDOfName(QStringLiteral("CurrentUser")), idCurrentUser);
    logon(QStringLiteral("work")); // profile names compare without regard to case
    // The logon was given "work", but the session reports "Work": the name comes from the stored
    // profile, not from the caller's spelling.
    EXPECT_EQ(Variant(session).Get(QStringLiteral("Name")).toString(), QStringLiteral("Work"));

    const Variant user = get(session, idCurrentUser);
    EXPECT_EQ(user.Get(QStringLiteral("Name")).toString(), QStringLiteral("Ann Archer"));
    EXPECT_EQ(user.Get(QStringLiteral("Address")).toString(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(user.Get(QStringLiteral("DisplayType")).toInt(), 0);
    // The ID property is an encoded string, not the store's own key. Decoding it must lead back to
    // "ann", the key of the entry whose display name is "Ann Archer".
    const auto id = DecodeEntryId(user.Get(QStringLiteral("ID")).toString());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->storeId, QStringLiteral("ann"));
    // A person has no member list, and the property answers Nothing instead of failing. A group
    // answers a collection here, as the address book test further down shows.
    EXPECT_TRUE(user.Get(QStringLiteral("Members")).isNothing());
}

TEST_F(CdoSessionTest, LogonFailuresNameTheirCause)
{
    const QString missing = path(QStringLiteral("gone"));
    // Every profile except "Work" has one defect: a folder that does not exist, an empty user, a
    // user missing from the address data, or an unknown store kind. "Work" is also passed as the
    // second argument, yet the first case below still fails, so a logon without a name and without
    // the dialog does not fall back to it.
    setProfiles({{QStringLiteral("Work"), QStringLiteral("memory"), storeDir, QStringLiteral("Ann Archer")},
                 {QStringLiteral("Moved"), QStringLiteral("memory"), missing, QStringLiteral("Ann Archer")},
                 {QStringLiteral("Nobody"), QStringLiteral("memory"), storeDir, QString()},
                 {QStringLiteral("Stranger"), QStringLiteral("memory"), storeDir, QStringLiteral("Zed")},
                 {QStringLiteral("Exchange"), QStringLiteral("exchange"), storeDir, QStringLiteral("Ann Archer")}},
                QStringLiteral("Work"));
    // The field says holds a fragment of the expected message, compared with contains(), so the
    // wording around it may change without breaking the test.
    struct Case {
        DispatchArgs args;
        HRESULT code;
        QString says;
    };
    DispatchArgs withInfo = logonArgs(QStringLiteral("Work"), false);
    // The profile itself is sound in this case, so the extra argument is the one reason to fail.
    // That is why it expects MAPI_E_NO_SUPPORT and not MAPI_E_LOGON_FAILED.
    withInfo[6] = Variant(QStringLiteral("server\nmailbox"));
    const Case cases[] = {
        {logonArgs(QString(), false), MAPI_E_LOGON_FAILED, QStringLiteral("no profile name was given")},
        {logonArgs(QStringLiteral("Holiday"), false), MAPI_E_LOGON_FAILED,
         QStringLiteral("there is no messaging profile named \"Holiday\"")},
        {logonArgs(QStringLiteral("Moved"), false), MAPI_E_LOGON_FAILED,
         QStringLiteral("the folder \"%1\" of messaging profile \"Moved\" does not exist").arg(missing)},
        {logonArgs(QStringLiteral("Nobody"), false), MAPI_E_LOGON_FAILED, QStringLiteral("names no user")},
        {logonArgs(QStringLiteral("Stranger"), false), MAPI_E_LOGON_FAILED,
         QStringLiteral("the user \"Zed\" of messaging profile \"Stranger\" is not in its address book")},
        {logonArgs(QStringLiteral("Exchange"), false), MAPI_E_LOGON_FAILED,
         QStringLiteral("store kind \"exchange\", which is not supported")},
        {withInfo, MAPI_E_NO_SUPPORT, QStringLiteral("profile information is not supported")},
    };
    for (const Case& c : cases) {
        // All cases share one session object, so every case after the first also shows that a
        // failed logon does not prevent a further attempt from reaching its own error.
        const Failure f = FailureOf([&] { session->Invoke(idLogon, IDispatch::Method, c.args); });
        EXPECT_EQ(f.code, c.code) << c.says.toStdString();
        EXPECT_TRUE(f.message.contains(c.says)) << f.message.toStdString();
        // A failed logon leaves the session unconnected.
        EXPECT_EQ(FailureOf([&] { get(session, idCurrentUser); }).code, MAPI_E_NOT_INITIALIZED);
    }
}

TEST_F(CdoSessionTest, MembersNeedALogon)
{
    // Each pair holds a dispatch id and the kind of call it needs: the address book is a method,
    // the other three are property reads.
    const std::vector<std::pair<int, int>> members = {{idCurrentUser, IDispatch::PropertyGet},
                                                       {idInbox, IDispatch::PropertyGet},
                                                       {idOutbox, IDispatch::PropertyGet},
                                                       {idAddressBook, IDispatch::Method}};
    for (const auto& member : members)
        EXPECT_EQ(FailureOf([&] {
                      // The property reads get the nine address-book arguments too. The expected
                      // code therefore requires that the missing logon is reported before anything
                      // about the arguments. No ModalDriver exists here, so a dialog opened by
                      // mistake would have nobody to close it.
                      session->Invoke(member.first, member.second, addressBookArgs(EmptyParam(), QStringLiteral("x")));
                  }).code,
                  MAPI_E_NOT_INITIALIZED)
            << member.first;

    logon();
    const Variant recipients = recipientsOf(idInbox);
    // This object is obtained while connected and kept beyond the logoff. Holding it must not keep
    // the store reachable, which the last check proves by calling Resolve on it.
    const Variant recipient = recipients.Call(QStringLiteral("Add"), {Variant(QStringLiteral("Bob Baker"))});
    session->Invoke(idLogoff, IDispatch::Method, {});
    // The same loop as before the logon: a logoff has to bring the session back to exactly the
    // state that reports MAPI_E_NOT_INITIALIZED.
    for (const auto& member : members)
        EXPECT_EQ(FailureOf([&] {
                      session->Invoke(member.first, member.second, addressBookArgs(EmptyParam(), QStringLiteral("x")));
                  }).code,
                  MAPI_E_NOT_INITIALIZED)
            << member.first;
    // Objects handed out before the logoff cannot reach the store any more.
    EXPECT_EQ(FailureOf([&] { recipient.Call(QStringLiteral("Resolve")); }).code, MAPI_E_NOT_INITIALIZED);
}

TEST_F(CdoSessionTest, AnotherLogonReplacesTheFirst)
{
    // Both profiles share one store folder and differ in their user. "Home" names its user as
    // "carl" instead of by the full name, and the session must still present Carl Cole.
    setProfiles({{QStringLiteral("Work"), QStringLiteral("memory"), storeDir, QStringLiteral("Ann Archer")},
                 {QStringLiteral("Home"), QStringLiteral("memory"), storeDir, QStringLiteral("carl")}});
    logon(QStringLiteral("Work"));
    // There is no logoff in between. The second logon has to switch both the profile name and the
    // current user, so nothing remembered from "Work" may survive.
    logon(QStringLiteral("Home"));
    EXPECT_EQ(Variant(session).Get(QStringLiteral("Name")).toString(), QStringLiteral("Home"));
    EXPECT_EQ(get(session, idCurrentUser).Get(QStringLiteral("Name")).toString(), QStringLiteral("Carl Cole"));
}

class CdoProfileDialogTest : public CdoSessionTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because it configures a single profile of its own; the two
        // profiles set afterwards are the ones these tests need to make the dialog's choice
        // meaningful.
        CdoSessionTest::SetUp();
        setProfiles({{QStringLiteral("Work"), QStringLiteral("memory"), storeDir, QStringLiteral("Ann Archer")},
                     {QStringLiteral("Home"), QStringLiteral("memory"), storeDir, QStringLiteral("Carl Cole")}},
                    QStringLiteral("Work"));
    }
};

TEST_F(CdoProfileDialogTest, TheUserChoosesTheProfile)
{
    QStringList listed;
    QString preselected;
    // The driver must exist before Invoke, because the logon does not return until the modal
    // dialog is closed. The strings it fills are declared earlier and so outlive it. An ASSERT
    // inside the lambda leaves just the lambda, not the test.
    ModalDriver driver([&](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("profileList"));
        ASSERT_TRUE(list);
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        // With no current item the text stays empty, so the comparison with "Work" fails in the
        // ordinary way instead of dereferencing null.
        preselected = list->currentItem() ? list->currentItem()->text() : QString();
        const auto home = list->findItems(QStringLiteral("Home"), Qt::MatchExactly);
        ASSERT_EQ(home.size(), 1);
        // visualItemRect() gives viewport coordinates, so the click has to go to the viewport and
        // not to the list widget, whose origin can differ by its frame.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(home.front()).center());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    // As the program logs on with two or more profiles: no name, show the dialog.
    session->Invoke(idLogon, IDispatch::Method, logonArgs(QString(), true));
    EXPECT_TRUE(driver.ran());
    EXPECT_EQ(listed, ProfileNames()); // every profile, in the registry's order
    EXPECT_EQ(preselected, QStringLiteral("Work"));
    // "Work" was preselected but "Home" was clicked, so this tells a logon that uses the user's
    // choice from one that uses the preselection.
    EXPECT_EQ(Variant(session).Get(QStringLiteral("Name")).toString(), QStringLiteral("Home"));
    EXPECT_EQ(get(session, idCurrentUser).Get(QStringLiteral("Name")).toString(), QStringLiteral("Carl Cole"));
}

TEST_F(CdoProfileDialogTest, CancelFailsWithUserCancel)
{
    ModalDriver driver([](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    // Closing the dialog with Cancel surfaces as a failure of the logon call itself, with a code
    // distinct from MAPI_E_LOGON_FAILED, so a caller can tell a change of mind from a broken
    // profile.
    const Failure f = FailureOf([&] { session->Invoke(idLogon, IDispatch::Method, logonArgs(QString(), true)); });
    EXPECT_TRUE(driver.ran());
    EXPECT_EQ(f.code, MAPI_E_USER_CANCEL);
    EXPECT_EQ(FailureOf([&] { get(session, idCurrentUser); }).code, MAPI_E_NOT_INITIALIZED);
}

TEST_F(CdoProfileDialogTest, ANameThatSettlesTheLogonShowsNoDialog)
{
    // The dialog is not expected. The driver is there so that, should it open after all, it is
    // rejected and the test fails on ran() instead of waiting for input.
    ModalDriver driver([](QDialog* dialog) { dialog->reject(); });
    session->Invoke(idLogon, IDispatch::Method, logonArgs(QStringLiteral("Home"), true));
    EXPECT_FALSE(driver.ran());
    EXPECT_EQ(Variant(session).Get(QStringLiteral("Name")).toString(), QStringLiteral("Home"));
}

TEST_F(CdoSessionTest, ResolvesNamesOnATemporaryMessage)
{
    logon();
    // S_OK in the failure field means that Resolve must succeed; FailureOf reports that same value
    // when nothing is thrown, so one comparison covers both outcomes.
    struct Case {
        QString name;
        QString id;     // the store id the recipient resolves to; empty when it fails
        HRESULT failure;
    };
    // Matching goes from exact to prefix: "Bobby" fits one entry, while "Bob" fits two and is
    // ambiguous. The empty name would be a prefix of every entry, yet it must count as not found,
    // not as ambiguous.
    const Case cases[] = {
        {QStringLiteral("bob baker"), QStringLiteral("bob"), S_OK},        // exact name, any case
        {QStringLiteral("Bobby"), QStringLiteral("bobby"), S_OK},          // unique prefix of a name
        {QStringLiteral("c.cole@"), QStringLiteral("carl"), S_OK},         // unique prefix of an address
        {QStringLiteral("Team Calendar"), QStringLiteral("team"), S_OK},   // a group
        {QStringLiteral("Bob"), QString(), MAPI_E_AMBIGUOUS_RECIP},        // Bob Baker and Bobby Tables
        {QStringLiteral("Zelda"), QString(), MAPI_E_NOT_FOUND},
        {QString(), QString(), MAPI_E_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // As the program asks for an entry identifier: folder 15, a new message, a new recipient.
        const Variant recipient = recipientsOf(idInbox).Call(QStringLiteral("Add"));
        recipient.Put(QStringLiteral("Name"), Variant(c.name));
        const Failure f = FailureOf([&] { recipient.Call(QStringLiteral("Resolve")); });
        EXPECT_EQ(f.code, c.failure) << c.name.toStdString();
        // An empty name is left out because contains() with an empty string is true for any
        // message and would prove nothing.
        if (c.failure == MAPI_E_NOT_FOUND && !c.name.isEmpty()) {
            EXPECT_TRUE(f.message.contains(c.name)) << f.message.toStdString();
        }
        // For an unresolved recipient, reading ID throws before the inner checks run, so c.id is
        // compared just for the resolved ones. "Bob" shows the difference in codes: Resolve fails
        // with MAPI_E_AMBIGUOUS_RECIP, but reading its ID afterwards gives MAPI_E_NOT_FOUND.
        const Failure idRead = FailureOf([&] {
            const auto decoded = DecodeEntryId(recipient.Get(QStringLiteral("ID")).toString());
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->storeId, c.id);
        });
        // An unresolved recipient has no identifier.
        EXPECT_EQ(idRead.code, c.id.isEmpty() ? MAPI_E_NOT_FOUND : S_OK) << c.name.toStdString();
    }
}

TEST_F(CdoSessionTest, RecipientsCollectionAsTheProgramFillsIt)
{
    logon();
    // As the program seeds the address book: folder 16, Add(name), then Item(k).Resolve.
    const Variant recipients = recipientsOf(idOutbox);
    const QStringList names = {QStringLiteral("Bob Baker"), QStringLiteral("Team Calendar"), QStringLiteral("carl")};
    // The collection counts from 1 and the QStringList from 0: k = 1 adds names[0] and resolves
    // Item(1). This works because Add appends at the end, so Item(k) is the recipient just added.
    for (int k = 1; k <= names.size(); ++k) {
        recipients.Call(QStringLiteral("Add"), {Variant(names[k - 1])});
        recipients.Call(QStringLiteral("Item"), {Variant(k)}).Call(QStringLiteral("Resolve"));
    }
    EXPECT_EQ(recipients.Get(QStringLiteral("Count")).toInt(), 3);
    // The third recipient was added as "carl". Finding the full name through a second Item(3) call
    // shows that Resolve changed the collection's own recipient and not a detached copy.
    EXPECT_EQ(recipients.Call(QStringLiteral("Item"), {Variant(3)}).Get(QStringLiteral("Name")).toString(),
              QStringLiteral("Carl Cole"));
    EXPECT_EQ(recipients.Call(QStringLiteral("Item"), {Variant(2)}).Get(QStringLiteral("DisplayType")).toInt(), 1);
    // With three recipients, 4 is one past the end and 0 is one before the start. Both must fail;
    // an index counted from zero would let 0 through.
    EXPECT_EQ(FailureOf([&] { recipients.Call(QStringLiteral("Item"), {Variant(4)}); }).code, MAPI_E_NOT_FOUND);
    EXPECT_EQ(FailureOf([&] { recipients.Call(QStringLiteral("Item"), {Variant(0)}); }).code, MAPI_E_NOT_FOUND);

    // A new name undoes the resolution; resolving gives the entry's own name.
    const Variant first = recipients.Call(QStringLiteral("Item"), {Variant(1)});
    first.Put(QStringLiteral("Name"), Variant(QStringLiteral("Dora")));
    EXPECT_EQ(FailureOf([&] { first.Get(QStringLiteral("ID")); }).code, MAPI_E_NOT_FOUND);
    first.Call(QStringLiteral("Resolve"));
    EXPECT_EQ(first.Get(QStringLiteral("Name")).toString(), QStringLiteral("Dora Diaz"));
    EXPECT_EQ(DecodeEntryId(first.Get(QStringLiteral("ID")).toString())->storeId, QStringLiteral("dora"));

    // Add with an entry identifier gives a recipient resolved at once.
    const QString teamId = recipients.Call(QStringLiteral("Item"), {Variant(2)}).Get(QStringLiteral("ID")).toString();
    // The fourth argument carries the identifier, and the three before it are left out. The name
    // is then taken from the entry the identifier points to, without a call to Resolve.
    const Variant byId = recipients.Call(QStringLiteral("Add"), {EmptyParam(), EmptyParam(), EmptyParam(), Variant(teamId)});
    EXPECT_EQ(byId.Get(QStringLiteral("Name")).toString(), QStringLiteral("Team Calendar"));
    // Text that is not a valid entry identifier fails in Add itself, with its own code, so it
    // cannot be mistaken for a name that was not found.
    EXPECT_EQ(FailureOf([&] { recipients.Call(QStringLiteral("Add"), {EmptyParam(), EmptyParam(), EmptyParam(),
                                                                       Variant(QStringLiteral("00FF"))}); })
                  .code,
              MAPI_E_INVALID_ENTRYID);
}

TEST_F(CdoSessionTest, MessagesAreNeverSavedOrSent)
{
    logon();
    // The first argument of Add on a message collection is the subject, whereas on a recipients
    // collection it is the name.
    const Variant message = get(session, idOutbox).Get(QStringLiteral("Messages")).Call(QStringLiteral("Add"),
                                                                                        {Variant(QStringLiteral("Hi"))});
    EXPECT_EQ(message.Get(QStringLiteral("Subject")).toString(), QStringLiteral("Hi"));
    for (const char* member : {"Update", "Send"})
        EXPECT_EQ(FailureOf([&] { message.Call(QString::fromLatin1(member)); }).code, MAPI_E_NO_SUPPORT) << member;
}

// Picks the named rows of the address list, adds them to the well and confirms, as a person would.
void chooseAndConfirm(QDialog* dialog, const QStringList& names)
{
    // The widgets are found by object name, so renaming them in the dialog breaks these tests. An
    // empty list of names skips the loop and just presses OK, which
    // AddressBookStartsFromTheResolvedRecipientsPassedIn uses.
    auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("addressList"));
    auto* add = dialog->findChild<QPushButton*>(QStringLiteral("addButton"));
    ASSERT_TRUE(list && add);
    for (const QString& name : names) {
        // The match is exact and on column 0, and must be unique; otherwise the click below could
        // pick a different entry than the one named.
        const auto rows = list->findItems(name, Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1) << name.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows.front()).center());
        QTest::mouseClick(add, Qt::LeftButton);
    }
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
}

// Reads the names in the well from top to bottom. A dialog without a "wellList" also gives an
// empty list.
QStringList wellOf(QDialog* dialog)
{
    QStringList names;
    if (auto* well = dialog->findChild<QListWidget*>(QStringLiteral("wellList")))
        for (int i = 0; i < well->count(); ++i)
            names << well->item(i)->text();
    return names;
}

TEST_F(CdoSessionTest, AddressBookAnswersPersonsAndGroupsWithTheirMembers)
{
    logon();
    QString title;
    QStringList wellAtStart;
    ModalDriver driver([&](QDialog* dialog) {
        title = dialog->windowTitle();
        // The well is read before any click, so it shows what the dialog started with and not what
        // the driver added.
        wellAtStart = wellOf(dialog);
        chooseAndConfirm(dialog, {QStringLiteral("Carl Cole"), QStringLiteral("Team Calendar")});
    });
    // As the program's "Select Calendars": no recipients passed in.
    const Variant answer =
        session->Invoke(idAddressBook, IDispatch::Method, addressBookArgs(EmptyParam(), QStringLiteral("Select Calendars")));
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(title, QStringLiteral("Select Calendars"));
    EXPECT_TRUE(wellAtStart.isEmpty());

    // The answer keeps the order in which the entries were added to the well: Carl Cole is item 1
    // and the team is item 2.
    ASSERT_EQ(answer.Get(QStringLiteral("Count")).toInt(), 2);
    const Variant person = answer.Call(QStringLiteral("Item"), {Variant(1)});
    EXPECT_EQ(person.Get(QStringLiteral("DisplayType")).toInt(), 0);
    EXPECT_EQ(person.Get(QStringLiteral("Name")).toString(), QStringLiteral("Carl Cole"));
    const Variant group = answer.Call(QStringLiteral("Item"), {Variant(2)});
    EXPECT_EQ(group.Get(QStringLiteral("DisplayType")).toInt(), 1);
    EXPECT_EQ(group.Get(QStringLiteral("Name")).toString(), QStringLiteral("Team Calendar"));
    // From a recipient the members are reached through its AddressEntry. CurrentUser, by contrast,
    // offers Members directly. The count is asserted first because the loop below reads exactly
    // three items.
    const Variant members = group.Get(QStringLiteral("AddressEntry")).Get(QStringLiteral("Members"));
    ASSERT_EQ(members.Get(QStringLiteral("Count")).toInt(), 3);
    QStringList names;
    for (int j = 1; j <= 3; ++j)
        names << members.Call(QStringLiteral("Item"), {Variant(j)}).Get(QStringLiteral("Name")).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann Archer"), QStringLiteral("Bob Baker"), QStringLiteral("Dora Diaz")}));
}

TEST_F(CdoSessionTest, AddressBookStartsFromTheResolvedRecipientsPassedIn)
{
    logon();
    const Variant recipients = recipientsOf(idOutbox);
    for (const char* name : {"Team Calendar", "Bob Baker"}) {
        recipients.Call(QStringLiteral("Add"), {Variant(QString::fromLatin1(name))}).Call(QStringLiteral("Resolve"));
    }
    // Added without a Resolve call, so this recipient has no entry behind it. It must be missing
    // from the well and from the answer, which is why three recipients go in and two come out.
    recipients.Call(QStringLiteral("Add"), {Variant(QStringLiteral("never resolved"))});

    QStringList wellAtStart;
    ModalDriver driver([&](QDialog* dialog) {
        wellAtStart = wellOf(dialog);
        // With nothing to pick, this confirms at once, so the answer consists purely of what the
        // dialog took over from the collection, in the same order.
        chooseAndConfirm(dialog, {});
    });
    const Variant answer =
        session->Invoke(idAddressBook, IDispatch::Method, addressBookArgs(recipients, QStringLiteral("Edit Calendars")));
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(wellAtStart, (QStringList{QStringLiteral("Team Calendar"), QStringLiteral("Bob Baker")}));
    ASSERT_EQ(answer.Get(QStringLiteral("Count")).toInt(), 2);
    EXPECT_EQ(answer.Call(QStringLiteral("Item"), {Variant(1)}).Get(QStringLiteral("DisplayType")).toInt(), 1);
    EXPECT_EQ(answer.Call(QStringLiteral("Item"), {Variant(2)}).Get(QStringLiteral("Name")).toString(),
              QStringLiteral("Bob Baker"));
    // The answer is a collection of its own: the one passed in is untouched.
    EXPECT_EQ(recipients.Get(QStringLiteral("Count")).toInt(), 3);
}

TEST_F(CdoSessionTest, AddressBookCancelFailsWithUserCancel)
{
    logon();
    ModalDriver driver([](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    // Cancel is reported as a failure and not as an empty collection, so a caller can tell it from
    // a confirmed but empty choice. The code is the one a cancelled profile dialog gives.
    const Failure f = FailureOf([&] {
        session->Invoke(idAddressBook, IDispatch::Method, addressBookArgs(EmptyParam(), QStringLiteral("Select Calendars")));
    });
    EXPECT_TRUE(driver.ran());
    EXPECT_EQ(f.code, MAPI_E_USER_CANCEL);
}

TEST_F(CdoSessionTest, AddressBookRefusesSomethingElseAsRecipients)
{
    logon();
    ModalDriver driver([](QDialog* dialog) { dialog->reject(); });
    // "Bob Baker" would resolve as a name, but a bare string is not a recipients collection and
    // must not be taken for one. The refusal has to come before the dialog is shown, hence the
    // check that the driver did not run.
    const Failure f = FailureOf([&] {
        session->Invoke(idAddressBook, IDispatch::Method,
                        addressBookArgs(Variant(QStringLiteral("Bob Baker")), QStringLiteral("Select Calendars")));
    });
    EXPECT_EQ(f.code, MAPI_E_INVALID_PARAMETER);
    EXPECT_FALSE(driver.ran());
}

} // namespace
