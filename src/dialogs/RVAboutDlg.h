#pragma once
// TAboutDlg: the about box. It names the program, its version and the maker, and its link label
// starts the registered web browser on the maker's web page.
#include "platform/vcl/appcursor.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget* owner);

    // Only the window title is translated.
    void ApplyLanguage();

    // The maker's web page: the link's caption, its hint and what the browser is given.
    static QString WebPageAddress();

    // Starts the user's browser ($BROWSER), else the one registered for HTML files, with Address as its
    // only argument; tells the user in an error box when none could be started.
    void OpenWebPage(const QString& Address);

    // The link's handlers; X and Y are in the label's coordinates.
    void lblHrefClick();
    void lblHrefMouseMove(int X, int Y);

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();

    // The components, in the form's order; tests find them by their object names.
    QFrame* Bevel = nullptr;
    QLabel* lblApplication = nullptr;
    QLabel* lblCopyrigtht = nullptr;
    QLabel* lblOlvander = nullptr;
    QLabel* lblHref = nullptr;
    QLabel* ImgIcon = nullptr;
    QPushButton* OKBtn = nullptr;

    // The application cursor that was in force when the pointer came onto the link.
    TCursor FSavedCursor = crDefault;
    bool m_shownBefore = false;
};
