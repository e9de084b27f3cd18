#pragma once
// The cache folders hold other people's appointments, so they are the user's alone: folders 0700, files
// 0600. Everything the program writes there is made so; a tree whose rights were widened since (a
// restored backup, a umask of 000, a user's chmod) is set right again at the next start.
#include <QString>

namespace calendar::store {

// Gives every folder of the tree under `folder` (itself included) mode 0700 and, inside a folder whose
// mode was wider, every file 0600. Only what the user owns is changed and no link is followed; a folder
// that does not exist is left alone. Costs one look per folder when nothing is wrong. Returns how many
// folders and files were changed.
int KeepTreePrivate(const QString& folder);

} // namespace calendar::store
