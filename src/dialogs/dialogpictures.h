#pragma once
// The 32 × 32 pictures of the two dialogs, painted by code so they stay sharp at any device pixel
// ratio: a calendar page (column settings), a globe (language) and the program's own picture, three
// people's day columns with tiles (about box).
#include <QPixmap>

QPixmap CalendarPicture(qreal devicePixelRatio);
QPixmap LanguagePicture(qreal devicePixelRatio);
QPixmap ProgramPicture(qreal devicePixelRatio);
