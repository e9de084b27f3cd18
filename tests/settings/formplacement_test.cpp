// Window placements kept per form class in the registry, applied to real (offscreen) Qt windows.
#include "settings/OlvaRegistry.h"
#include "platform/vcl/windowplacement.h"

#include "hive_fixture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>

using namespace hivetest;

class TPlacementForm : public QWidget {
    Q_OBJECT
};

namespace {

const std::string FormsKey = "Software\\Olvander\\Forms";
const char* const FormName = "TPlacementForm";

QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QRect OnScreen(int dx, int dy, int w, int h)
{
    return QRect(ScreenArea().topLeft() + QPoint(dx, dy), QSize(w, h));
}

WINDOWPLACEMENT Record(std::uint32_t showCmd, const QRect& normal, std::uint32_t flags = 0)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.flags = flags;
    wp.showCmd = showCmd;
    wp.ptMinPosition = POINT{-1, -1};
    wp.ptMaxPosition = POINT{-1, -1};
    wp.rcNormalPosition = RECT{normal.x(), normal.y(), normal.x() + normal.width(), normal.y() + normal.height()};
    return wp;
}

std::string Bytes(const WINDOWPLACEMENT& wp)
{
    return std::string(reinterpret_cast<const char*>(&wp), sizeof wp);
}

WINDOWPLACEMENT CurrentPlacement(QWidget& form)
{
    WINDOWPLACEMENT wp{};
    EXPECT_TRUE(GetWindowPlacement(&form, &wp));
    return wp;
}

class FormPlacementTest : public HiveTest {
protected:
    void SetUp() override
    {
        HiveTest::SetUp();
        WireHandler(reg);
        // The handler decides where placements go, whatever the last operation left.
        reg.SetRootKey(HKEY_CLASSES_ROOT);
        reg.KeyPath = "\\Somewhere\\Else";
    }

    static void WireHandler(TOlvaRegistry& r)
    {
        r.OnGetFormDataKey = [](HKEY& root, std::string& path) {
            root = HKEY_CURRENT_USER;
            path = "\\" + FormsKey;
        };
    }

    static Stored StoredRecord() { return Get(HKEY_CURRENT_USER, FormsKey, FormName); }

    static ::testing::AssertionResult Plant(const std::string& bytes, DWORD type = REG_BINARY)
    {
        return Put(HKEY_CURRENT_USER, FormsKey, FormName, type, bytes);
    }

    TOlvaRegistry reg;
};

