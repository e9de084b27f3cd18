#pragma once
// A calendar store over a local folder in vdir layout, the layout vdirsyncer and khal keep (one folder
// per collection, one file per item), so any CalDAV/CardDAV account synced by vdirsyncer can be read:
//
//   <store>/contacts/*.vcf        the address book: persons and groups, one vCard per file
//   <store>/<folder>/*.ics        a person's calendar: one iCalendar object per file
//   <store>/<folder>/owner        whose calendar it is: the person's e-mail address (a "mailto:" prefix is
//                                 allowed) or "urn:uuid:<UID>" of the person's vCard
//   <store>/<folder>/displayname  vdirsyncer's name for the collection; not needed here
//   <store>/<folder>/sharing      "freebusy": others may read only free/busy time; "details", or no file:
//                                 others may read the appointments; any other word counts as "freebusy"
//
// Metadata files follow vdirsyncer's: one value, surrounding white space ignored. A collection without an
// `owner` file belongs to nobody and is ignored; when two collections name the same person, the first by
// folder name is that person's calendar. The logged-on person always reads their own details. Folders and
// files whose names start with a dot are not looked at (vdirsyncer's temporary files).
//
// Paths come only from listing the store: no name, e-mail address or UID is ever made into a path.
// Nothing is ever written to the store.
//
// Parsed items are kept with each file's size, modification and change times and inode, and a file is
// parsed again only when one of those changed: a repeated read of a day parses nothing, a changed file
// is parsed again, and added or removed files show at the next call. They are also kept on disk between
// runs, in the user's cache folder (see indexfile.h), so a start parses only what changed since the last
// run; the indexes of the collections looked at lately are decoded ahead on a thread of their own from
// the store's opening on; what has to be parsed is parsed on every core, the calling thread merely
// waiting and telling core::ReportProgress how far it got. Which files to look at comes from
// inotify where the folder lies on a local file system, so a warm read costs one read() per folder
// rather than a stat of every item file; elsewhere, and in folders holding symbolic links, every call
// lists the folder and compares. A file
// that cannot be read as an item (junk, cut off, empty, too large, too deeply nested, a link in a loop)
// is skipped, logged once with its path and why (category rostiva.store), counted for skippedItems(), and
// remembered so until it changes.
//
// appointments() answers for every person with a calendar, shared or not; whoever hands the
// appointments on asks detailsShared() first. freeBusy() and appointments() throw StoreError NoCalendar
// for a person without a calendar and for a group, NotFound for an unknown id; freeBusy() throws
// std::invalid_argument for slots shorter than a minute.
#include "calendar/store/calendarstore.h"

#include <memory>
#include <optional>

namespace calendar {

class VdirStore final : public CalendarStore {
public:
    struct Options {
        // Learn of changed files from inotify; without, every call lists each folder it reads in full.
        bool watchFolders = true;
        // Where parsed items are kept between runs (a folder per store is made inside it), so a start
        // parses only files that are new or changed; empty: every start parses every file.
        QString indexFolder = DefaultIndexFolder();
        // The day the first questions are about, as prepareDay() tells it, but known before any
        // collection is read ahead.
        std::optional<TDateTime> firstDay = std::nullopt;
    };
    // $XDG_CACHE_HOME/rostiva, or empty when the user has no cache folder.
    static QString DefaultIndexFolder();

    // Throws StoreError Unavailable when the folder is missing or cannot be read. `user` names the person
    // who logs on, by display name or e-mail address.
    VdirStore(const QString& folder, const QString& user, Options options);
    VdirStore(const QString& folder, const QString& user) : VdirStore(folder, user, Options {}) {}
    ~VdirStore() override;

    // The day a start is about to show: collections read ahead from now on come with what that day's
    // first question would work out already worked out. Any day may still be asked.
    void prepareDay(TDateTime day);

    std::vector<AddressEntry> addressBook() override;
    std::optional<AddressEntry> entryById(const QString& id) override;
    std::vector<AddressEntry> members(const QString& groupId) override;
    AddressEntry resolve(const QString& name) override;
    AddressEntry currentUser() override;

    bool hasCalendar(const QString& personId) override;
    bool detailsShared(const QString& personId) override;
    std::vector<Appointment> appointments(const QString& personId, TDateTime from, TDateTime to) override;
    QString freeBusy(const QString& personId, TDateTime from, int minutesPerSlot, int slotCount) override;
    int skippedItems(const QString& personId) override;
    // The watcher's event count: folders are watched once they were read, so a change in a calendar
    // already shown or in the address book counts. Stays 0 where folders are not watched.
    unsigned long long changeCounter() override;

    // The work this store has done so far, which the cache is there to save.
    struct Stats {
        int calendarFilesParsed = 0;
        int contactFilesParsed = 0;
        int folderListings = 0; // full listings of a calendar or address book folder
        int rootListings = 0;   // listings of the store folder, to learn which collections there are
        int listingsAhead = 0;  // full listings of a calendar folder taken from the read-ahead thread
        int servedFromIndex = 0; // calendar folders found as their kept index left them, answered from it in place
        int tablesReadAhead = 0; // of those, the ones whose occurrences of the prepared day the read-ahead worked out
    };
    Stats stats() const;

    // Files larger than this are no calendar item or vCard anyone wrote by hand; they are skipped.
    static constexpr long long MaxItemBytes = 16 * 1024 * 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace calendar
