#pragma once
// The day view as a vector PDF file, printed as the Print command prints it, without a dialog: for
// scripts and wall displays.
#include <QString>

class TMainForm;

// Prints what the window's day view shows now to fileName. The page is turned to landscape when the
// view is wider than high, so a view that fits the screen fits the page. Throws std::runtime_error
// when the file cannot be written.
void PrintDayViewToPdf(TMainForm& form, const QString& fileName);
