// The address-book and profile dialogs, driven as a person would: typing, clicking rows and buttons
// while the modal dialog runs.
#include "i18n/RVLanguage.h"
#include "messaging/dialogs/messagingdialogs.h"
#include "platform/vcl/appcursor.h"
#include "modaldialog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <optional>

using namespace messaging;
using testsupport::child;
using testsupport::whenOpen;

namespace {

// An address book in memory, resolving names the way the store interface promises.
class FakeStore : public CalendarStore {
public:
    // The rows are in alphabetical order, and the tests lean on that for what they expect to see
    // and for the order of added entries. Marco and Maria share the prefix "Mar" so a lookup can
    // be ambiguous, and Management has an empty address. A new entry must not disturb those cases.
    std::vector<AddressEntry> book{
        {EntryKind::Person, "p-anna", "Anna Lindqvist", "anna.lindqvist@example.org"},
        {EntryKind::Group, "g-dev", "Developers", "dev-team@example.org"},
        {EntryKind::Person, "p-ingrid", "Ingrid Berg", "ingrid.berg@example.org"},
        {EntryKind::Group, "g-mgmt", "Management", ""},
        {EntryKind::Person, "p-marco", "Marco Bellini", "marco.bellini@example.org"},
        {EntryKind::Person, "p-maria", "Maria Santos", "maria.santos@example.org"},
        {EntryKind::Person, "p-tomas", "Tomas Eriksson", "t.eriksson@example.org"},
    };
    // Counts failed lookups as well as successful ones, so a test can prove that adding a clicked
    // row did not go through name resolution.
    int resolveCalls = 0;

    std::vector<AddressEntry> addressBook() override { return book; }
    std::optional<AddressEntry> entryById(const QString& id) override
    {
        for (const auto& e : book)
            if (e.id == id)
                return e;
        return std::nullopt;
    }
    std::vector<AddressEntry> members(const QString&) override { return {}; }
    AddressEntry resolve(const QString& name) override
    {
        ++resolveCalls;
        // This one name stands for a store that cannot be reached. It is tested before the book,
        // so no entry is needed to reach the Unavailable branch.
        if (name == "offline")
            throw StoreError(StoreError::Kind::Unavailable, "the store folder is gone");
        // A full display name, in whatever case, is settled before prefixes are tried, so it would
        // win even if it were also the start of a longer name.
        for (const auto& e : book)
            if (e.displayName.compare(name, Qt::CaseInsensitive) == 0)
                return e;
        std::vector<AddressEntry> hits;
        // Name and address are tested in one condition, so an entry matching on both counts once:
        // "ingr" fits Ingrid Berg's name and address yet gives one hit. "t.erik" fits Tomas by
        // address alone.
        for (const auto& e : book)
            if (e.displayName.startsWith(name, Qt::CaseInsensitive) || e.email.startsWith(name, Qt::CaseInsensitive))
                hits.push_back(e);
        if (hits.empty())
            throw StoreError(StoreError::Kind::NotFound, name);
        // "Mar" collects Marco Bellini and Maria Santos, two hits, and so ends here rather than
        // returning the first.
        if (hits.size() > 1)
            throw StoreError(StoreError::Kind::Ambiguous, name);
        return hits.front();
    }
    // The first row of the book doubles as the current user, so the book must not be empty when
    // this is called.
    AddressEntry currentUser() override { return book.front(); }
    bool hasCalendar(const QString&) override { return true; }
    bool detailsShared(const QString&) override { return true; }
    std::vector<Appointment> appointments(const QString&, TDateTime, TDateTime) override { return {}; }
    // Builds a string of slotCount identical characters, so its length matches the number of slots
    // asked for.
    QString freeBusy(const QString&, TDateTime, int, int slotCount) override { return QString(slotCount, '0'); }

