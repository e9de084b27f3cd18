#include "messaging/dialogs/messagingdialogs.h"

#include "i18n/RVLanguage.h"
#include "messaging/accounts.h"
#include "messaging/dialogs/accountdialog.h"
#include "messaging/profiles.h"
#include "platform/vcl/appcursor.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <utility>

namespace messaging {

namespace {

// The address book stands in for the messaging system's own dialog, which is English whatever language
// the program runs in. The profile list, where the user also looks after the server accounts, speaks
// the program's language: its texts come from the catalogue.
QString kindText(EntryKind kind)
{
    return kind == EntryKind::Group ? QStringLiteral("Group") : QStringLiteral("Person");
}

// Calls a function on Enter/Return (and optionally Delete) pressed in a watched widget, swallowing the
// key so the dialog's default button is not pressed as well.
class KeyHook : public QObject {
public:
    KeyHook(QObject* parent, std::function<void()> onEnter, std::function<void()> onDelete = {},
            std::function<void()> onDown = {})
        : QObject(parent), m_onEnter(std::move(onEnter)), m_onDelete(std::move(onDelete)), m_onDown(std::move(onDown)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_onEnter) {
                m_onEnter();
                return true;
            }
            if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && m_onDelete) {
                m_onDelete();
                return true;
            }
            if (key == Qt::Key_Down && m_onDown) {
                m_onDown();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onEnter;
    std::function<void()> m_onDelete;
    std::function<void()> m_onDown;
};

class AddressBookDialog : public QDialog {
public:
    AddressBookDialog(CalendarStore& store, const AddressBookRequest& request, QWidget* parent)
        : QDialog(parent), m_store(store), m_request(request), m_book(store.addressBook())
    {
        setObjectName(QStringLiteral("AddressBookDialog"));
        setWindowTitle(request.title);
        setSizeGripEnabled(true);

        auto* searchLabel = new QLabel(QStringLiteral("&Type name or select from list:"), this);
        searchLabel->setObjectName(QStringLiteral("searchLabel"));
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("searchEdit"));
        m_search->setClearButtonEnabled(true);
        searchLabel->setBuddy(m_search);

        m_list = new QTreeWidget(this);
        m_list->setObjectName(QStringLiteral("addressList"));
        m_list->setColumnCount(3);
        m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("E-mail address"), QStringLiteral("Type")});
        m_list->setRootIsDecorated(false);
        m_list->setUniformRowHeights(true);
        m_list->setAllColumnsShowFocus(true);
        m_list->setSelectionMode(request.oneAddress ? QAbstractItemView::SingleSelection
                                                    : QAbstractItemView::ExtendedSelection);
        m_list->header()->setStretchLastSection(false);
        m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        for (int i = 0; i < int(m_book.size()); ++i) {
            const AddressEntry& e = m_book[size_t(i)];
            auto* item = new QTreeWidgetItem(m_list, {e.displayName, e.email, kindText(e.kind)});
            item->setData(0, Qt::UserRole, i);
            if (e.kind == EntryKind::Group) {
                QFont bold = item->font(0);
                bold.setBold(true);
                item->setFont(0, bold);
            }
        }

        const QString toLabel = request.toLabel.isEmpty() ? QStringLiteral("&Add") : request.toLabel;
        m_add = new QPushButton(toLabel + QStringLiteral(" \u2192"), this);
        m_add->setObjectName(QStringLiteral("addButton"));
        m_add->setAutoDefault(false);
        m_remove = new QPushButton(QStringLiteral("&Remove"), this);
        m_remove->setObjectName(QStringLiteral("removeButton"));
        m_remove->setAutoDefault(false);

        // The button beside the well carries the well's label, as in the familiar mail address books.
        m_well = new QListWidget(this);
        m_well->setObjectName(QStringLiteral("wellList"));
        m_well->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_well->setAccessibleName(QString(toLabel).remove(QLatin1Char('&')));

