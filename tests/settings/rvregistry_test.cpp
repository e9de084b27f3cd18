// The program's settings and the keys of other software it reads.
#include "settings/RVRegistry.h"

#include "hive_fixture.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <optional>
#include <string>

using namespace std::string_literals;
using namespace hivetest;

// Q_OBJECT makes the meta-object report the class as "TMainForm" instead of "QWidget", and at
// global scope the name carries no namespace prefix. The placement test expects its data under a
// value of exactly that name. Declaring a Q_OBJECT class in a .cpp file is also why the .moc file
// is included at the end.
class TMainForm : public QWidget {
    Q_OBJECT
};

namespace {

// The hive helpers take paths without a leading backslash, while the object's KeyPath carries one,
// so comparisons with KeyPath put "\\" in front.
const std::string ProgramKey = "Software\\Olvander\\Rostiva";
const std::string Profiles = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
const std::string Office9 = "Software\\Microsoft\\Office\\9.0\\Outlook\\Options\\Calendar";
const std::string Office8 = "Software\\Microsoft\\Office\\8.0\\Outlook\\Options\\Calendar";
const std::string HtmlCommand = "htmlfile\\shell\\open\\command";

class RVRegistryTest : public HiveTest {
protected:
    // Looks the value up in the hive directly and not through reg, so a test sees the stored type
    // and bytes and not what a getter makes of them.
    Stored Setting(const std::string& name) const { return Get(HKEY_CURRENT_USER, ProgramKey, name); }

    // GoogleTest builds a new fixture for each test, but the table-driven tests keep this one
    // object while they change the hives under it. It must therefore hold no key open between
    // calls, which the CurrentKey() checks assert.
    TRVRegistry reg;
};

// Reading a missing setting has a side effect: the getter writes the default it returns, so each
// value exists with its type after the first read.
TEST_F(RVRegistryTest, EmptyRegistryGivesDefaultsAndStoresThem)
{
    EXPECT_EQ(reg.GetLanguage(), "English");
    EXPECT_EQ(reg.GetCalendarDefaultWidth(), 150);
    EXPECT_FALSE(reg.GetLoadLastCalendars());
    EXPECT_TRUE(reg.GetAppointmentsDetails());
    QStringList people;
    reg.GetRecipientList(people);
    EXPECT_TRUE(people.isEmpty());

    // The s suffix keeps embedded NULs: "English\0"s is 8 bytes with its terminator. An empty list
    // is the single NUL that ends a REG_MULTI_SZ.
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
    } expected[] = {
        {"Language", REG_SZ, "English\0"s},
        {"CalendarDefaultWidth", REG_DWORD, Dword(150)},
        {"LoadLastCalendars", REG_DWORD, Dword(0)},
        {"Appointments details", REG_DWORD, Dword(1)},
        {"RecipientList", REG_MULTI_SZ, "\0"s},
    };
    for (const auto& e : expected) {
        const Stored s = Setting(e.name);
        EXPECT_TRUE(s.exists) << e.name;
        EXPECT_EQ(s.type, e.type) << e.name;
        EXPECT_EQ(s.data, e.bytes) << e.name;
    }
    EXPECT_EQ(reg.CurrentKey(), nullptr);
}

TEST_F(RVRegistryTest, SettersStoreWhatGettersRead)
{
    reg.SetCalendarDefaultWidth(320);
    reg.SetLoadLastCalendars(true);
    reg.SetLanguage(QString::fromUtf8("Français"));
    // The empty name must be dropped on writing, because an empty string marks the end of a
    // REG_MULTI_SZ and would hide "Ben Carl" behind it.
    reg.SetRecipientList({"Anna Berg", "", "Ben Carl"});

    EXPECT_EQ(reg.GetCalendarDefaultWidth(), 320);
    EXPECT_TRUE(reg.GetLoadLastCalendars());
    EXPECT_EQ(reg.GetLanguage(), QString::fromUtf8("Français"));
    // The list goes in filled to show that stored names replace its content and are not appended
    // to it.
    QStringList people{"default"};
    reg.GetRecipientList(people);
    EXPECT_EQ(people, (QStringList{"Anna Berg", "Ben Carl"}));

    EXPECT_EQ(Setting("LoadLastCalendars").data, Dword(1));
    EXPECT_EQ(Setting("RecipientList").data, "Anna Berg\0Ben Carl\0\0"s);

    // A stored 0 has to read back as false and must not count as a missing value.
    reg.SetLoadLastCalendars(false);
    EXPECT_FALSE(reg.GetLoadLastCalendars());
}