    // Exact and case-sensitive, unlike resolve, and it leaves resolveCalls alone. A misspelt
    // fixture name throws instead of yielding a blank entry that might let a test pass.
    AddressEntry byName(const QString& name) const
    {
        for (const auto& e : book)
            if (e.displayName == name)
                return e;
        throw std::logic_error("no such fixture entry");
    }
};

// Copies the texts in row order, so the result can still be compared after the dialog has closed.
QStringList wellNames(QDialog& dialog)
{
    QStringList names;
    auto* well = child<QListWidget>(dialog, "wellList");
    for (int i = 0; i < well->count(); ++i)
        names << well->item(i)->text();
    return names;
}

// Looks at hidden rows too, so a row that the search has filtered out is still found here.
QTreeWidgetItem* rowNamed(QTreeWidget* list, const QString& name)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name)
            return list->topLevelItem(i);
    // A non-fatal failure is used because the fatal ASSERT macros need a function returning void.
    // Callers have to check for the null that follows.
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
}

void clickRow(QTreeWidget* list, const QString& name, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTreeWidgetItem* row = rowNamed(list, name);
    // A failed ASSERT leaves this helper but not the test that called it, which carries on without
    // the click.
    ASSERT_NE(row, nullptr);
    // Item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates, so the click must go there and not to the list itself. The row has to be
    // showing for its centre to be a usable spot.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(row).center());
}

void doubleClickRow(QTreeWidget* list, const QString& name)
{
    QTreeWidgetItem* row = rowNamed(list, name);
    ASSERT_NE(row, nullptr);
    const QPoint at = list->visualItemRect(row).center();
    // A double click is a press/release followed by a double-click event on the same spot.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // The plain click before this has already made the row the selected one, as happens with a
    // real mouse.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

QStringList names(const std::vector<AddressEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.displayName;
    return out;
}

// GoogleTest builds a new fixture object for each test, so changes to the store or the request do
// not leak into the next one. Inside a test that loops over cases, though, the same members are
// carried from case to case.
class AddressBookDialogTest : public ::testing::Test {
protected:
    FakeStore store;
    // Tests adjust single fields of this before running the dialog; as it stands, several entries
    // may be added and a typed prefix is resolved.
    AddressBookRequest request{"Select Calendars", "&Add", false, true, {}};
    // Something the dialog must leave alone when cancelled.
    std::vector<AddressEntry> chosen{{EntryKind::Person, "keep", "Untouched", ""}};
};

TEST_F(AddressBookDialogTest, ShowsTitleToLabelAndInitialEntriesThenCancelLeavesChoiceAlone)
{
    request.title = "Edit Calendars";
    // Maria is listed twice on purpose, with another entry between, so that dropping the repeat
    // also shows that the first position is the one kept.
    request.initial = {store.byName("Maria Santos"), store.byName("Developers"), store.byName("Maria Santos")};
    QString title, addText;
    QKeySequence addShortcut;
    QStringList well;
    // The callback must be registered before the dialog is run, because the run call blocks until
    // the dialog closes. What it sees is copied into locals declared outside, to be checked
    // afterwards.
    whenOpen([&](QDialog& d) {
        title = d.windowTitle();
        addText = child<QPushButton>(d, "addButton")->text();
        addShortcut = child<QPushButton>(d, "addButton")->shortcut();
        well = wellNames(d);
        // Work that Cancel must throw away.
        doubleClickRow(child<QTreeWidget>(d, "addressList"), "Ingrid Berg");
        // Two distinct initial entries plus Ingrid make three. This proves the double click took
        // effect, so Cancel really has something to discard.
        EXPECT_EQ(wellNames(d).size(), 3);
        QTest::mouseClick(child<QPushButton>(d, "cancelButton"), Qt::LeftButton);
    });
    EXPECT_FALSE(RunAddressBookDialog(store, request, chosen));
    EXPECT_EQ(title, "Edit Calendars");
    // Only the beginning is compared, which leaves room for the caption to carry more after the
    // requested text.
    EXPECT_TRUE(addText.startsWith("&Add")) << addText.toStdString();
    // Qt derives a button's shortcut from the ampersand in its text, so "&Add" must answer to
    // Alt+A.
    EXPECT_EQ(addShortcut, QKeySequence(Qt::ALT | Qt::Key_A));
    // A person passed in twice is one entry.
    EXPECT_EQ(well, QStringList({"Maria Santos", "Developers"}));
    // A fatal check, because the next line indexes the vector.
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].id, "keep");
}