TEST_F(FormPlacementTest, FirstRestoreStoresCurrentPlacementAndLeavesForm)
{
    const struct {
        const char* what;
        bool placed;
    } cases[] = {{"never placed", false}, {"placed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useHives(false, c.what);
        TPlacementForm form;
        if (c.placed)
            form.setGeometry(OnScreen(50, 60, 300, 200));
        else
            form.resize(300, 200);
        const QRect before = form.geometry();
        const WINDOWPLACEMENT current = CurrentPlacement(form);

        reg.RestoreFormPlacement(&form);

        const Stored s = StoredRecord();
        ASSERT_TRUE(s.exists);
        EXPECT_EQ(s.type, REG_BINARY);
        EXPECT_EQ(s.data, Bytes(current));
        EXPECT_EQ(form.geometry(), before);
        EXPECT_EQ(form.testAttribute(Qt::WA_Moved), c.placed) << "an unplaced form is still placed when shown";
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
        EXPECT_EQ(reg.KeyPath, "\\" + FormsKey);
        EXPECT_EQ(reg.CurrentKey(), nullptr);
    }
}

TEST_F(FormPlacementTest, ReadingWithoutDefaultIsAnAssertion)
{
    WINDOWPLACEMENT wp{};
    try {
        reg.ReadFormData("TNoSuchForm", wp);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Please set first the DefaultFormData values");
    }
}

TEST_F(FormPlacementTest, DefaultsAreKeptPerFormName)
{
    const WINDOWPLACEMENT a = Record(SW_SHOWNORMAL, QRect(1, 2, 3, 4));
    const WINDOWPLACEMENT b = Record(SW_SHOWMAXIMIZED, QRect(5, 6, 7, 8));
    const WINDOWPLACEMENT c = Record(SW_SHOWMINIMIZED, QRect(9, 10, 11, 12));
    reg.SetDefaultFormData("TFormA", a);
    reg.SetDefaultFormData("TFormB", b);
    reg.SetDefaultFormData("tforma", c); // names match as registry value names do
    EXPECT_EQ(reg.DefaultFormData.size(), 2u);
    WINDOWPLACEMENT out{};
    reg.GetDefaultFormData("TFormA", out);
    EXPECT_EQ(Bytes(out), Bytes(c));
    reg.GetDefaultFormData("TFormB", out);
    EXPECT_EQ(Bytes(out), Bytes(b));
}

// A stored record shorter than 44 bytes replaces only the leading fields of the default.
TEST_F(FormPlacementTest, ShortStoredRecordOverridesLeadingFields)
{
    const QRect normal = OnScreen(40, 30, 280, 190);
    WINDOWPLACEMENT stored = Record(SW_SHOWMAXIMIZED, QRect(-9000, -9000, 5, 5), WPF_RESTORETOMAXIMIZED);
    stored.ptMinPosition = POINT{11, 12};
    stored.ptMaxPosition = POINT{13, 14};
    const std::string first20 = Bytes(stored).substr(0, 20);
    ASSERT_TRUE(Plant(first20));

    WINDOWPLACEMENT def = Record(SW_SHOWNORMAL, normal);
    def.ptMaxPosition = POINT{21, 22};
    reg.SetRootKey(HKEY_CURRENT_USER);
    reg.KeyPath = "\\" + FormsKey;
    reg.SetDefaultFormData(FormName, def);
    WINDOWPLACEMENT out;
    std::memset(&out, 0xEE, sizeof out);
    reg.ReadFormData(FormName, out);
    EXPECT_EQ(out.length, 44u);
    EXPECT_EQ(out.flags, WPF_RESTORETOMAXIMIZED);
    EXPECT_EQ(out.showCmd, SW_SHOWMAXIMIZED);
    EXPECT_EQ(out.ptMinPosition.x, 11);
    EXPECT_EQ(out.ptMinPosition.y, 12);
    EXPECT_EQ(out.ptMaxPosition.x, 21);
    EXPECT_EQ(out.ptMaxPosition.y, 22);
    EXPECT_EQ(Bytes(out).substr(28), Bytes(def).substr(28));

    // Through a restore: the form's own rectangle, the stored show state.
    TPlacementForm form;
    form.setGeometry(normal);
    reg.RestoreFormPlacement(&form);
    EXPECT_TRUE(form.isMaximized());
    EXPECT_EQ(form.normalGeometry(), normal);
    EXPECT_EQ(StoredRecord().data, first20) << "a short value is not rewritten";
}

TEST_F(FormPlacementTest, LongStoredRecordIsIgnored)
{
    const std::string stored = Bytes(Record(SW_SHOWMAXIMIZED, OnScreen(0, 0, 100, 100))) + std::string(4, '\x01');
    ASSERT_TRUE(Plant(stored));
    TPlacementForm form;
    const QRect normal = OnScreen(40, 30, 280, 190);
    form.setGeometry(normal);
    const WINDOWPLACEMENT current = CurrentPlacement(form);

    reg.RestoreFormPlacement(&form);
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.geometry(), normal);
    EXPECT_EQ(StoredRecord().data, stored);

    WINDOWPLACEMENT out{};
    reg.ReadFormData(FormName, out);
    EXPECT_EQ(Bytes(out), Bytes(current));
}

TEST_F(FormPlacementTest, WronglyTypedRecordIsReplacedByCurrentPlacement)
{
    ASSERT_TRUE(Plant(Sz("not a placement"), REG_SZ));
    TPlacementForm form;
    form.setGeometry(OnScreen(40, 30, 280, 190));
    const WINDOWPLACEMENT current = CurrentPlacement(form);
    reg.RestoreFormPlacement(&form);
    const Stored s = StoredRecord();
    EXPECT_EQ(s.type, REG_BINARY);
    EXPECT_EQ(s.data, Bytes(current));
}