        m_message = new QLabel(this);
        m_message->setObjectName(QStringLiteral("messageLabel"));
        m_message->setWordWrap(true);
        m_message->setTextFormat(Qt::PlainText);
        QPalette warn = m_message->palette();
        warn.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
        m_message->setPalette(warn);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("buttonBox"));
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
        buttons->button(QDialogButtonBox::Ok)->setDefault(true);

        auto* middle = new QVBoxLayout;
        middle->addStretch(1);
        middle->addWidget(m_add);
        middle->addWidget(m_remove);
        middle->addStretch(1);
        auto* grid = new QGridLayout;
        grid->addWidget(searchLabel, 0, 0);
        grid->addWidget(m_search, 1, 0);
        grid->addWidget(m_list, 2, 0);
        grid->addLayout(middle, 2, 1);
        grid->addWidget(m_well, 2, 2);
        grid->setColumnStretch(0, 3);
        grid->setColumnStretch(2, 2);
        grid->setRowStretch(2, 1);
        auto* main = new QVBoxLayout(this);
        main->addLayout(grid, 1);
        main->addWidget(m_message);
        main->addWidget(buttons);

        for (const AddressEntry& e : request.initial) {
            if (request.oneAddress && !m_chosen.empty())
                break;
            appendToWell(e);
        }

        connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { applyFilter(text); });
        connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
            m_list->setCurrentItem(item);
            addSelected();
        });
        connect(m_add, &QPushButton::clicked, this, [this] { addClicked(); });
        connect(m_remove, &QPushButton::clicked, this, [this] { removeSelected(); });
        connect(m_well, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        m_search->installEventFilter(new KeyHook(this, [this] { addClicked(); }, {}, [this] { enterList(); }));
        m_list->installEventFilter(new KeyHook(this, [this] { addSelected(); }));
        m_well->installEventFilter(new KeyHook(this, {}, [this] { removeSelected(); }));

        setTabOrder(m_search, m_list);
        setTabOrder(m_list, m_add);
        setTabOrder(m_add, m_remove);
        setTabOrder(m_remove, m_well);
        m_search->setFocus();
        resize(820, 480);
        updateButtons();
    }

    const std::vector<AddressEntry>& chosen() const { return m_chosen; }

private:
    void applyFilter(const QString& text)
    {
        const QString needle = text.trimmed();
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            const AddressEntry& e = entryOf(item);
            const bool match = needle.isEmpty() || e.displayName.contains(needle, Qt::CaseInsensitive)
                               || e.email.contains(needle, Qt::CaseInsensitive);
            item->setHidden(!match);
        }
        // What is typed takes over from an earlier pick: Enter then means "this name".
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
        m_message->clear();
    }

    const AddressEntry& entryOf(const QTreeWidgetItem* item) const
    {
        return m_book[size_t(item->data(0, Qt::UserRole).toInt())];
    }

    QList<QTreeWidgetItem*> selectedVisible() const
    {
        QList<QTreeWidgetItem*> rows;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            if (item->isSelected() && !item->isHidden())
                rows << item;
        }
        return rows;
    }

    void enterList()
    {
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            if (!item->isHidden()) {
                m_list->setCurrentItem(item);
                item->setSelected(true);
                m_list->setFocus();
                return;
            }
        }
    }

    void addClicked()
    {
        if (!selectedVisible().isEmpty())
            addSelected();
        else if (!m_search->text().trimmed().isEmpty())
            addTyped(m_search->text().trimmed());
        else
            showMessage(QStringLiteral("Type a name or choose an entry from the list first."));
    }

    void addSelected()
    {
        const QList<QTreeWidgetItem*> rows = selectedVisible();
        if (rows.isEmpty())
            return;
        m_message->clear();
        for (QTreeWidgetItem* row : rows)
            appendToWell(entryOf(row));
    }

    // A typed name must come out as one entry of the store. Forced resolution lets the store match
    // loosely (a unique prefix of a name or address); otherwise only a full name or address is taken.
    void addTyped(const QString& name)
    {
        try {
            AddressEntry found;
            if (m_request.forceResolution) {
                found = m_store.resolve(name);
            } else {
                const AddressEntry* hit = nullptr;
                int hits = 0;
                for (const AddressEntry& e : m_book) {
                    if (e.displayName.compare(name, Qt::CaseInsensitive) == 0
                        || (!e.email.isEmpty() && e.email.compare(name, Qt::CaseInsensitive) == 0)) {
                        hit = &e;
                        ++hits;
                    }
                }
                if (hits == 0)
                    throw StoreError(StoreError::Kind::NotFound, name);
                if (hits > 1)
                    throw StoreError(StoreError::Kind::Ambiguous, name);
                found = *hit;
            }
            appendToWell(found);
            m_search->clear();
            m_message->clear();
        } catch (const StoreError& error) {
            if (error.kind() == StoreError::Kind::NotFound)
                showMessage(QStringLiteral("No entry in the address book matches \u201c%1\u201d.").arg(name));
            else if (error.kind() == StoreError::Kind::Ambiguous)
                showMessage(QStringLiteral("\u201c%1\u201d matches more than one entry. Choose one from the list.").arg(name));
            else
                showMessage(QStringLiteral("\u201c%1\u201d could not be checked: %2").arg(name, QString::fromStdString(error.what())));
        } catch (const std::exception& error) {
            showMessage(QStringLiteral("\u201c%1\u201d could not be checked: %2").arg(name, QString::fromStdString(error.what())));
        }
    }

    // One person or group is one column: an entry already in the well is not added again.
    bool inWell(const AddressEntry& entry) const
    {
        for (const AddressEntry& e : m_chosen) {
            if (e.kind != entry.kind)
                continue;
            if (!entry.id.isEmpty() ? e.id == entry.id
                                    : e.id.isEmpty() && e.displayName == entry.displayName && e.email == entry.email)
                return true;
        }
        return false;
    }

    void appendToWell(const AddressEntry& entry)
    {
        if (!m_request.oneAddress && inWell(entry))
            return;
        if (m_request.oneAddress) {
            m_chosen.clear();
            m_well->clear();
        }
        m_chosen.push_back(entry);
        auto* item = new QListWidgetItem(entry.displayName, m_well);
        item->setToolTip(entry.email.isEmpty() ? kindText(entry.kind)
                                               : QStringLiteral("%1 <%2>").arg(entry.displayName, entry.email));
        if (entry.kind == EntryKind::Group) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        updateButtons();
    }

    void removeSelected()
    {
        // From the bottom up, so the rows still to remove keep their numbers.
        for (int row = m_well->count() - 1; row >= 0; --row) {
            if (m_well->item(row)->isSelected()) {
                delete m_well->takeItem(row);
                m_chosen.erase(m_chosen.begin() + row);
            }
        }
        updateButtons();
    }

    void updateButtons() { m_remove->setEnabled(!m_well->selectedItems().isEmpty()); }

    void showMessage(const QString& text)
    {
        m_message->setText(text);
        QApplication::beep();
    }

    CalendarStore& m_store;
    const AddressBookRequest& m_request;
    std::vector<AddressEntry> m_book;
    std::vector<AddressEntry> m_chosen; // the well's entries, row for row
    QLineEdit* m_search = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QListWidget* m_well = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace

bool RunAddressBookDialog(CalendarStore& store, const AddressBookRequest& request, std::vector<AddressEntry>& chosen)
{
    AddressBookDialog dialog(store, request, QApplication::activeWindow());
    const TCursorPause waitingForTheUser;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    chosen = dialog.chosen();
    return true;
}

namespace {

// The messaging profiles, to choose one at logon or to look after the server accounts among them:
// Add and Edit open the account dialog, Remove takes a profile and its password away.
class ProfileDialog : public QDialog {
public:
    enum class Mode { Choose, Manage };

    ProfileDialog(Mode mode, const QStringList& profiles, const QString& defaultProfile)
        : QDialog(QApplication::activeWindow())
    {
        setObjectName(QStringLiteral("ProfileDialog"));
        setWindowTitle(mode == Mode::Choose ? Translate(QStringLiteral("ProfileDlg"), QStringLiteral("Choose Profile"))
                                            : Translate(QStringLiteral("AccountsDlg"), QStringLiteral("Accounts")));

        auto* label = new QLabel(Translate(QStringLiteral("ProfileName"), QStringLiteral("&Profile name:")), this);
        label->setObjectName(QStringLiteral("profileLabel"));
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("profileList"));
        m_list->addItems(profiles);
        label->setBuddy(m_list);

        auto button = [this](const char* name, const char* key, const char* english) {
            auto* b = new QPushButton(Translate(QLatin1String(key), QString::fromUtf8(english)), this);
            b->setObjectName(QLatin1String(name));
            b->setAutoDefault(false);
            return b;
        };
        m_add = button("addAccountButton", "AccountAdd", "&Add\u2026");
        m_edit = button("editAccountButton", "AccountEdit", "&Edit\u2026");
        m_remove = button("removeAccountButton", "AccountRemove", "&Remove");
        auto* accountButtons = new QHBoxLayout;
        accountButtons->addWidget(m_add);
        accountButtons->addWidget(m_edit);
        accountButtons->addWidget(m_remove);
        accountButtons->addStretch(1);