TEST_F(AddressBookDialogTest, SearchFiltersPersonsAndGroupsByNameOrAddress)
{
    struct Case { QString typed; QStringList visible; };
    // The filter finds text anywhere in a name or address, not just at the start: "berg" finds
    // Ingrid Berg by her last name. That is looser than the prefix match in resolve, so a row can
    // be visible for text that resolve would refuse.
    const std::vector<Case> cases{
        {"", {"Anna Lindqvist", "Developers", "Ingrid Berg", "Management", "Marco Bellini", "Maria Santos", "Tomas Eriksson"}},
        {"MAR", {"Marco Bellini", "Maria Santos"}},
        {"man", {"Management"}},                     // a group without an address
        {"dev-team", {"Developers"}},                 // by address only
        {"eriksson@", {"Tomas Eriksson"}},
        {"berg", {"Ingrid Berg"}},
        {"nobody here", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QStringList visible, kinds;
        whenOpen([&](QDialog& d) {
            auto* list = child<QTreeWidget>(d, "addressList");
            // Each case opens a new dialog with an empty search box. Typing the empty text sends
            // no keys, so the first case sees the unfiltered list.
            QTest::keyClicks(child<QLineEdit>(d, "searchEdit"), c.typed);
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = list->topLevelItem(i);
                // Filtering hides rows and leaves them in the tree, so topLevelItemCount alone
                // would not tell what the user sees.
                if (!row->isHidden()) {
                    visible << row->text(0);
                    kinds << row->text(2);
                    // Column 0 holds the name, column 1 the address and column 2 the kind. The
                    // name is used as the key to look up what the other two should say.
                    EXPECT_EQ(row->text(1), store.byName(row->text(0)).email);
                }
            }
        });
        // The callback presses no closing button, and the run is expected to end like a cancel,
        // with false.
        EXPECT_FALSE(RunAddressBookDialog(store, request, chosen));
        EXPECT_EQ(visible, c.visible);
        for (int i = 0; i < visible.size(); ++i)
            EXPECT_EQ(kinds[i], store.byName(visible[i]).kind == EntryKind::Group ? "Group" : "Person");
    }
}

TEST_F(AddressBookDialogTest, AddAndRemoveThenOkReturnsTheWellInOrder)
{
    // Starting with one entry shows that later additions go behind it.
    request.initial = {store.byName("Tomas Eriksson")};
    whenOpen([&](QDialog& d) {
        auto* list = child<QTreeWidget>(d, "addressList");
        auto* add = child<QPushButton>(d, "addButton");
        doubleClickRow(list, "Marco Bellini");
        // Two rows at once: they arrive in list order.
        clickRow(list, "Management");
        // The plain click before this replaces the selection left by the double click on Marco;
        // the Control click then extends it. Management is clicked first, yet Anna is expected
        // ahead of it.
        clickRow(list, "Anna Lindqvist", Qt::ControlModifier);
        QTest::mouseClick(add, Qt::LeftButton);
        // Found by searching, picked with the keyboard.
        QTest::keyClicks(child<QLineEdit>(d, "searchEdit"), "maria");
        // Down in the search box has to move on to the filtered list and pick a row there, since
        // the next key is sent to the list. Only Maria Santos matches "maria".
        QTest::keyClick(child<QLineEdit>(d, "searchEdit"), Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible()) << "Enter in the list must add, not close the dialog";
        EXPECT_EQ(wellNames(d), QStringList({"Tomas Eriksson", "Marco Bellini", "Anna Lindqvist", "Management",
                                             "Maria Santos"}));
        // Remove the first entry by button and the third by the Delete key.
        auto* well = child<QListWidget>(d, "wellList");
        auto* remove = child<QPushButton>(d, "removeButton");
        // With no row chosen in the well there is nothing to remove, so the button must stay
        // disabled until setCurrentRow below.
        EXPECT_FALSE(remove->isEnabled());
        well->setCurrentRow(0);
        EXPECT_TRUE(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        // Rows have moved up after the first removal: Marco, Anna, Management, Maria. Row 1 is
        // therefore Anna, who was third at the start, and Marco, Management and Maria remain.
        well->setCurrentRow(1);
        QTest::keyClick(well, Qt::Key_Delete);
        QTest::mouseClick(child<QPushButton>(d, "okButton"), Qt::LeftButton);
    });
    ASSERT_TRUE(RunAddressBookDialog(store, request, chosen));
    EXPECT_EQ(names(chosen), QStringList({"Marco Bellini", "Management", "Maria Santos"}));
    // Checked fatally before the entries are indexed. The lines after it make sure whole entries
    // come back, with kind, id and address, and not just display names.
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[1].kind, EntryKind::Group);
    EXPECT_EQ(chosen[1].id, "g-mgmt");
    EXPECT_EQ(chosen[0].email, "marco.bellini@example.org");
}

