// RegKey: the handle it holds is closed exactly once, whichever way the holder ends.
#include "platform/registry/regkey.h"

#include "hive_fixture.h"

#include <type_traits>
#include <utility>

namespace {

// Checks who owns a registry handle by copying the raw HKEY out of a holder, then probing that
// copy with IsOpen once the holder has ended, been moved from or been reused. The copies own
// nothing, so a test that releases a key has to close it itself. The compile-time checks come
// first: a copyable holder would let two objects close one handle.
static_assert(!std::is_copy_constructible_v<RegKey> && !std::is_copy_assignable_v<RegKey>);
static_assert(std::is_nothrow_move_constructible_v<RegKey> && std::is_nothrow_move_assignable_v<RegKey>);

using RegKeyTest = hivetest::HiveTest;

// A closed handle answers every call with ERROR_INVALID_HANDLE; an open one finds no value "V".
bool IsOpen(HKEY key)
{
    // With no output pointers this only asks whether the value exists. The usual answer here is
    // ERROR_FILE_NOT_FOUND, which counts as open, as does every code other than the one compared.
    return RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, nullptr) != ERROR_INVALID_HANDLE;
}

TEST_F(RegKeyTest, ClosesTheKeyWhenItGoesOutOfScope)
{
    HKEY raw = nullptr;
    {
        RegKey key;
        EXPECT_FALSE(key);
        ASSERT_EQ(key.create(HKEY_CURRENT_USER, "Software\\A", KEY_ALL_ACCESS), ERROR_SUCCESS);
        EXPECT_TRUE(key);
        raw = key.get();
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
}

TEST_F(RegKeyTest, MovingHandsTheKeyOverAndClosesWhatTheTargetHeld)
{
    RegKey first;
    ASSERT_EQ(first.create(HKEY_CURRENT_USER, "Software\\A", KEY_ALL_ACCESS), ERROR_SUCCESS);
    const HKEY a = first.get();

    RegKey second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), a);
    first = RegKey(); // the moved-from holder must not close what it gave away
    EXPECT_TRUE(IsOpen(a));

    RegKey third;
    ASSERT_EQ(third.create(HKEY_CURRENT_USER, "Software\\B", KEY_ALL_ACCESS), ERROR_SUCCESS);
    const HKEY b = third.get();
    // Before this line third holds b and second holds a, so the assignment has to close b as well
    // as take a.
    third = std::move(second);
    EXPECT_FALSE(IsOpen(b)) << "the key held before the assignment leaks";
    EXPECT_EQ(third.get(), a);
    EXPECT_TRUE(IsOpen(a));
    EXPECT_FALSE(second);
}

TEST_F(RegKeyTest, OpeningAgainClosesTheKeyHeldBeforeAlsoWhenTheOpenFails)
{
    RegKey key;
    ASSERT_EQ(key.create(HKEY_CURRENT_USER, "Software\\A", KEY_ALL_ACCESS), ERROR_SUCCESS);
    const HKEY a = key.get();
    // Opening the same path yields a separate handle, so a must be dead although its key still
    // exists. The check relies on the new handle not having the same value as a.
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, "Software\\A", KEY_READ), ERROR_SUCCESS);
    EXPECT_FALSE(IsOpen(a));
    const HKEY again = key.get();
    EXPECT_TRUE(IsOpen(again));

    EXPECT_EQ(key.open(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key);
    EXPECT_FALSE(IsOpen(again));
}

TEST_F(RegKeyTest, CreateReportsWhetherTheKeyIsNew)
{
    DWORD disposition = 0;
    RegKey key;
    ASSERT_EQ(key.create(HKEY_CURRENT_USER, "Software\\A", KEY_WRITE, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The holder still has the key from the first call, and the key now exists, so the disposition
    // must change.
    ASSERT_EQ(key.create(HKEY_CURRENT_USER, "Software\\A", KEY_WRITE, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(key.create(HKEY_CURRENT_USER, "Software\\B", KEY_WRITE), ERROR_SUCCESS) << "no disposition wanted";
}

TEST_F(RegKeyTest, ReleasedKeyStaysOpenForTheCallerToClose)
{
    HKEY raw = nullptr;
    {
        RegKey key;
        ASSERT_EQ(key.create(HKEY_CURRENT_USER, "Software\\A", KEY_ALL_ACCESS), ERROR_SUCCESS);
        raw = key.release();
        EXPECT_FALSE(key);
    }
    EXPECT_TRUE(IsOpen(raw));
    // Success here also shows that the holder's destructor had not already closed the handle.
    EXPECT_EQ(RegCloseKey(raw), ERROR_SUCCESS);
}

TEST_F(RegKeyTest, AdoptedKeyIsClosedByItsNewHolder)
{
    const HKEY raw = create(HKEY_CURRENT_USER, "Software\\A");
    {
        const RegKey adopted(raw);
        EXPECT_EQ(adopted.get(), raw);
    }
    EXPECT_FALSE(IsOpen(raw));
}

} // namespace
