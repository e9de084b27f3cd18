#pragma once
// The main window's seven tool-bar pictures (close, select, edit, refresh, settings, delete, print) and
// the five of the View menu's day steps (today, previous and next day, previous and next week), drawn
// with QPainter on a 16 × 16 grid and scaled to whatever size and device pixel ratio they are
// asked for, so they stay sharp on high-density screens. Disabled pictures are drawn greyed.
#include <QIcon>
#include <QList>

// Indexes as the actions use them.
enum ToolbarImage {
    imgClose = 0,
    imgSelect = 1,
    imgEdit = 2,
    imgRefresh = 3,
    imgSettings = 4,
    imgDelete = 5,
    imgPrint = 6,
    ToolbarImageCount = 7,
    // The day steps' pictures, beside the image list.
    imgToday = 7,
    imgPreviousDay = 8,
    imgNextDay = 9,
    imgPreviousWeek = 10,
    imgNextWeek = 11,
    AllToolbarImageCount = 12
};

QIcon ToolbarIcon(int index);
// The first seven, in index order: the window's image list.
QList<QIcon> ToolbarImageList();