// A person or group in the well twice would become two identical columns: every way of adding someone
// who is already there leaves the well as it was.
TEST_F(AddressBookDialogTest, SomeoneAlreadyInTheWellIsNotAddedAgain)
{
    request.initial = {store.byName("Marco Bellini"), store.byName("Developers"), store.byName("Marco Bellini")};
    whenOpen([&](QDialog& d) {
        const QStringList start({"Marco Bellini", "Developers"});
        EXPECT_EQ(wellNames(d), start) << "the passed-in list keeps each entry once";
        auto* list = child<QTreeWidget>(d, "addressList");
        auto* search = child<QLineEdit>(d, "searchEdit");
        doubleClickRow(list, "Marco Bellini");
        EXPECT_EQ(wellNames(d), start) << "double click";
        clickRow(list, "Developers");
        // The selection mixes someone already in the well with someone new. The duplicate must be
        // skipped without holding back Ingrid.
        clickRow(list, "Ingrid Berg", Qt::ControlModifier);
        QTest::mouseClick(child<QPushButton>(d, "addButton"), Qt::LeftButton);
        EXPECT_EQ(wellNames(d), QStringList({"Marco Bellini", "Developers", "Ingrid Berg"})) << "add button";
        // A prefix of Marco's address, so the duplicate has to be recognised from the resolved
        // entry; the typed text itself matches no name in the well.
        QTest::keyClicks(search, "marco.bell");
        QTest::keyClick(search, Qt::Key_Return);
        EXPECT_EQ(wellNames(d), QStringList({"Marco Bellini", "Developers", "Ingrid Berg"})) << "typed address";
        QTest::mouseClick(child<QPushButton>(d, "okButton"), Qt::LeftButton);
    });
    ASSERT_TRUE(RunAddressBookDialog(store, request, chosen));
    EXPECT_EQ(names(chosen), QStringList({"Marco Bellini", "Developers", "Ingrid Berg"}));
}

