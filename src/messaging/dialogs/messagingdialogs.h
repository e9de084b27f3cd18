#pragma once
// The dialogs the CDO stand-in shows on the program's behalf: the address book that fills a recipient
// well from the store, and the messaging profiles (chosen at logon, or looked after as accounts).
#include "messaging/calendartypes.h"

#include <QStringList>

#include <vector>

namespace messaging {

struct AddressBookRequest {
    QString title;
    QString toLabel;             // caption of the button beside the well; may carry an "&" mnemonic
    bool oneAddress = false;     // the well holds at most one entry
    bool forceResolution = false; // typed names are resolved by the store (prefixes, addresses)
    std::vector<AddressEntry> initial; // the recipients passed in, already resolved
};

// Shows the modal address-book dialog over the store; false when the user cancels. `chosen` gets the
// well's entries in order (persons and groups, as entries of the store).
bool RunAddressBookDialog(CalendarStore& store, const AddressBookRequest& request, std::vector<AddressEntry>& chosen);

// Shows the modal profile-choice dialog; false on Cancel. Server accounts can be added, edited and
// removed from it; the list then shows the profiles as the registry holds them.
bool RunProfileDialog(const QStringList& profiles, const QString& defaultProfile, QString& chosen);

// The same list to look after the accounts only (the program's "Accounts" command); returns when
// the user closes it.
void RunAccountsDialog();

} // namespace messaging
