// The error box as a person meets it: modal, one OK button, and the ordinary pointer over it even when
// a long-running command shows it under the hourglass.
#include "platform/vcl/appcursor.h"
#include "platform/vcl/messagebox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include <optional>

namespace {

std::optional<Qt::CursorShape> overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt;
}

TEST(ErrorBox, WaitsUnderTheOrdinaryPointerAndGivesTheHourglassBack)
{
    const TCursorGuard hourglass(crHourGlass);
    std::optional<Qt::CursorShape> whileOpen = Qt::WaitCursor;
    QString shownText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no box is open";
            return;
        }
        whileOpen = overrideShape();
        shownText = box->text();
        box->accept();
    });
    ShowErrorBox(QStringLiteral("The day could not be read.\r\nTry again later."));
    EXPECT_EQ(shownText, QStringLiteral("The day could not be read.\nTry again later."));
    EXPECT_EQ(whileOpen, std::nullopt);
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
}

} // namespace
