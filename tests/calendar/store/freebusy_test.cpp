/*
 * Checks the function that turns a list of appointments into a free/busy string, one digit for
 * each time slot from a given start. Each SlotCase row lists blocks of time with a status; the
 * test turns them into appointments and compares the whole string, so a wrong digit and a wrong
 * length both fail.
 */
#include "calendar/store/calendarindex.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

using calendar::Appointment;
using storetest::At;

namespace {

struct Block {
    TDateTime start;
    TDateTime end;
    // Becomes the digit in the string. Where blocks overlap the higher number wins, whatever their
    // order in the list.
    int status;
};

struct SlotCase {
    // Also used as the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<Block> blocks;
    int minutes;
    int count;
    // One digit per slot, count in all. With 15-minute slots, a block from 00:20 to 00:50 with
    // status 1 touches the slots starting at 00:15, 00:30 and 00:45, so six slots read "011100".
    const char* expected;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class FreeBusySlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(FreeBusySlots, EachSlotHoldsTheStrongestOverlappingStatus)
{
    const SlotCase& c = GetParam();
    std::vector<Appointment> appointments;
    for (const Block& b : c.blocks) {
        // Only the times and the status are set; the other fields keep their defaults.
        Appointment a;
        a.start = b.start;
        a.end = b.end;
        a.busyStatus = b.status;
        appointments.push_back(a);
    }
    EXPECT_EQ(calendar::store::FreeBusySlots(appointments, At(2026, 3, 10), c.minutes, c.count), QString::fromLatin1(c.expected));
}

// The window: 10 March 2026 from 00:00, eight half hours unless stated.
INSTANTIATE_TEST_SUITE_P(
    Slots, FreeBusySlots,
    ::testing::Values(
        SlotCase {"strongest_whatever_the_order",
                  {{At(2026, 3, 10, 0, 0), At(2026, 3, 10, 1, 0), 3},
                   {At(2026, 3, 10, 0, 30), At(2026, 3, 10, 1, 30), 1},
                   {At(2026, 3, 10, 0, 0), At(2026, 3, 10, 0, 30), 2},
                   {At(2026, 3, 10, 2, 0), At(2026, 3, 10, 2, 30), 1},
                   {At(2026, 3, 10, 2, 0), At(2026, 3, 10, 2, 30), 2},
                   {At(2026, 3, 10, 2, 0), At(2026, 3, 10, 2, 30), 0}},
                  30, 8, "33102000"},
        SlotCase {"touching_part_of_a_slot_marks_it",
                  {{At(2026, 3, 10, 0, 10), At(2026, 3, 10, 0, 20), 2}, {At(2026, 3, 10, 1, 29), At(2026, 3, 10, 1, 31), 1}},
                  30, 8, "20110000"},
        SlotCase {"an_end_on_a_boundary_stays_out_of_the_next_slot",
                  {{At(2026, 3, 10, 1, 0), At(2026, 3, 10, 2, 0), 2}}, 30, 8, "00220000"},
        SlotCase {"clipped_to_the_window",
                  {{At(2026, 3, 9, 23, 0), At(2026, 3, 10, 0, 45), 2}, {At(2026, 3, 10, 3, 45), At(2026, 3, 10, 6, 0), 3},
                   {At(2026, 3, 9, 10, 0), At(2026, 3, 9, 11, 0), 3}, {At(2026, 3, 10, 4, 0), At(2026, 3, 10, 5, 0), 3}},
                  30, 8, "22000003"},
        SlotCase {"no_length_and_free_occupy_nothing",
                  {{At(2026, 3, 10, 1, 0), At(2026, 3, 10, 1, 0), 2}, {At(2026, 3, 10, 0, 0), At(2026, 3, 10, 4, 0), 0}}, 30, 8,
                  "00000000"},
        SlotCase {"quarter_hours", {{At(2026, 3, 10, 0, 20), At(2026, 3, 10, 0, 50), 1}}, 15, 6, "011100"},
        SlotCase {"one_slot_for_the_whole_day", {{At(2026, 3, 10, 23, 59), At(2026, 3, 11, 0, 30), 2}}, 1440, 1, "2"},
        SlotCase {"no_slots", {{At(2026, 3, 10, 0, 0), At(2026, 3, 10, 1, 0), 2}}, 30, 0, ""}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

} // namespace
