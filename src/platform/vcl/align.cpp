#include "platform/vcl/align.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <QHash>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace ui {

namespace {

const char* const HostName = "ui_AlignHost";

struct Anchored {
    QPointer<QWidget> control;
    TAnchors anchors = akLeft | akTop;
    QRect logical; // before clamping to a non-negative size, so a shrink and a regrowth cancel out
    QRect applied;
};

// The layout state of one parent, kept as a child object of it.
class AlignHost : public QObject {
public:
    explicit AlignHost(QWidget* parent) : QObject(parent), parent_(parent), lastSize_(parent->size())
    {
        setObjectName(QLatin1String(HostName));
        parent->installEventFilter(this);
        // Found through a property rather than among the children: a column holds thousands of tiles.
        parent->setProperty(HostName, QVariant::fromValue(QPointer<QObject>(this)));
    }

    static AlignHost* Find(const QWidget* parent)
    {
        if (!parent)
            return nullptr;
        return static_cast<AlignHost*>(parent->property(HostName).value<QPointer<QObject>>().data());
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
        std::vector<QPointer<QWidget>>& list = align == alLeft ? lefts_ : align == alRight ? rights_ : clients_;
        list.insert(list.begin(), QPointer<QWidget>(control));
    }

    TAlign AlignOf(const QWidget* control) const
    {
        auto has = [control](const std::vector<QPointer<QWidget>>& list) {
            return std::any_of(list.begin(), list.end(), [control](const QPointer<QWidget>& p) { return p == control; });
        };
        if (has(lefts_))
            return alLeft;
        if (has(rights_))
            return alRight;
        if (has(clients_))
            return alClient;
        return alNone;
    }

    void SetAnchors(QWidget* control, TAnchors anchors)
    {
        if (const auto it = index_.constFind(control); it != index_.constEnd() && anchored_[*it].control == control) {
            anchored_.erase(anchored_.begin() + static_cast<std::ptrdiff_t>(*it));
            Reindex();
        }
        index_.insert(control, anchored_.size());
        anchored_.push_back({QPointer<QWidget>(control), anchors, control->geometry(), control->geometry()});
    }

    // Whether the parent's size changed since the last layout, or aligned children may need placing:
    // only then does taking new anchor distances need a layout first. Adding n anchored children to
    // an unchanged parent so costs O(n), not a pass over all siblings for each one.
    bool Stale() const { return parent_->size() != lastSize_ || HasAligned(); }

    void Realign()
    {
        if (aligning_)
            return;
        aligning_ = true;
        Prune();
        const QSize size = parent_->size();
        const int dw = size.width() - lastSize_.width();
        const int dh = size.height() - lastSize_.height();
        lastSize_ = size;
        // Copies, since laying out a child may add or remove children of this parent.
        const std::vector<Anchored> anchored = anchored_;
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
            if (const auto it = index_.constFind(a.control.data()); it != index_.constEnd()) {
                Anchored& kept = anchored_[*it];
                if (kept.control == a.control) {
                    kept.logical = a.logical;
                    kept.applied = a.control ? a.control->geometry() : a.applied;
                }
            }
        }

        QRect area = areaFn_ ? areaFn_() : parent_->rect();
        const auto lefts = lefts_, rights = rights_, clients = clients_;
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
        aligning_ = false;
        if (onAligned_)
            onAligned_();
    }

    std::function<QRect()> areaFn_;
    std::function<void()> onAligned_;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent_) {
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

    bool HasAligned() const { return !lefts_.empty() || !rights_.empty() || !clients_.empty(); }

    void Forget(const QWidget* control)
    {
        for (auto* list : {&lefts_, &rights_, &clients_})
            list->erase(std::remove(list->begin(), list->end(), control), list->end());
    }

    void Prune()
    {
        auto gone = [this](const QPointer<QWidget>& p) { return !p || p->parentWidget() != parent_; };
        for (auto* list : {&lefts_, &rights_, &clients_})
            list->erase(std::remove_if(list->begin(), list->end(), gone), list->end());
        const std::size_t before = anchored_.size();
        anchored_.erase(std::remove_if(anchored_.begin(), anchored_.end(),
                                       [&gone](const Anchored& a) { return gone(a.control); }),
                        anchored_.end());
        if (anchored_.size() != before)
            Reindex();
    }

    void Reindex()
    {
        index_.clear();
        for (std::size_t i = 0; i < anchored_.size(); ++i)
            if (anchored_[i].control)
                index_.insert(anchored_[i].control.data(), i);
    }

    QWidget* parent_;
    QSize lastSize_;
    bool aligning_ = false;
    std::vector<QPointer<QWidget>> lefts_, rights_, clients_;
    std::vector<Anchored> anchored_;
    // Position of each anchored control in anchored_.
    QHash<const QWidget*, std::size_t> index_;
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
    AlignHost::Get(parent)->areaFn_ = std::move(area);
}

void SetOnAligned(QWidget* parent, std::function<void()> handler)
{
    AlignHost::Get(parent)->onAligned_ = std::move(handler);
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
