#include "calendar/store/vcard.h"

#include "calendar/store/lenienttext.h"

#include <algorithm>
#include <optional>

namespace calendar::store {

namespace {

// Physical lines end in CRLF, LF or a lone CR; a line that starts with a space or a tab continues the
// previous one (the fold and its one whitespace character are dropped). Unfolding works on bytes, so a
// UTF-8 sequence that a careless writer split across a fold comes back whole before decoding.
std::vector<QByteArray> UnfoldLines(const QByteArray& bytes)
{
    std::vector<QByteArray> lines;
    const qsizetype n = bytes.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView line(bytes.constData() + pos, end - pos);
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back().append(line.sliced(1));
        else if (!line.isEmpty())
            lines.emplace_back(line.toByteArray());
        pos = end;
        if (pos < n && bytes[pos] == '\r')
            ++pos;
        if (pos < n && bytes[pos] == '\n')
            ++pos;
    }
    return lines;
}

struct ContentLine {
    QByteArray name;               // upper case, without a group prefix ("item1.EMAIL" -> "EMAIL")
    std::vector<QByteArray> params; // "KEY=value" or a bare 2.1 type such as "PREF"
    QString value;                 // decoded, still escaped
};

// name *(";" param) ":" value, where a double-quoted parameter value may hold ';' and ':'.
bool SplitContentLine(const QByteArray& line, ContentLine& out)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line[i] != ';' && line[i] != ':')
        ++i;
    if (i == n)
        return false;
    out.name = line.left(i).trimmed().toUpper();
    const qsizetype dot = out.name.lastIndexOf('.');
    if (dot >= 0)
        out.name = out.name.mid(dot + 1);
    out.params.clear();
    while (i < n && line[i] == ';') {
        const qsizetype start = ++i;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ';' && line[i] != ':'))) {
            if (line[i] == '"')
                quoted = !quoted;
            ++i;
        }
        out.params.push_back(line.mid(start, i - start));
    }
    if (i >= n || line[i] != ':')
        return false;
    out.value = DecodeLenient(QByteArrayView(line).sliced(i + 1));
    return !out.name.isEmpty();
}

QByteArray ParamValue(const ContentLine& line, const char* key)
{
    const QByteArray prefix = QByteArray(key) + '=';
    for (const QByteArray& p : line.params)
        if (p.toUpper().startsWith(prefix)) {
            QByteArray v = p.mid(prefix.size()).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    return {};
}

bool HasType(const ContentLine& line, const char* type)
{
    const QByteArray wanted = QByteArray(type).toUpper();
    for (const QByteArray& p : line.params) {
        const QByteArray upper = p.toUpper();
        QByteArray list = upper;
        if (upper.startsWith("TYPE="))
            list = upper.mid(5);
        else if (upper.contains('='))
            continue;
        list.replace('"', "");
        for (const QByteArray& t : list.split(','))
            if (t.trimmed() == wanted)
                return true;
    }
    return false;
}

// \n and \N are line breaks; \\, \; and \, stand for the character itself. A backslash before anything
// else is dropped rather than shown.
QString Unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        if (next == QLatin1Char('n') || next == QLatin1Char('N'))
            out += QLatin1Char('\n');
        else
            out += next;
    }
    return out;
}

// A structured value (N, ORG) split at the separators that are not escaped.
QStringList SplitComponents(const QString& value, QChar separator)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (value[i] == separator) {
            parts << value.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << value.mid(start);
    return parts;
}

QString NameFromN(const QString& value)
{
    // family; given; additional; prefix; suffix -> "prefix given additional family suffix"
    const QStringList parts = SplitComponents(value, QLatin1Char(';'));
    QStringList words;
    for (int index : {3, 1, 2, 0, 4}) {
        if (index >= parts.size())
            continue;
        QStringList items;
        for (const QString& item : SplitComponents(parts[index], QLatin1Char(',')))
            if (const QString t = Unescape(item).trimmed(); !t.isEmpty())
                items << t;
        if (!items.isEmpty())
            words << items.join(QLatin1Char(' '));
    }
    return words.join(QLatin1Char(' '));
}

struct CardBuilder {
    VCard card;
    QString fn;
    QString fromN;
    QString org;
    std::vector<std::pair<int, QString>> rankedEmails;

    void take(const ContentLine& line)
    {
        const QByteArray& name = line.name;
        if (name == "UID") {
            card.uid = Unescape(line.value).trimmed();
        } else if (name == "FN") {
            fn = Unescape(line.value).trimmed();
        } else if (name == "N") {
            fromN = NameFromN(line.value);
        } else if (name == "ORG") {
            org = Unescape(SplitComponents(line.value, QLatin1Char(';')).value(0)).trimmed();
        } else if (name == "EMAIL") {
            QString address = Unescape(line.value).trimmed();
            if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                address = address.mid(7);
            if (address.isEmpty())
                return;
            // vCard 4.0 ranks by PREF=1..100, 3.0 and 2.1 mark the favourite with the type "pref".
            bool ok = false;
            int rank = ParamValue(line, "PREF").toInt(&ok);
            if (!ok)
                rank = HasType(line, "PREF") ? 1 : 101;
            rankedEmails.emplace_back(rank, address);
        } else if (name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") {
            if (line.value.trimmed().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0)
                card.group = true;
        } else if (name == "MEMBER" || name == "X-ADDRESSBOOKSERVER-MEMBER") {
            if (const QString member = Unescape(line.value).trimmed(); !member.isEmpty())
                card.members << member;
        }
    }

    bool finish()
    {
        std::stable_sort(rankedEmails.begin(), rankedEmails.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [rank, address] : rankedEmails)
            card.emails << address;
        card.displayName = !fn.isEmpty()      ? fn
                           : !fromN.isEmpty() ? fromN
                           : !org.isEmpty()   ? org
                                              : card.emails.value(0);
        return !card.uid.isEmpty() && !card.displayName.isEmpty();
    }
};

} // namespace

std::vector<VCard> ParseVCards(const QByteArray& bytes)
{
    std::vector<VCard> cards;
    std::optional<CardBuilder> current;
    int depth = 0; // cards nested inside a card (2.1 AGENT) are skipped with their parent's lines kept
    ContentLine line;
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    for (const QByteArray& raw : UnfoldLines(text)) {
        if (!SplitContentLine(raw, line))
            continue;
        const bool isCard = line.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        if (line.name == "BEGIN" && isCard) {
            if (depth++ == 0)
                current.emplace();
            continue;
        }
        if (line.name == "END" && isCard) {
            if (depth > 0 && --depth == 0 && current) {
                if (current->finish())
                    cards.push_back(std::move(current->card));
                current.reset();
            }
            continue;
        }
        if (depth == 1 && current)
            current->take(line);
    }
    return cards;
}

} // namespace calendar::store