TEST_F(AddressBookDialogTest, OkWithAnEmptyWellReturnsNoEntries)
{
    whenOpen([&](QDialog& d) { QTest::mouseClick(child<QPushButton>(d, "okButton"), Qt::LeftButton); });
    // The fixture's vector starts with one entry, so an empty result shows that OK replaces the
    // contents and does not append to them.
    ASSERT_TRUE(RunAddressBookDialog(store, request, chosen));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(AddressBookDialogTest, TypedNamesAreResolvedOrRefusedWithTheDialogStillOpen)
{
    // An empty added means the name must be refused, and messagePart is then the text expected in
    // the message label. viaButton chooses between clicking Add and pressing Return in the search
    // box.
    struct Case { bool force; QString typed; bool viaButton; QString added; QString messagePart; };
    // The three refusals with forcing on follow the store's errors: Ambiguous for "Mar", NotFound
    // for "Zacharias" and Unavailable for "offline". With forcing off, a complete name or address
    // is still accepted.
    const std::vector<Case> cases{
        {true, "Ingrid Berg", false, "Ingrid Berg", ""},
        {true, "ingr", true, "Ingrid Berg", ""},          // unique prefix of a name
        {true, "t.erik", false, "Tomas Eriksson", ""},     // unique prefix of an address
        {true, "dev", false, "Developers", ""},            // groups resolve too
        {true, "Mar", false, "", "more than one"},
        {true, "Zacharias", true, "", "No entry"},
        {true, "offline", false, "", "could not be checked"},
        {false, "ingrid berg", false, "Ingrid Berg", ""},  // a full name needs no forcing
        {false, "dev-team@example.org", true, "Developers", ""},
        {false, "ingr", false, "", "No entry"},            // a prefix does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.typed + (c.force ? " forced" : " not forced")).toStdString());
        request.forceResolution = c.force;
        QStringList well;
        QString message;
        bool stayedOpen = false;
        QString searchAfter;
        whenOpen([&](QDialog& d) {
            auto* search = child<QLineEdit>(d, "searchEdit");
            QTest::keyClicks(search, c.typed);
            if (c.viaButton)
                QTest::mouseClick(child<QPushButton>(d, "addButton"), Qt::LeftButton);
            else
                QTest::keyClick(search, Qt::Key_Return);
            // Read before OK is clicked below, since that click closes the dialog and would make
            // the answer false for a different reason.
            stayedOpen = d.isVisible();
            well = wellNames(d);
            message = child<QLabel>(d, "messageLabel")->text();
            searchAfter = search->text();
            // OK is pressed after a refusal too. The refused text still stands in the search box
            // then, and it must not slip into the result.
            QTest::mouseClick(child<QPushButton>(d, "okButton"), Qt::LeftButton);
        });
        ASSERT_TRUE(RunAddressBookDialog(store, request, chosen));
        EXPECT_TRUE(stayedOpen);
        if (c.added.isEmpty()) {
            EXPECT_TRUE(well.isEmpty());
            EXPECT_TRUE(message.contains(c.messagePart)) << message.toStdString();
            EXPECT_EQ(searchAfter, c.typed) << "a refused name stays for correcting";
            // The vector still holds the previous case's result when the dialog starts, so this
            // also fails if OK does not overwrite it.
            EXPECT_TRUE(chosen.empty());
        } else {
            EXPECT_EQ(well, QStringList{c.added});
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            // Success empties the search box, so the next name can be typed straight away; a
            // refusal keeps the text, as checked above.
            EXPECT_TRUE(searchAfter.isEmpty());
            EXPECT_EQ(names(chosen), QStringList{c.added});
        }
    }
}

TEST_F(AddressBookDialogTest, TypingDropsAnEarlierPickSoAddTakesTheTypedName)
{
    // Marco stays listed under "ma", but what was typed last is what Add means.
    QStringList afterTyped;
    whenOpen([&](QDialog& d) {
        auto* list = child<QTreeWidget>(d, "addressList");
        auto* add = child<QPushButton>(d, "addButton");
        clickRow(list, "Marco Bellini");
        // As a name prefix "ma" fits Management, Marco Bellini and Maria Santos, so resolving it
        // must fail.
        QTest::keyClicks(child<QLineEdit>(d, "searchEdit"), "ma");
        QTest::mouseClick(add, Qt::LeftButton);
        afterTyped = wellNames(d);
        // Picking again after typing adds the pick.
        clickRow(list, "Marco Bellini");
        // The search box still holds the refused "ma" here, yet the row clicked last decides what
        // is added.
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "okButton"), Qt::LeftButton);
    });
    ASSERT_TRUE(RunAddressBookDialog(store, request, chosen));
    EXPECT_TRUE(afterTyped.isEmpty()) << "\"ma\" is ambiguous and must not add the earlier pick";
    // The single lookup is the one for "ma". The second Add takes the clicked row directly,
    // without asking the store to resolve a name.
    EXPECT_EQ(store.resolveCalls, 1);
    EXPECT_EQ(names(chosen), QStringList{"Marco Bellini"});
}

TEST_F(AddressBookDialogTest, OneAddressKeepsASingleEntry)
{
    request.oneAddress = true;
    // Two entries are passed although one is allowed; the first, Anna, is the one to survive.
    request.initial = {store.byName("Anna Lindqvist"), store.byName("Ingrid Berg")};
    QStringList first, afterAdd;
    whenOpen([&](QDialog& d) {
        first = wellNames(d);
        auto* list = child<QTreeWidget>(d, "addressList");
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        doubleClickRow(list, "Developers");
        // Developers has replaced Anna by now, and this typed name must replace Developers in
        // turn. Both ways of adding therefore have to swap the entry, not extend the well.
        QTest::keyClicks(child<QLineEdit>(d, "searchEdit"), "tomas eriksson");
        QTest::keyClick(child<QLineEdit>(d, "searchEdit"), Qt::Key_Return);
        afterAdd = wellNames(d);
        QTest::mouseClick(child<QPushButton>(d, "okButton"), Qt::LeftButton);
    });
    ASSERT_TRUE(RunAddressBookDialog(store, request, chosen));
    EXPECT_EQ(first, QStringList{"Anna Lindqvist"});
    EXPECT_EQ(afterAdd, QStringList{"Tomas Eriksson"});
    EXPECT_EQ(names(chosen), QStringList{"Tomas Eriksson"});
}