TEST_F(FormPlacementTest, StoredShowStateIsHandedThrough)
{
    const struct {
        std::uint32_t showCmd;
        std::uint32_t flags;
        Qt::WindowStates expected;
    } cases[] = {
        {SW_SHOWMINIMIZED, 0, Qt::WindowMinimized},
        {SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, Qt::WindowMinimized | Qt::WindowMaximized},
        {SW_SHOWMAXIMIZED, 0, Qt::WindowMaximized},
        {SW_SHOWNORMAL, 0, Qt::WindowNoState},
    };
    const QRect normal = OnScreen(70, 80, 260, 170);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showCmd);
        const std::string stored = Bytes(Record(c.showCmd, normal, c.flags));
        ASSERT_TRUE(Plant(stored));
        TPlacementForm form; // hidden, as the main window is when it restores
        form.resize(200, 100);
        reg.RestoreFormPlacement(&form);
        EXPECT_EQ(form.windowState(), c.expected);
        form.show();
        EXPECT_EQ(form.windowState() & ~Qt::WindowActive, c.expected) << "the state holds once shown";
        EXPECT_EQ(form.normalGeometry(), normal);
        EXPECT_EQ(StoredRecord().data, stored) << "the stored record is never altered by a restore";
    }
}

// A stored rectangle on no screen would leave the window out of reach: the form keeps its placement.
TEST_F(FormPlacementTest, OffScreenRecordKeepsForm)
{
    const QRect area = ScreenArea();
    const std::string stored =
        Bytes(Record(SW_SHOWMAXIMIZED, QRect(area.right() + 1000, area.bottom() + 1000, 400, 300)));
    ASSERT_TRUE(Plant(stored));
    TPlacementForm form;
    const QRect normal = OnScreen(40, 30, 280, 190);
    form.setGeometry(normal);
    const WINDOWPLACEMENT current = CurrentPlacement(form);

    reg.RestoreFormPlacement(&form);
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.geometry(), normal);
    EXPECT_EQ(StoredRecord().data, stored);

    // The next save puts the reachable placement back.
    reg.SaveFormPlacement(&form);
    EXPECT_EQ(StoredRecord().data, Bytes(current));
}

// As across two program runs: a new settings object and a new window.
TEST_F(FormPlacementTest, SaveThenRestoreOnNewFormPutsItBack)
{
    const struct {
        const char* what;
        bool maximise;
    } cases[] = {{"normal", false}, {"maximised", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QRect shownAt;
        {
            TPlacementForm form;
            form.setGeometry(OnScreen(90, 60, 330, 210));
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            shownAt = form.geometry();
            if (c.maximise)
                form.setWindowState(Qt::WindowMaximized);
            reg.SaveFormPlacement(&form);
        }
        const Stored s = StoredRecord();
        ASSERT_EQ(s.data.size(), 44u);

        TOlvaRegistry next;
        WireHandler(next);
        TPlacementForm form;
        form.resize(120, 80);
        next.RestoreFormPlacement(&form);
        EXPECT_FALSE(form.isVisible());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.isMaximized(), c.maximise);
        EXPECT_EQ(form.normalGeometry(), shownAt);
        if (!c.maximise) {
            EXPECT_EQ(form.geometry(), shownAt);
        }
    }
}

TEST_F(FormPlacementTest, WithoutHandlerThePlacementGoesWhereTheLastOperationLeftOff)
{
    reg.OnGetFormDataKey = nullptr;
    reg.SetRootKey(HKEY_CURRENT_USER);
    reg.KeyPath = "\\Software\\Left";
    TPlacementForm form;
    form.setGeometry(OnScreen(10, 10, 200, 100));
    reg.SaveFormPlacement(&form);
    EXPECT_EQ(reg.KeyPath, "\\Software\\Left");
    const Stored s = Get(HKEY_CURRENT_USER, "Software\\Left", FormName);
    EXPECT_EQ(s.type, REG_BINARY);
    EXPECT_EQ(s.data, Bytes(CurrentPlacement(form)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FormsKey));
}

// Saving reports a refused write; restoring never fails for it.
TEST_F(FormPlacementTest, UnwritableKey)
{
    useHives(true);
    ASSERT_TRUE(MakeKey(HKEY_CLASSES_ROOT, "Forms"));
    useHives(false);
    reg.OnGetFormDataKey = [](HKEY& root, std::string& path) {
        root = HKEY_CLASSES_ROOT;
        path = "\\Forms";
    };
    TPlacementForm form;
    const QRect normal = OnScreen(10, 10, 200, 100);
    form.setGeometry(normal);
    try {
        reg.SaveFormPlacement(&form);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'TPlacementForm'");
    }
    EXPECT_NO_THROW(reg.RestoreFormPlacement(&form));
    EXPECT_EQ(form.geometry(), normal);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
}

} // namespace

#include "formplacement_test.moc"
