#pragma once
// The byte layout of the index files: fixed-size little-endian numbers, bytes and text behind a 32-bit
// length, text as UTF-16 code units. Written into one growing buffer and read straight from the file's
// bytes, without a device in between: a start reads tens of thousands of records, and a stream that goes
// through a virtual read for every number spent more time there than in everything else it decoded.
//
// Reading never runs past the end: a read beyond it, or a length longer than what is left, yields zero or
// empty values and leaves the reader failed for good, which callers check where a stream's status would
// be checked.
#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace calendar::store {

class IndexWriter {
public:
    explicit IndexWriter(QByteArray& out) : m_out(out) {}

    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    IndexWriter& operator<<(T value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            m_out.append(value ? '\1' : '\0');
        } else {
            const T little = qToLittleEndian(value);
            m_out.append(reinterpret_cast<const char*>(&little), sizeof little);
        }
        return *this;
    }
    IndexWriter& operator<<(const QByteArray& bytes)
    {
        *this << static_cast<quint32>(bytes.size());
        m_out.append(bytes);
        return *this;
    }
    IndexWriter& operator<<(const QString& text)
    {
        *this << static_cast<quint32>(text.size());
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            m_out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        } else {
            for (const QChar c : text)
                *this << c.unicode();
        }
        return *this;
    }

    qsizetype size() const { return m_out.size(); }
    // Drops what was written after `size`: a record that could not be written whole.
    void truncate(qsizetype size) { m_out.truncate(size); }

private:
    QByteArray& m_out;
};

class IndexReader {
public:
    IndexReader(const char* data, qsizetype size) : m_at(data), m_end(data + size) {}

    bool ok() const { return m_ok; }
    qsizetype left() const { return m_end - m_at; }

    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    IndexReader& operator>>(T& value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            value = take(1) ? *(m_at - 1) != 0 : false;
        } else if (take(sizeof value)) {
            value = qFromLittleEndian<T>(m_at - sizeof value);
        } else {
            value = 0;
        }
        return *this;
    }
    IndexReader& operator>>(QByteArray& bytes)
    {
        quint32 n = 0;
        *this >> n;
        bytes = take(n) ? QByteArray(m_at - n, static_cast<qsizetype>(n)) : QByteArray();
        return *this;
    }
    IndexReader& operator>>(std::string& bytes)
    {
        quint32 n = 0;
        *this >> n;
        if (take(n))
            bytes.assign(m_at - n, n);
        else
            bytes.clear();
        return *this;
    }
    // Bytes left where they are: the view lasts as long as the data read.
    IndexReader& operator>>(std::string_view& bytes)
    {
        quint32 n = 0;
        *this >> n;
        bytes = take(n) ? std::string_view(m_at - n, n) : std::string_view();
        return *this;
    }
    IndexReader& operator>>(QString& text)
    {
        quint32 n = 0;
        *this >> n;
        if (n > static_cast<quint64>(left()) / 2 || !take(qsizetype(n) * 2)) {
            fail();
            text.clear();
            return *this;
        }
        if (n == 0) {
            text.clear();
            return *this;
        }
        const char* from = m_at - qsizetype(n) * 2;
        text = QString(static_cast<qsizetype>(n), Qt::Uninitialized);
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            std::memcpy(text.data(), from, std::size_t(n) * 2);
        } else {
            for (quint32 i = 0; i < n; ++i)
                text[i] = QChar(qFromLittleEndian<quint16>(from + 2 * i));
        }
        return *this;
    }

    // Steps over a text without making a string of it.
    IndexReader& skipText()
    {
        quint32 n = 0;
        *this >> n;
        if (n > static_cast<quint64>(left()) / 2 || !take(qsizetype(n) * 2))
            fail();
        return *this;
    }
    // Steps over n bytes.
    IndexReader& skipBytes(quint64 n)
    {
        take(n);
        return *this;
    }
    // Where the next read begins.
    const char* at() const { return m_at; }

    // A count of things that take at least `bytesEach` each: never more than what is left could hold, so
    // damage cannot make a reader allocate without end.
    bool count(qsizetype bytesEach, qint32& n)
    {
        *this >> n;
        if (!m_ok || n < 0 || n > left() / bytesEach) {
            fail();
            n = 0;
        }
        return m_ok;
    }

    void fail() { m_ok = false; m_at = m_end; }

private:
    bool take(quint64 n)
    {
        if (!m_ok || n > static_cast<quint64>(left())) {
            fail();
            return false;
        }
        m_at += n;
        return true;
    }

    const char* m_at;
    const char* m_end;
    bool m_ok = true;
};

} // namespace calendar::store
