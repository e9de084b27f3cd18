#pragma once
// The day view as a vector PDF file, printed as the Print command prints it, without a dialog: for
// scripts and wall displays.
#include <QString>

class TMainForm;

// Prints what the window's day view shows now to fileName, on one page of the view's own size (at the
// screen's resolution, without margins), so no part of a wide window falls off a paper format. Throws
// std::runtime_error when the file cannot be written.
void PrintDayViewToPdf(TMainForm& form, const QString& fileName);