TEST_F(AddressBookDialogTest, RendersForALook)
{
    request.initial = {store.byName("Maria Santos"), store.byName("Developers")};
    QImage shot;
    whenOpen([&](QDialog& d) {
        // The ambiguous "ma" is chosen so that the picture shows a filtered list together with the
        // refusal message.
        QTest::keyClicks(child<QLineEdit>(d, "searchEdit"), "ma");
        QTest::keyClick(child<QLineEdit>(d, "searchEdit"), Qt::Key_Return);
        // The picture has to be taken inside the callback, while the dialog is still open.
        shot = d.grab().toImage();
    });
    RunAddressBookDialog(store, request, chosen);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 600);
    EXPECT_GE(shot.height(), 350);
    // Saving is part of the test, so it also fails when the render folder cannot be written to.
    EXPECT_TRUE(shot.save(testsupport::renderDir() + "/addressbook_dialog.png"));
}

TEST(ProfileDialogTest, PreselectsTheDefaultAndReturnsTheChoice)
{
    // An empty pick means no row is clicked. ok says both which button ends the dialog and what
    // the run must return; with doubleClick no button is pressed.
    struct Case { QStringList profiles; QString defaultProfile; QString preselected; QString pick; bool ok; bool doubleClick; };
    const std::vector<Case> cases{
        {{"Work", "Demo", "Home"}, "Demo", "Demo", "", true, false},      // OK keeps the default
        {{"Work", "Demo", "Home"}, "Demo", "Demo", "Home", true, false},  // another one, clicked
        {{"Work", "Demo", "Home"}, "Demo", "Demo", "Work", true, true},   // double click confirms
        {{"Work", "Demo"}, "Gone", "Work", "", true, false},              // a stale default: the first
        {{"Work", "Demo"}, "Demo", "Demo", "Work", false, false},         // Cancel
        {{}, "", "", "", false, false},                                     // nothing to choose
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.profiles.join(",") + " pick " + c.pick).toStdString());
        QString preselected, title;
        bool okEnabled = false;
        whenOpen([&](QDialog& d) {
            title = d.windowTitle();
            auto* list = child<QListWidget>(d, "profileList");
            auto* ok = child<QPushButton>(d, "okButton");
            // The list has no current item when there are no profiles, so the pointer is tested
            // before its text is read.
            preselected = list->currentItem() ? list->currentItem()->text() : QString();
            okEnabled = ok->isEnabled();
            if (!c.pick.isEmpty()) {
                // value(0) gives a null pointer when nothing matches, where indexing an empty list
                // would be invalid. The ASSERT after it leaves just this callback.
                QListWidgetItem* item = list->findItems(c.pick, Qt::MatchExactly).value(0);
                ASSERT_NE(item, nullptr);
                const QPoint at = list->visualItemRect(item).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                if (c.doubleClick) {
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                    // The double click has already confirmed and ended the dialog, so the button
                    // click below must be skipped.
                    return;
                }
            }
            QTest::mouseClick(c.ok ? ok : child<QPushButton>(d, "cancelButton"), Qt::LeftButton);
        });
        // A recognisable starting value, so a cancelled run that writes to the result is noticed.
        QString chosen = "untouched";
        const bool result = RunProfileDialog(c.profiles, c.defaultProfile, chosen);
        EXPECT_EQ(title, "Choose Profile");
        EXPECT_EQ(preselected, c.preselected);
        EXPECT_EQ(okEnabled, !c.profiles.isEmpty());
        EXPECT_EQ(result, c.ok);
        // After OK the result is the clicked profile, or the preselected one if none was clicked:
        // with the default "Gone" and no pick that is "Work". After Cancel, a click on "Work" must
        // leave the starting value in place.
        EXPECT_EQ(chosen, c.ok ? (c.pick.isEmpty() ? c.preselected : c.pick) : QString("untouched"));
    }
}