        auto* buttons = new QDialogButtonBox(mode == Mode::Choose ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                                  : QDialogButtonBox::Close,
                                             this);
        buttons->setObjectName(QStringLiteral("buttonBox"));
        if (mode == Mode::Choose) {
            m_ok = buttons->button(QDialogButtonBox::Ok);
            m_ok->setObjectName(QStringLiteral("okButton"));
            QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
            cancel->setObjectName(QStringLiteral("cancelButton"));
            cancel->setText(Translate(QStringLiteral("Cancel"), cancel->text()));
            connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
            connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        } else {
            QPushButton* close = buttons->button(QDialogButtonBox::Close);
            close->setObjectName(QStringLiteral("closeButton"));
            close->setText(Translate(QStringLiteral("DialogClose"), close->text()));
        }
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
        connect(m_add, &QPushButton::clicked, this, [this] { addAccount(); });
        connect(m_edit, &QPushButton::clicked, this, [this] { editAccount(); });
        connect(m_remove, &QPushButton::clicked, this, [this] { removeProfile(); });

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addWidget(m_list, 1);
        layout->addLayout(accountButtons);
        layout->addWidget(buttons);

        int preselect = profiles.indexOf(defaultProfile);
        if (preselect < 0 && !profiles.isEmpty())
            preselect = 0;
        m_list->setCurrentRow(preselect);
        m_list->setFocus();
        resize(380, 280);
        updateButtons();
    }

    QString chosen() const { return m_list->currentItem() ? m_list->currentItem()->text() : QString(); }

private:
    std::optional<ProfileEntry> current() const
    {
        const QString name = chosen();
        if (name.isEmpty())
            return std::nullopt;
        for (const ProfileEntry& e : ListProfileEntries())
            if (e.name == name)
                return e;
        return std::nullopt;
    }

    void updateButtons()
    {
        const std::optional<ProfileEntry> entry = current();
        if (m_ok)
            m_ok->setEnabled(m_list->currentRow() >= 0);
        // Only a server account has an address, user and password to edit here.
        m_edit->setEnabled(entry && entry->storeKind == QLatin1String(kServerStoreKind));
        m_remove->setEnabled(entry.has_value());
    }

    // The list as the registry holds it now, with `select` current.
    void reload(const QString& select)
    {
        m_list->clear();
        m_list->addItems(ProfileNames());
        const QList<QListWidgetItem*> hit = m_list->findItems(select, Qt::MatchFixedString);
        m_list->setCurrentRow(hit.isEmpty() ? (m_list->count() > 0 ? 0 : -1) : m_list->row(hit.front()));
        updateButtons();
    }

    void addAccount()
    {
        QString saved;
        if (RunAccountDialog(this, nullptr, &saved))
            reload(saved);
    }

    void editAccount()
    {
        const std::optional<ProfileEntry> entry = current();
        QString saved;
        if (entry && RunAccountDialog(this, &*entry, &saved))
            reload(saved);
    }

    void removeProfile()
    {
        const std::optional<ProfileEntry> entry = current();
        if (!entry)
            return;
        QMessageBox confirm(QMessageBox::Question, windowTitle(),
                            Translate(QStringLiteral("AccountRemoveConfirm"),
                                      QStringLiteral("Remove the profile \u201c%1\u201d? A password stored for it is "
                                                     "removed too."))
                                .arg(entry->name),
                            QMessageBox::Yes | QMessageBox::No, this);
        confirm.setObjectName(QStringLiteral("confirmRemove"));
        confirm.setDefaultButton(QMessageBox::No);
        for (const auto& [button, key] : {std::pair{QMessageBox::Yes, "Yes"}, std::pair{QMessageBox::No, "No"}})
            confirm.button(button)->setText(Translate(QLatin1String(key), confirm.button(button)->text()));
        if (confirm.exec() != QMessageBox::Yes)
            return;
        try {
            RemoveProfile(entry->name);
        } catch (const AccountError& e) {
            QMessageBox::warning(this, windowTitle(), e.message());
        }
        reload(QString());
    }

    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace

bool RunProfileDialog(const QStringList& profiles, const QString& defaultProfile, QString& chosen)
{
    ProfileDialog dialog(ProfileDialog::Mode::Choose, profiles, defaultProfile);
    const TCursorPause waitingForTheUser;
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty())
        return false;
    chosen = dialog.chosen();
    return true;
}

void RunAccountsDialog()
{
    ProfileDialog dialog(ProfileDialog::Mode::Manage, ProfileNames(), DefaultProfileName());
    const TCursorPause waitingForTheUser;
    dialog.exec();
}

} // namespace messaging
