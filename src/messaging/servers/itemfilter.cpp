#include "messaging/servers/itemfilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace messaging {

namespace {

// Times compare in whole milliseconds, so a value and the same value written as text meet exactly.
qint64 msecOf(TDateTime value) { return std::llround(value * 86400000.0); }

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

QString opText(Op op)
{
    switch (op) {
    case Op::Eq: return QStringLiteral("=");
    case Op::Ne: return QStringLiteral("<>");
    case Op::Lt: return QStringLiteral("<");
    case Op::Le: return QStringLiteral("<=");
    case Op::Gt: return QStringLiteral(">");
    case Op::Ge: return QStringLiteral(">=");
    }
    return QString();
}

QString propertyText(ItemProperty p)
{
    switch (p) {
    case ItemProperty::Start: return QStringLiteral("Start");
    case ItemProperty::End: return QStringLiteral("End");
    case ItemProperty::Subject: return QStringLiteral("Subject");
    case ItemProperty::Location: return QStringLiteral("Location");
    case ItemProperty::AllDayEvent: return QStringLiteral("AllDayEvent");
    case ItemProperty::BusyStatus: return QStringLiteral("BusyStatus");
    }
    return QString();
}

template <typename T>
int sign(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

std::optional<ItemProperty> ItemPropertyByName(const QString& name)
{
    QString bare = name.trimmed();
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2).trimmed();
    for (ItemProperty p : {ItemProperty::Start, ItemProperty::End, ItemProperty::Subject, ItemProperty::Location,
                           ItemProperty::AllDayEvent, ItemProperty::BusyStatus})
        if (bare.compare(propertyText(p), Qt::CaseInsensitive) == 0)
            return p;
    return std::nullopt;
}

int CompareItems(const Appointment& a, const Appointment& b, ItemProperty property)
{
    switch (property) {
    case ItemProperty::Start: return sign(msecOf(a.start), msecOf(b.start));
    case ItemProperty::End: return sign(msecOf(a.end), msecOf(b.end));
    case ItemProperty::Subject: return a.subject.compare(b.subject, Qt::CaseInsensitive);
    case ItemProperty::Location: return a.location.compare(b.location, Qt::CaseInsensitive);
    case ItemProperty::AllDayEvent: return sign(int(a.allDay), int(b.allDay));
    case ItemProperty::BusyStatus: return sign(a.busyStatus, b.busyStatus);
    }
    return 0;
}

struct ItemFilter::Node {
    enum class Kind { Compare, And, Or, Not };
    Kind kind = Kind::Compare;
    // A comparison: the property, the operator and the value, kept in the property's own type.
    ItemProperty property = ItemProperty::Start;
    Op op = Op::Eq;
    qint64 time = 0;
    QString text;
    bool flag = false;
    int number = 0;
    // And, Or: every operand of a chain written without parentheses, kept flat so that matching,
    // bounding and freeing a long chain take no stack per term. Not: its one operand.
    std::vector<std::shared_ptr<const Node>> operands;
};

namespace {

using Node = ItemFilter::Node;
using NodePtr = std::shared_ptr<const Node>;

// How deeply "(" and "not" may nest. A real filter needs a handful; each level costs the parser, the
// matching and the freeing of the filter some stack, so a hostile text must not choose the depth.
constexpr int kMaxNesting = 100;

struct Token {
    enum class Kind { End, Property, Op, Text, Word, Open, Close };
    Kind kind = Kind::End;
    QString text;
    Op op = Op::Eq;
    qsizetype pos = 0; // 0-based
};

class Parser {
public:
    Parser(const QString& filter, std::optional<TDateTime> day) : m_filter(filter), m_dates(UserFormatSettings())
    {
        tokenize();
        m_dates.TwoDigitYearCentre = firstFullYearDate();
        if (!m_dates.TwoDigitYearCentre)
            m_dates.TwoDigitYearCentre = day;
    }

    NodePtr parse()
    {
        if (m_tokens.size() == 1)
            fail(QStringLiteral("the filter is empty"), 0);
        NodePtr root = parseOr();
        if (peek().kind != Token::Kind::End)
            fail(QStringLiteral("unexpected %1").arg(describe(peek())), peek().pos);
        return root;
    }

private:
    [[noreturn]] void fail(const QString& problem, qsizetype pos) const
    {
        throw FilterSyntaxError(QStringLiteral("Cannot parse condition \"%1\": %2 (at position %3).")
                                    .arg(m_filter, problem)
                                    .arg(pos + 1));
    }