// The profile choice at logon speaks the program's language: German here, from the shipped catalogue;
// its access keys stay apart from those of the account buttons.
TEST(ProfileDialogTest, SpeaksTheProgramsLanguage)
{
    // The language object is global and has to be in place before the dialog is run, because that
    // is when its captions are needed.
    AppLanguage = new TRVLanguage(testsupport::fixturesDir() + QStringLiteral("/../data/Language.cfg"), QStringLiteral("Deutsch"));
    // The guard runs however the test ends. Without the reset, later tests that compare English
    // captions would meet German ones or a dangling pointer.
    const auto restore = qScopeGuard([] {
        delete AppLanguage;
        AppLanguage = nullptr;
    });
    QString title, label, cancel, add;
    whenOpen([&](QDialog& d) {
        title = d.windowTitle();
        label = child<QLabel>(d, "profileLabel")->text();
        cancel = child<QPushButton>(d, "cancelButton")->text();
        add = child<QPushButton>(d, "addAccountButton")->text();
        QTest::mouseClick(child<QPushButton>(d, "cancelButton"), Qt::LeftButton);
    });
    QString chosen;
    EXPECT_FALSE(RunProfileDialog({"Arbeit", "Demo"}, "Demo", chosen));
    // The umlaut is outside ASCII, so the literal is decoded explicitly as UTF-8.
    EXPECT_EQ(title, QString::fromUtf8("Profil auswählen"));
    EXPECT_EQ(label, QStringLiteral("&Profilname:"));
    EXPECT_EQ(cancel, QStringLiteral("Abbrechen"));
    EXPECT_EQ(add, QString::fromUtf8("&Hinzufügen…"));
}

// The shape the pointer has over every window of the program now: the override cursor when one is in
// force, else none (each widget's own).
std::optional<Qt::CursorShape> overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    // The explicit optional is needed because a cursor shape and nullopt have no common type for
    // the conditional operator.
    return cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt;
}

// The commands that open these dialogs run under the hourglass. While a dialog waits for the user the
// pointer over it is the ordinary one; the hourglass comes back for the work that follows.
TEST(WaitingDialogs, ShowTheOrdinaryPointerAndGiveTheHourglassBack)
{
    FakeStore store;
    const AddressBookRequest request{"Select Calendars", "&Add", false, true, {}};
    // Two lambdas have two different types, so std::function is what lets them share one array and
    // one loop.
    const std::function<void()> dialogs[] = {
        [&] {
            std::vector<AddressEntry> chosen;
            RunAddressBookDialog(store, request, chosen);
        },
        [] {
            QString chosen;
            RunProfileDialog({"Work", "Demo"}, "Demo", chosen);
        },
    };
    for (const auto& run : dialogs) {
        // The guard lives for one pass of the loop, so the hourglass is set afresh for each dialog
        // and released before the next.
        const TCursorGuard hourglass(crHourGlass);
        ASSERT_EQ(overrideShape(), Qt::WaitCursor);
        // Both observations start out as the hourglass, so if the callback did not run, the checks
        // below would fail instead of passing by accident.
        std::optional<Qt::CursorShape> whileOpen = Qt::WaitCursor;
        TCursor screenWhileOpen = crHourGlass;
        whenOpen([&](QDialog&) {
            whileOpen = overrideShape();
            screenWhileOpen = ScreenCursor();
        });
        run();
        EXPECT_EQ(whileOpen, std::nullopt);
        EXPECT_EQ(screenWhileOpen, crDefault);
        // The program's own cursor value and Qt's override are checked separately, since one could
        // be restored without the other.
        EXPECT_EQ(ScreenCursor(), crHourGlass);
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    // With the last guard gone no override may be left. A leftover here would mean that a dialog
    // put back more cursors than it took away.
    EXPECT_EQ(overrideShape(), std::nullopt);
}

} // namespace
