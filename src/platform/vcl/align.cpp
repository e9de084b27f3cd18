#include "platform/vcl/align.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <QHash>

#include <algorithm>
#include <vector>

namespace ui {

namespace {

const char* const HostName = "ui_AlignHost";

class AlignHost;

// The host of each parent, found by pointer rather than among the children (a column holds thousands
// of tiles) or through a property (a name lookup among all of QWidget's properties first). Widgets
// live on the GUI thread only; the table outlives every widget, even those destroyed at exit.
QHash<const QWidget*, AlignHost*>& Hosts()
{
    static auto* hosts = new QHash<const QWidget*, AlignHost*>;
    return *hosts;
}

struct Anchored {
    QPointer<QWidget> control;
    TAnchors anchors = akLeft | akTop;
    QRect logical; // before clamping to a non-negative size, so a shrink and a regrowth cancel out
    QRect applied;
};

// The layout state of one parent, kept as a child object of it.
class AlignHost : public QObject {
public:
    explicit AlignHost(QWidget* parent) : QObject(parent), m_parent(parent), m_lastSize(parent->size())
    {
        setObjectName(QLatin1String(HostName));
        parent->installEventFilter(this);
        Hosts().insert(parent, this);
    }
    ~AlignHost() override { Hosts().remove(m_parent); }
    AlignHost(const AlignHost&) = delete;
    AlignHost& operator=(const AlignHost&) = delete;

    static AlignHost* Find(const QWidget* parent)
    {
        if (!parent)
            return nullptr;
        return Hosts().value(parent, nullptr);
    }

    static AlignHost* Get(QWidget* parent)
    {
        AlignHost* host = Find(parent);
        return host ? host : new AlignHost(parent);
    }

    void SetAlign(QWidget* control, TAlign align)
    {
        Forget(control);
        if (align == alNone)
            return;
        std::vector<QPointer<QWidget>>& list = align == alLeft ? m_lefts : align == alRight ? m_rights : m_clients;
        list.insert(list.begin(), QPointer<QWidget>(control));
    }

    TAlign AlignOf(const QWidget* control) const
    {
        auto has = [control](const std::vector<QPointer<QWidget>>& list) {
            return std::any_of(list.begin(), list.end(), [control](const QPointer<QWidget>& p) { return p == control; });
        };
        if (has(m_lefts))
            return alLeft;
        if (has(m_rights))
            return alRight;
        if (has(m_clients))
            return alClient;
        return alNone;
    }

    void SetAnchors(QWidget* control, TAnchors anchors)
    {
        // A tile set up again for another day anchors itself again: its record is renewed where it is,
        // since erasing it would renumber every sibling after it.
        if (const auto it = m_index.constFind(control); it != m_index.constEnd() && m_anchored[*it].control == control) {
            Anchored& kept = m_anchored[*it];
            kept.anchors = anchors;
            kept.logical = kept.applied = control->geometry();
            return;
        }
        m_index.insert(control, m_anchored.size());
        m_anchored.push_back({QPointer<QWidget>(control), anchors, control->geometry(), control->geometry()});
    }

    // Whether the parent's size changed since the last layout, or aligned children may need placing:
    // only then does taking new anchor distances need a layout first. Adding n anchored children to
    // an unchanged parent so costs O(n), not a pass over all siblings for each one.
    bool Stale() const { return m_parent->size() != m_lastSize || HasAligned(); }

    void Realign()
    {
        if (m_aligning)
            return;
        m_aligning = true;
        Prune();
        const QSize size = m_parent->size();
        const int dw = size.width() - m_lastSize.width();
        const int dh = size.height() - m_lastSize.height();
        m_lastSize = size;
        // Copies, since laying out a child may add or remove children of this parent.
        const std::vector<Anchored> anchored = m_anchored;
        for (std::size_t i = 0; i < anchored.size(); ++i) {
            Anchored a = anchored[i];
            if (!a.control)
                continue;
            if (a.control->geometry() != a.applied)
                a.logical = a.control->geometry();
            if (a.anchors & akRight) {
                if (a.anchors & akLeft)
                    a.logical.setWidth(a.logical.width() + dw);
                else
                    a.logical.translate(dw, 0);
            }
            if (a.anchors & akBottom) {
                if (a.anchors & akTop)
                    a.logical.setHeight(a.logical.height() + dh);
                else
                    a.logical.translate(0, dh);
            }
            a.applied = QRect(a.logical.topLeft(),
                              QSize(std::max(0, a.logical.width()), std::max(0, a.logical.height())));
            Place(a.control, a.applied);
            if (const auto it = m_index.constFind(a.control.data()); it != m_index.constEnd()) {
                Anchored& kept = m_anchored[*it];
                if (kept.control == a.control) {
                    kept.logical = a.logical;
                    kept.applied = a.control ? a.control->geometry() : a.applied;
                }
            }
        }

        QRect area = m_areaFn ? m_areaFn() : m_parent->rect();
        const auto lefts = m_lefts, rights = m_rights, clients = m_clients;
        for (const QPointer<QWidget>& c : lefts) {
            if (!c || ExplicitlyHidden(c))
                continue;
            const int w = c->width();
            Place(c, QRect(area.left(), area.top(), w, std::max(0, area.height())));
            area.setLeft(area.left() + w);
        }
        for (const QPointer<QWidget>& c : rights) {
            if (!c || ExplicitlyHidden(c))
                continue;
            const int w = c->width();
            Place(c, QRect(area.left() + area.width() - w, area.top(), w, std::max(0, area.height())));
            area.setWidth(area.width() - w);
        }
        for (const QPointer<QWidget>& c : clients) {
            if (!c || ExplicitlyHidden(c))
                continue;
            Place(c, QRect(area.topLeft(), QSize(std::max(0, area.width()), std::max(0, area.height()))));
        }
        m_aligning = false;
        if (m_onAligned)
            m_onAligned();
    }

