#include "app/pdfprint.h"

#include "app/Main.h"
#include "dayview/RVCalendar.h"

#include <QPageLayout>
#include <QPrinter>

void PrintDayViewToPdf(TMainForm& form, const QString& fileName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    const QSize view = form.CalendarPanel()->size();
    printer.setPageOrientation(view.width() > view.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    form.PrintDayView(printer);
}
