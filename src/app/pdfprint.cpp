#include "app/pdfprint.h"

#include "app/Main.h"
#include "dayview/RVCalendar.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

void PrintDayViewToPdf(TMainForm& form, const QString& fileName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    const TCalendarPanel* view = form.CalendarPanel();
    // The print keeps the view's size on the screen; a page of that size holds it whole.
    const QSizeF points(view->width() * 72.0 / view->logicalDpiX(), view->height() * 72.0 / view->logicalDpiY());
    printer.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
    form.PrintDayView(printer);
}
