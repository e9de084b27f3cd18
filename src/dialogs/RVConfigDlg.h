#pragma once
// TCfgForm: the settings dialog. The user sets the default width of new person columns, whether the
// last people are loaded again at start, whether appointments are read with their details, and the
// language. It reads and writes AppRegistry itself and
// reports a newly stored language through OnLanguageChanged.
#include <QDialog>
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// An up-down control (two small arrow buttons) tied to an edit, as the Windows control with a buddy
// works: an arrow first takes the number in the edit as its position when that number lies within
// Min..Max, then steps by one, stays within the range (no wrapping) and writes the new position into
// the edit. What the user types into the edit is left alone.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    void SetAssociate(QLineEdit* edit);
    QLineEdit* Associate() const { return m_associate; }
    void SetRange(int min, int max);
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    void SetPosition(int position);
    int Position() const { return m_position; }

    // One step, as a click on the upper (up = true) or lower arrow gives it.
    void Click(bool up);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void repeatStep();

    QLineEdit* m_associate = nullptr;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_pressed = 0; // +1 upper arrow held, -1 lower arrow held
    QTimer m_repeat;
};

class TCfgForm : public QDialog {
    Q_OBJECT
public:
    explicit TCfgForm(QWidget* owner);

    // Sets the dialog's texts from the language catalogue.
    void ApplyLanguage();
    // Loads the stored settings into the controls; runs at every showing.
    void FormShow();
    // Stores what the user changed; the OK button runs it before it closes the dialog.
    void cmdOkClick();

    // Raised after a language other than the stored one has been stored.
    std::function<void(QObject* Sender)> OnLanguageChanged;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Labels take the size of their texts and push what follows them on their line; the dialog grows
    // to hold the longest line.
    void FitToTexts();

    // The components, in the form's order; tests find them by their object names.
    QLabel* lblCalendarDefaultWidth = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* lblCalendar = nullptr;
    QLabel* imgCalendar = nullptr;
    QLabel* lblLanguage = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* imgLanguage = nullptr;
    QFrame* Bevel4 = nullptr;
    QPushButton* cmdOk = nullptr;
    QComboBox* cbLanguage = nullptr;
    QLineEdit* edCalendarWidth = nullptr;
    TUpDown* UpDown = nullptr;
    QCheckBox* cbLoadCalendars = nullptr;
    QCheckBox* cbAppointmentsDetails = nullptr;
    QPushButton* cmdCancel = nullptr;

    bool m_shownBefore = false;
};