// The list argument works both ways: with nothing stored, its content is the default, comes back
// unchanged and is written to the registry.
TEST_F(RVRegistryTest, RecipientListDefaultIsTheListPassedIn)
{
    QStringList people{"Anna", "Ben"};
    reg.GetRecipientList(people);
    EXPECT_EQ(people, (QStringList{"Anna", "Ben"}));
    EXPECT_EQ(Setting("RecipientList").data, "Anna\0Ben\0\0"s);
}

TEST_F(RVRegistryTest, WidthStoredAsTextIsReplaced)
{
    // Text is not converted to a number: "200" as REG_SZ gives the default 150, and the value is
    // overwritten as a REG_DWORD of 150.
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, ProgramKey, "CalendarDefaultWidth", REG_SZ, Sz("200")));
    EXPECT_EQ(reg.GetCalendarDefaultWidth(), 150);
    const Stored s = Setting("CalendarDefaultWidth");
    EXPECT_EQ(s.type, REG_DWORD);
    EXPECT_EQ(s.data, Dword(150));
}

TEST_F(RVRegistryTest, AppointmentsDetailsChangedOutsideTheProgram)
{
    // The default here is true, so false can only come from the stored 0, and reading must leave
    // that 0 alone.
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, ProgramKey, "Appointments details", REG_DWORD, Dword(0)));
    EXPECT_FALSE(reg.GetAppointmentsDetails());
    EXPECT_EQ(Setting("Appointments details").data, Dword(0));
}

TEST_F(RVRegistryTest, ColumnWidthsPerPersonUnderTheirOwnKey)
{
    const std::string key = ProgramKey + "\\ColumnWidths";
    // Nobody has one yet: the default, and reading leaves nothing behind.
    EXPECT_EQ(reg.GetColumnWidth(QStringLiteral("Anna Berg"), 150), 150);
    EXPECT_FALSE(Get(HKEY_CURRENT_USER, key, "Anna Berg").exists);

    // Names as address books give them: accents, a comma, a backslash, quotes, an "=".
    const QString names[] = {QStringLiteral("Anna Berg"), QString::fromUtf8("Müller, Jürgen"),
                             QStringLiteral("EXAMPLE\\ben"), QStringLiteral("\"Cleo\" = Dahl")};
    // The step is added before each call, so the four names get 180, 190, 200 and 210. Resetting
    // to 170 lets the reading loop compute the same series, and distinct widths would expose two
    // names sharing one value.
    int width = 170;
    for (const QString& name : names)
        reg.SetColumnWidth(name, width += 10);
    width = 170;
    for (const QString& name : names)
        EXPECT_EQ(reg.GetColumnWidth(name, 150), width += 10) << name.toStdString();
    EXPECT_EQ(Get(HKEY_CURRENT_USER, key, "Anna Berg").data, Dword(180));
    EXPECT_EQ(reg.GetColumnWidth(QStringLiteral("anna berg"), 150), 180); // value names ignore case
    // The fallback is the caller's argument, 120 here and 150 above, not a constant of the class.
    EXPECT_EQ(reg.GetColumnWidth(QStringLiteral("Dirk"), 120), 120);

    // Nothing usable stored: the default. An empty name is the key's default value, no person's.
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, key, "Dirk", REG_SZ, Sz("200")));
    // A width of 0 has the right type but is unusable, so it gives the default just as the text
    // value does.
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, key, "Eva", REG_DWORD, Dword(0)));
    EXPECT_EQ(reg.GetColumnWidth(QStringLiteral("Dirk"), 120), 120);
    EXPECT_EQ(reg.GetColumnWidth(QStringLiteral("Eva"), 120), 120);
    reg.SetColumnWidth(QString(), 300);
    EXPECT_FALSE(Get(HKEY_CURRENT_USER, key, "").exists);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
}

// Every operation points the object at its own root and key first, whatever the last one left.
TEST_F(RVRegistryTest, OperationsSetTheirOwnRootAndKey)
{
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    reg.KeyPath = "\\Elsewhere";
    reg.SetCalendarDefaultWidth(99);
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg.KeyPath, "\\" + ProgramKey);
    EXPECT_EQ(Setting("CalendarDefaultWidth").data, Dword(99));
}

TEST_F(RVRegistryTest, FormPlacementGoesUnderTheProgramKey)
{
    // Both arguments are purely outputs: their starting values differ from the expected ones, so
    // leaving either untouched would fail.
    HKEY root = HKEY_CLASSES_ROOT;
    std::string path = "x";
    reg.GetFormDataKey(root, path);
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    EXPECT_EQ(path, "\\" + ProgramKey);

    // A stale root and path are set first, so the placement lands in the program's key only if the
    // call selects that key itself.
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    reg.KeyPath = "\\Elsewhere";
    TMainForm form;
    form.resize(400, 300);
    reg.RestoreFormPlacement(&form);
    // Nothing was stored to restore, yet the value exists afterwards: the call writes the form's
    // placement when it finds none.
    const Stored s = Setting("TMainForm");
    EXPECT_EQ(s.type, REG_BINARY);
    EXPECT_EQ(s.data.size(), 44u);
}