    std::function<QRect()> m_areaFn;
    std::function<void()> m_onAligned;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_parent) {
            if (event->type() == QEvent::Resize)
                Realign();
            else if (event->type() == QEvent::ChildRemoved && HasAligned())
                Realign();
        }
        return false;
    }

private:
    static bool ExplicitlyHidden(const QWidget* c)
    {
        return c->isHidden() && c->testAttribute(Qt::WA_WState_ExplicitShowHide);
    }

    static void Place(QWidget* control, const QRect& r)
    {
        if (control->geometry() != r)
            SetBounds(control, r);
    }

    bool HasAligned() const { return !m_lefts.empty() || !m_rights.empty() || !m_clients.empty(); }

    void Forget(const QWidget* control)
    {
        for (auto* list : {&m_lefts, &m_rights, &m_clients})
            list->erase(std::remove(list->begin(), list->end(), control), list->end());
    }

    void Prune()
    {
        auto gone = [this](const QPointer<QWidget>& p) { return !p || p->parentWidget() != m_parent; };
        for (auto* list : {&m_lefts, &m_rights, &m_clients})
            list->erase(std::remove_if(list->begin(), list->end(), gone), list->end());
        const std::size_t before = m_anchored.size();
        m_anchored.erase(std::remove_if(m_anchored.begin(), m_anchored.end(),
                                       [&gone](const Anchored& a) { return gone(a.control); }),
                        m_anchored.end());
        if (m_anchored.size() != before)
            Reindex();
    }

    void Reindex()
    {
        m_index.clear();
        for (std::size_t i = 0; i < m_anchored.size(); ++i)
            if (m_anchored[i].control)
                m_index.insert(m_anchored[i].control.data(), i);
    }

    QWidget* m_parent;
    QSize m_lastSize;
    bool m_aligning = false;
    std::vector<QPointer<QWidget>> m_lefts, m_rights, m_clients;
    std::vector<Anchored> m_anchored;
    // Position of each anchored control in m_anchored.
    QHash<const QWidget*, std::size_t> m_index;
};

} // namespace

void SetAlign(QWidget* control, TAlign align)
{
    QWidget* parent = control->parentWidget();
    if (!parent)
        return;
    AlignHost* host = AlignHost::Get(parent);
    host->SetAlign(control, align);
    host->Realign();
}

TAlign Align(const QWidget* control)
{
    const AlignHost* host = AlignHost::Find(control->parentWidget());
    return host ? host->AlignOf(control) : alNone;
}

void SetAnchors(QWidget* control, TAnchors anchors)
{
    QWidget* parent = control->parentWidget();
    if (!parent)
        return;
    AlignHost* host = AlignHost::Get(parent);
    if (host->Stale())
        host->Realign(); // brings the parent's size up to date before the distances are taken
    host->SetAnchors(control, anchors);
}

void SetAlignArea(QWidget* parent, std::function<QRect()> area)
{
    AlignHost::Get(parent)->m_areaFn = std::move(area);
}

void SetOnAligned(QWidget* parent, std::function<void()> handler)
{
    AlignHost::Get(parent)->m_onAligned = std::move(handler);
}

void Realign(QWidget* parent)
{
    if (AlignHost* host = AlignHost::Find(parent))
        host->Realign();
}

void SetBounds(QWidget* control, const QRect& bounds)
{
    control->setGeometry(bounds);
    Realign(control);
    // An aligned control that changes its width moves the ones beside it.
    if (QWidget* parent = control->parentWidget(); parent && Align(control) != alNone)
        Realign(parent);
}

void SetWidth(QWidget* control, int width)
{
    SetBounds(control, QRect(control->pos(), QSize(width, control->height())));
}

void SetHeight(QWidget* control, int height)
{
    SetBounds(control, QRect(control->pos(), QSize(control->width(), height)));
}

} // namespace ui