    static QString describe(const Token& t)
    {
        switch (t.kind) {
        case Token::Kind::End: return QStringLiteral("end of the filter");
        case Token::Kind::Property: return QStringLiteral("[%1]").arg(t.text);
        case Token::Kind::Op: return QStringLiteral("\"%1\"").arg(opText(t.op));
        case Token::Kind::Text: return QStringLiteral("'%1'").arg(t.text);
        case Token::Kind::Word: return QStringLiteral("\"%1\"").arg(t.text);
        case Token::Kind::Open: return QStringLiteral("\"(\"");
        case Token::Kind::Close: return QStringLiteral("\")\"");
        }
        return QString();
    }

    static bool isWordChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char(':')
               || c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('_');
    }

    void tokenize()
    {
        const QString& s = m_filter;
        qsizetype i = 0;
        while (true) {
            while (i < s.size() && s.at(i).isSpace())
                ++i;
            Token t;
            t.pos = i;
            if (i >= s.size()) {
                m_tokens.push_back(t);
                return;
            }
            const QChar c = s.at(i);
            if (c == QLatin1Char('(')) {
                t.kind = Token::Kind::Open;
                ++i;
            } else if (c == QLatin1Char(')')) {
                t.kind = Token::Kind::Close;
                ++i;
            } else if (c == QLatin1Char('[')) {
                const qsizetype close = s.indexOf(QLatin1Char(']'), i + 1);
                if (close < 0)
                    fail(QStringLiteral("a property name is missing its closing \"]\""), i);
                t.kind = Token::Kind::Property;
                t.text = s.mid(i + 1, close - i - 1).trimmed();
                i = close + 1;
            } else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=')) {
                t.kind = Token::Kind::Op;
                const QChar next = i + 1 < s.size() ? s.at(i + 1) : QChar();
                if (c == QLatin1Char('<') && next == QLatin1Char('>')) { t.op = Op::Ne; i += 2; }
                else if (c == QLatin1Char('<') && next == QLatin1Char('=')) { t.op = Op::Le; i += 2; }
                else if (c == QLatin1Char('>') && next == QLatin1Char('=')) { t.op = Op::Ge; i += 2; }
                else if (c == QLatin1Char('<')) { t.op = Op::Lt; ++i; }
                else if (c == QLatin1Char('>')) { t.op = Op::Gt; ++i; }
                else { t.op = Op::Eq; ++i; }
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                // Quoted text; the quote itself is written twice inside.
                t.kind = Token::Kind::Text;
                ++i;
                bool closed = false;
                while (i < s.size()) {
                    if (s.at(i) == c) {
                        if (i + 1 < s.size() && s.at(i + 1) == c) {
                            t.text += c;
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    t.text += s.at(i++);
                }
                if (!closed)
                    fail(QStringLiteral("quoted text is not closed"), t.pos);
            } else if (isWordChar(c)) {
                t.kind = Token::Kind::Word;
                while (i < s.size() && isWordChar(s.at(i)))
                    t.text += s.at(i++);
            } else {
                fail(QStringLiteral("unexpected character \"%1\"").arg(c), i);
            }
            m_tokens.push_back(t);
        }
    }

    // The first value compared with [Start] or [End] that is a date with its year in full: the century
    // the filter's two-digit years belong to. Texts that are no date are left for the parser to report.
    std::optional<TDateTime> firstFullYearDate() const
    {
        for (std::size_t i = 0; i + 2 < m_tokens.size(); ++i) {
            const Token& prop = m_tokens[i];
            const Token& value = m_tokens[i + 2];
            if (prop.kind != Token::Kind::Property || m_tokens[i + 1].kind != Token::Kind::Op
                || (value.kind != Token::Kind::Text && value.kind != Token::Kind::Word))
                continue;
            const auto property = ItemPropertyByName(prop.text);
            if (property != ItemProperty::Start && property != ItemProperty::End)
                continue;
            TDateTime when = 0;
            bool twoDigitYear = false;
            if (TryStrToDateTime(value.text.trimmed(), when, m_dates, &twoDigitYear) && !twoDigitYear)
                return when;
        }
        return std::nullopt;
    }

    const Token& peek() const { return m_tokens[m_next]; }
    Token take() { return m_tokens[m_next < m_tokens.size() - 1 ? m_next++ : m_next]; }

    bool isKeyword(const Token& t, const char* word) const
    {
        return t.kind == Token::Kind::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // One operand, or all operands of a chain joined by `word`, as one flat node.
    template <typename ParseOperand>
    NodePtr parseChain(Node::Kind kind, const char* word, ParseOperand parseOperand)
    {
        NodePtr first = parseOperand();
        if (!isKeyword(peek(), word))
            return first;
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->operands.push_back(std::move(first));
        while (isKeyword(peek(), word)) {
            take();
            n->operands.push_back(parseOperand());
        }
        return n;
    }

    NodePtr parseOr()
    {
        return parseChain(Node::Kind::Or, "or", [this] { return parseAnd(); });
    }

    NodePtr parseAnd()
    {
        return parseChain(Node::Kind::And, "and", [this] { return parseUnary(); });
    }

    // Entering one more level of "(" or "not" at `token`.
    void nest(const Token& token)
    {
        if (++m_depth > kMaxNesting)
            fail(QStringLiteral("\"(\" and \"not\" nest more than %1 levels deep").arg(kMaxNesting), token.pos);
    }

    NodePtr parseUnary()
    {
        if (isKeyword(peek(), "not")) {
            nest(take());
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Not;
            n->operands.push_back(parseUnary());
            --m_depth;
            return n;
        }
        if (peek().kind == Token::Kind::Open) {
            const Token open = take();
            nest(open);
            NodePtr inner = parseOr();
            if (peek().kind != Token::Kind::Close)
                fail(QStringLiteral("the \"(\" at position %1 is not closed; found %2 instead")
                         .arg(open.pos + 1)
                         .arg(describe(peek())),
                     peek().pos);
            take();
            --m_depth;
            return inner;
        }
        return parseComparison();
    }

    NodePtr parseComparison()
    {
        const Token prop = take();
        if (prop.kind != Token::Kind::Property)
            fail(QStringLiteral("expected a property in brackets such as [Start], found %1").arg(describe(prop)),
                 prop.pos);
        const auto property = ItemPropertyByName(prop.text);
        if (!property)
            fail(QStringLiteral("unknown property [%1]").arg(prop.text), prop.pos);
        const Token op = take();
        if (op.kind != Token::Kind::Op)
            fail(QStringLiteral("expected a comparison operator after [%1], found %2").arg(prop.text, describe(op)),
                 op.pos);
        const Token value = take();
        if (value.kind != Token::Kind::Text
            && (value.kind != Token::Kind::Word || isKeyword(value, "and") || isKeyword(value, "or")
                || isKeyword(value, "not")))
            fail(QStringLiteral("expected a value after [%1] %2, found %3")
                     .arg(prop.text, opText(op.op), describe(value)),
                 value.pos);

        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Compare;
        n->property = *property;
        n->op = op.op;
        const QString v = value.text.trimmed();
        switch (*property) {
        case ItemProperty::Start:
        case ItemProperty::End: {
            TDateTime when = 0;
            if (!TryStrToDateTime(v, when, m_dates))
                fail(QStringLiteral("\"%1\" is not a date in the short date format \"%2\" with an optional time")
                         .arg(value.text, m_dates.ShortDateFormat),
                     value.pos);
            n->time = msecOf(when);
            break;
        }
        case ItemProperty::Subject:
        case ItemProperty::Location:
            n->text = value.text;
            break;
        case ItemProperty::AllDayEvent: {
            if (op.op != Op::Eq && op.op != Op::Ne)
                fail(QStringLiteral("[%1] is True or False and can only be compared with = or <>").arg(prop.text),
                     op.pos);
            bool ok = false;
            const int number = v.toInt(&ok);
            if (ok)
                n->flag = number != 0;
            else if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                n->flag = true;
            else if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                n->flag = false;
            else
                fail(QStringLiteral("\"%1\" is not True or False").arg(value.text), value.pos);
            break;
        }
        case ItemProperty::BusyStatus: {
            bool ok = false;
            n->number = v.toInt(&ok);
            if (!ok)
                fail(QStringLiteral("\"%1\" is not a whole number").arg(value.text), value.pos);
            break;
        }
        }
        return n;
    }

    const QString m_filter;
    TFormatSettings m_dates; // the user's date format, with the century of two-digit years
    std::vector<Token> m_tokens;
    std::size_t m_next = 0;
    int m_depth = 0; // levels of "(" and "not" open at the current token
};

bool holds(Op op, int cmp)
{
    switch (op) {
    case Op::Eq: return cmp == 0;
    case Op::Ne: return cmp != 0;
    case Op::Lt: return cmp < 0;
    case Op::Le: return cmp <= 0;
    case Op::Gt: return cmp > 0;
    case Op::Ge: return cmp >= 0;
    }
    return false;
}

bool evaluate(const Node& n, const Appointment& item)
{
    switch (n.kind) {
    case Node::Kind::And:
        return std::all_of(n.operands.begin(), n.operands.end(), [&](const NodePtr& o) { return evaluate(*o, item); });
    case Node::Kind::Or:
        return std::any_of(n.operands.begin(), n.operands.end(), [&](const NodePtr& o) { return evaluate(*o, item); });
    case Node::Kind::Not: return !evaluate(*n.operands.front(), item);
    case Node::Kind::Compare: break;
    }
    int cmp = 0;
    switch (n.property) {
    case ItemProperty::Start: cmp = sign(msecOf(item.start), n.time); break;
    case ItemProperty::End: cmp = sign(msecOf(item.end), n.time); break;
    case ItemProperty::Subject: cmp = item.subject.compare(n.text, Qt::CaseInsensitive); break;
    case ItemProperty::Location: cmp = item.location.compare(n.text, Qt::CaseInsensitive); break;
    case ItemProperty::AllDayEvent: cmp = item.allDay == n.flag ? 0 : 1; break;
    case ItemProperty::BusyStatus: cmp = sign(item.busyStatus, n.number); break;
    }
    return holds(n.op, cmp);
}

// Bounds in milliseconds; see ItemFilter::Bounds. Items never end before they start, so a limit on
// Start from below also limits End, and a limit on End from above also limits Start.
struct MsecBounds {
    std::optional<qint64> earliestEnd;
    std::optional<qint64> latestStart;
};

MsecBounds boundsOf(const Node& n)
{
    MsecBounds b;
    switch (n.kind) {
    case Node::Kind::Compare:
        if (n.property != ItemProperty::Start && n.property != ItemProperty::End)
            return b;
        if (n.op == Op::Ge || n.op == Op::Gt || n.op == Op::Eq)
            b.earliestEnd = n.time;
        if (n.op == Op::Le || n.op == Op::Lt || n.op == Op::Eq)
            b.latestStart = n.time;
        return b;
    case Node::Kind::And: {
        auto tighter = [](std::optional<qint64> x, std::optional<qint64> y, bool takeMax) -> std::optional<qint64> {
            if (!x) return y;
            if (!y) return x;
            return takeMax ? std::max(*x, *y) : std::min(*x, *y);
        };
        for (const NodePtr& o : n.operands) {
            const MsecBounds r = boundsOf(*o);
            b.earliestEnd = tighter(b.earliestEnd, r.earliestEnd, true);
            b.latestStart = tighter(b.latestStart, r.latestStart, false);
        }
        return b;
    }
    case Node::Kind::Or: {
        // Every alternative must bound a side for the whole to bound it.
        b = boundsOf(*n.operands.front());
        for (auto it = n.operands.begin() + 1; it != n.operands.end(); ++it) {
            const MsecBounds r = boundsOf(**it);
            b.earliestEnd = b.earliestEnd && r.earliestEnd ? std::optional(std::min(*b.earliestEnd, *r.earliestEnd))
                                                           : std::nullopt;
            b.latestStart = b.latestStart && r.latestStart ? std::optional(std::max(*b.latestStart, *r.latestStart))
                                                           : std::nullopt;
        }
        return b;
    }
    case Node::Kind::Not:
        return b; // a negation bounds nothing that can be relied on
    }
    return b;
}

} // namespace

ItemFilter ItemFilter::Parse(const QString& text, std::optional<TDateTime> day)
{
    ItemFilter filter;
    filter.m_root = Parser(text, day).parse();
    return filter;
}

ItemFilter ItemFilter::Both(const ItemFilter& first, const ItemFilter& second)
{
    if (!first.m_root)
        return second;
    if (!second.m_root)
        return first;
    // Restricting a restricted collection again adds to its chain rather than nesting it deeper.
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::And;
    for (const NodePtr& part : {first.m_root, second.m_root}) {
        if (part->kind == Node::Kind::And)
            n->operands.insert(n->operands.end(), part->operands.begin(), part->operands.end());
        else
            n->operands.push_back(part);
    }
    ItemFilter filter;
    filter.m_root = n;
    return filter;
}

bool ItemFilter::Matches(const Appointment& item) const { return !m_root || evaluate(*m_root, item); }

ItemFilter::TimeBounds ItemFilter::Bounds() const
{
    TimeBounds out;
    if (!m_root)
        return out;
    const MsecBounds b = boundsOf(*m_root);
    if (b.earliestEnd)
        out.earliestEnd = *b.earliestEnd / 86400000.0;
    if (b.latestStart)
        out.latestStart = *b.latestStart / 86400000.0;
    return out;
}

} // namespace messaging