// ----- messaging profiles

struct ProfileCase {
    // One registry state and the answers expected from it. The bytes are stored raw, with any
    // type, and an empty name also means that GetDefaultProfile must return false.
    const char* what;
    int subkeys;                       // -1: no profiles key at all
    std::optional<DWORD> defaultType;  // type of "DefaultProfile", if present
    std::string defaultBytes;
    int count;
    QString name;
};

TEST_F(RVRegistryTest, Profiles)
{
    // The count follows the subkeys alone and the name follows "DefaultProfile" alone, so a
    // default without profiles is still returned. Only a non-empty REG_SZ counts as a default;
    // REG_EXPAND_SZ is refused, not expanded.
    const ProfileCase cases[] = {
        {"no profiles key", -1, std::nullopt, "", 0, ""},
        {"empty key", 0, std::nullopt, "", 0, ""},
        {"default without profiles", 0, REG_SZ, Sz("Outlook"), 0, "Outlook"},
        {"two profiles, no default", 2, std::nullopt, "", 2, ""},
        {"three profiles and a default", 3, REG_SZ, Sz("Work"), 3, "Work"},
        {"default stored as REG_EXPAND_SZ", 2, REG_EXPAND_SZ, Sz("%USER%"), 2, ""},
        {"default as DWORD", 1, REG_DWORD, Dword(1), 1, ""},
        {"empty default", 1, REG_SZ, Sz(""), 1, ""},
    };
    int run = 0;
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tag for each case gives it hives of its own, so keys made for one case cannot show
        // up in the next.
        useHives(false, std::to_string(run++));
        if (c.subkeys >= 0) {
            ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, Profiles));
        }
        for (int i = 0; i < c.subkeys; ++i) {
            ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, Profiles + "\\Profile " + std::to_string(i)));
        }
        if (c.defaultType) {
            ASSERT_TRUE(Put(HKEY_CURRENT_USER, Profiles, "DefaultProfile", *c.defaultType, c.defaultBytes));
        }

        EXPECT_EQ(reg.GetProfileCount(), c.count);
        // Starting from "stale" shows that a failing call also clears the name and does not leave
        // the caller's text in it.
        QString name = "stale";
        EXPECT_EQ(reg.GetDefaultProfile(name), !c.name.isEmpty());
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(reg.CurrentKey(), nullptr);

        // Another program's key is only read.
        const Stored s = Get(HKEY_CURRENT_USER, Profiles, "DefaultProfile");
        EXPECT_EQ(s.exists, c.defaultType.has_value());
        if (c.defaultType) {
            EXPECT_EQ(s.type, *c.defaultType);
            EXPECT_EQ(s.data, c.defaultBytes);
        }
        // Asking for profiles must not create the key either, so it exists afterwards only if the
        // case made it.
        EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, Profiles), c.subkeys >= 0);
    }
}

// ----- Outlook's working hours

struct HoursCase {
    // Start and end are raw value bytes, with nullopt for a value that is not stored. The start
    // type comes last with a default, so only the case that needs another type names it.
    const char* what;
    std::optional<std::string> key; // where the values lie; nullopt: no Office key
    std::optional<std::string> start;
    std::optional<std::string> end;
    int startHour;
    int endHour;
    DWORD startType = REG_DWORD;
};

TEST_F(RVRegistryTest, OutlookWorkHours)
{
    const auto dw = [](std::int32_t v) { return Dword(static_cast<std::uint32_t>(v)); };
    // The values are minutes after midnight, cut to whole hours: 1050 / 60 gives 17 and 450 / 60
    // gives 7. Without a usable start the result is 8 and 17, even with an end of 990 stored. A
    // start hour of 0 stands beside a stored end (0 and 1440 give 0 and 24) but becomes 8 without
    // one. No key at all gives 0 and 0.
    const HoursCase cases[] = {
        {"8:00 to 17:30", Office9, dw(480), dw(1050), 8, 17},
        {"7:30 to 16:30", Office9, dw(450), dw(990), 7, 16},
        {"no Office key", std::nullopt, std::nullopt, std::nullopt, 0, 0},
        {"key without CalDefStart", Office9, std::nullopt, dw(990), 8, 17},
        {"key without either value", Office9, std::nullopt, std::nullopt, 8, 17},
        {"7:00 without CalDefEnd", Office9, dw(420), std::nullopt, 7, 17},
        {"0:30 without CalDefEnd", Office9, dw(30), std::nullopt, 8, 17},
        {"whole day", Office9, dw(0), dw(1440), 0, 24},
        {"Outlook 98 key", Office8, dw(540), dw(1080), 9, 18},
        {"start stored as text", Office9, Sz("480"), dw(1050), 8, 17, REG_SZ},
    };
    int run = 0;
    for (const HoursCase& c : cases) {
        SCOPED_TRACE(c.what);
        useHives(false, std::to_string(run++));
        if (c.key) {
            ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, *c.key));
            if (c.start) {
                ASSERT_TRUE(Put(HKEY_CURRENT_USER, *c.key, "CalDefStart", c.startType, *c.start));
            }
            if (c.end) {
                ASSERT_TRUE(Put(HKEY_CURRENT_USER, *c.key, "CalDefEnd", REG_DWORD, *c.end));
            }
        }
        // Unlike the operations on the program's own settings, this one must leave the caller's
        // KeyPath as it was.
        reg.KeyPath = "\\Untouched";
        // -1 is no expected hour, so the 0 and 0 of the missing key must really be written by the
        // call.
        int start = -1;
        int end = -1;
        reg.GetOutlookWorkHours(start, end);
        EXPECT_EQ(start, c.startHour);
        EXPECT_EQ(end, c.endHour);
        EXPECT_EQ(reg.KeyPath, "\\Untouched");
        EXPECT_EQ(reg.CurrentKey(), nullptr);
        if (c.key) {
            EXPECT_EQ(Get(HKEY_CURRENT_USER, *c.key, "CalDefStart").exists, c.start.has_value()) << "nothing written";
        }
    }
}

// Only the key found first counts: a 9.0 key without the values does not lead to the 8.0 key.
TEST_F(RVRegistryTest, OutlookWorkHoursUseFirstKeyFound)
{
    ASSERT_TRUE(MakeKey(HKEY_CURRENT_USER, Office9));
    // Falling through to this key would give 600 / 60 = 10 and 1200 / 60 = 20, which cannot be
    // confused with the defaults 8 and 17.
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, Office8, "CalDefStart", REG_DWORD, Dword(600)));
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, Office8, "CalDefEnd", REG_DWORD, Dword(1200)));
    int start = 0;
    int end = 0;
    reg.GetOutlookWorkHours(start, end);
    EXPECT_EQ(start, 8);
    EXPECT_EQ(end, 17);
}

// ----- the HTML open command

TEST_F(RVRegistryTest, BrowserCommand)
{
    // The command comes back as stored, with quotes, %1 and environment variables untouched. Text
    // ends at the first NUL, and a value of a non-text type gives an empty command even if its
    // bytes are letters.
    const struct {
        const char* what;
        bool key;
        std::optional<DWORD> type;
        std::string bytes;
        QString command;
    } cases[] = {
        {"REG_SZ", true, REG_SZ, Sz("\"/usr/bin/xdg-open\" \"%1\""), "\"/usr/bin/xdg-open\" \"%1\""},
        {"REG_EXPAND_SZ, unexpanded", true, REG_EXPAND_SZ, Sz("\"%ProgramFiles%\\web.exe\" -nohome"),
         "\"%ProgramFiles%\\web.exe\" -nohome"},
        {"no quotes", true, REG_SZ, Sz("xdg-open %1"), "xdg-open %1"},
        {"text after a NUL", true, REG_SZ, "firefox\0junk\0"s, "firefox"},
        {"missing value", true, std::nullopt, "", ""},
        {"binary value", true, REG_BINARY, "abc"s, ""},
        {"missing key", false, std::nullopt, "", ""},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both useHives calls of a case share this tag, so the object reads the hives that were
        // just filled.
        const std::string tag = std::to_string(run++);
        useHives(true, tag);
        if (c.key) {
            ASSERT_TRUE(MakeKey(HKEY_CLASSES_ROOT, HtmlCommand));
        }
        if (c.type) {
            // The empty value name addresses the key's default value, which is where the shell
            // keeps a command.
            ASSERT_TRUE(Put(HKEY_CLASSES_ROOT, HtmlCommand, "", *c.type, c.bytes));
        }
        useHives(false, tag);

        QString command = "stale";
        reg.GetBrowserCommand(command);
        EXPECT_EQ(command, c.command);
        // The root stays at HKEY_CLASSES_ROOT after the call, also when the key was missing.
        EXPECT_EQ(reg.RootKey(), HKEY_CLASSES_ROOT);
        EXPECT_EQ(reg.CurrentKey(), nullptr);
    }
}

} // namespace

#include "rvregistry_test.moc"
