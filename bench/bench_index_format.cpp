// Which container the store's index of parsed items is read from fastest: one binary file per collection
// (what the store writes: magic, version, length, MD5, then the records) or an SQLite table in WAL mode
// through Qt Sql, one row per item file. Both hold the same records, 2,000 per collection as in a team of
// 30 x 2,000: the file's name and stamp and the parsed state as bytes (about 300 bytes, what the store
// writes for the generated team). What is timed is getting every record of one collection into memory
// (the parsed state is decoded the same way from either), and writing them all after a change. The
// binary file is checked with MD5 here, slower than the store's own checksum: its figures are an upper
// bound.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int Records = 2000;
constexpr int StateBytes = 260;

struct Record {
    QByteArray name;
    qint64 stamp[7];
    QByteArray state;
};

const std::vector<Record>& TheRecords()
{
    static const std::vector<Record> records = [] {
        std::mt19937 random(20260310);
        std::vector<Record> out(Records);
        for (int i = 0; i < Records; ++i) {
            Record& r = out[static_cast<std::size_t>(i)];
            r.name = "item-" + QByteArray::number(i) + "@bench.example.ics";
            for (qint64& s : r.stamp)
                s = static_cast<qint64>(random());
            r.state.resize(StateBytes);
            for (char& c : r.state)
                c = static_cast<char>(random() % 64 + 32); // text-like, as subjects and rules are
        }
        return out;
    }();
    return records;
}

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString FilePath() { return Folder().path() + QStringLiteral("/collection.index"); }

void WriteBinary()
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (const Record& r : TheRecords()) {
        out << quint8(2) << r.name;
        for (const qint64 s : r.stamp)
            out << s;
        out << QString() << r.state;
    }
    out << quint8(0);
    QByteArray file("RSTVIDX\n");
    file += QCryptographicHash::hash(payload, QCryptographicHash::Md5);
    file += payload;
    QFile f(FilePath() + QStringLiteral(".tmp"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(file);
    f.close();
    std::rename(QFile::encodeName(FilePath() + QStringLiteral(".tmp")).constData(), QFile::encodeName(FilePath()).constData());
}

std::size_t ReadBinary()
{
    QFile f(FilePath());
    f.open(QIODevice::ReadOnly);
    const QByteArray file = f.readAll();
    const QByteArray payload = QByteArray::fromRawData(file.constData() + 24, file.size() - 24);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Md5) != file.mid(8, 16))
        return 0;
    QDataStream in(payload);
    in.setByteOrder(QDataStream::LittleEndian);
    std::vector<Record> records;
    records.reserve(Records);
    for (;;) {
        quint8 marker = 0;
        in >> marker;
        if (marker == 0 || in.status() != QDataStream::Ok)
            break;
        Record r;
        QString why;
        in >> r.name;
        for (qint64& s : r.stamp)
            in >> s;
        in >> why >> r.state;
        records.push_back(std::move(r));
    }
    return records.size();
}

QSqlDatabase& Database()
{
    static QSqlDatabase db = [] {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        d.setDatabaseName(Folder().path() + QStringLiteral("/index.sqlite"));
        if (!d.open())
            std::fprintf(stderr, "bench_index_format: %s\n", d.lastError().text().toLocal8Bit().constData());
        QSqlQuery q(d);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS items (collection TEXT, name BLOB, device INTEGER, inode INTEGER,"
                              " size INTEGER, mtime INTEGER, mtime_ns INTEGER, ctime INTEGER, ctime_ns INTEGER, why TEXT,"
                              " state BLOB, PRIMARY KEY (collection, name))"));
        return d;
    }();
    return db;
}

void WriteSqlite()
{
    QSqlDatabase& db = Database();
    db.transaction();
    QSqlQuery q(db);
    q.exec(QStringLiteral("DELETE FROM items WHERE collection = 'anna'"));
    q.prepare(QStringLiteral("INSERT INTO items VALUES ('anna', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const Record& r : TheRecords()) {
        q.bindValue(0, r.name);
        for (int s = 0; s < 7; ++s)
            q.bindValue(1 + s, r.stamp[s]);
        q.bindValue(8, QString());
        q.bindValue(9, r.state);
        q.exec();
    }
    db.commit();
}

std::size_t ReadSqlite()
{
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    q.exec(QStringLiteral("SELECT name, device, inode, size, mtime, mtime_ns, ctime, ctime_ns, why, state FROM items"
                          " WHERE collection = 'anna'"));
    std::vector<Record> records;
    records.reserve(Records);
    while (q.next()) {
        Record r;
        r.name = q.value(0).toByteArray();
        for (int s = 0; s < 7; ++s)
            r.stamp[s] = q.value(1 + s).toLongLong();
        const QString why = q.value(8).toString();
        r.state = q.value(9).toByteArray();
        records.push_back(std::move(r));
    }
    return records.size();
}

void BM_ReadBinaryFile(benchmark::State& state)
{
    WriteBinary();
    std::size_t n = 0;
    for (auto _ : state)
        n = ReadBinary();
    state.counters["records"] = static_cast<double>(n);
}

void BM_ReadSqliteWal(benchmark::State& state)
{
    WriteSqlite();
    std::size_t n = 0;
    for (auto _ : state)
        n = ReadSqlite();
    state.counters["records"] = static_cast<double>(n);
}

void BM_WriteBinaryFile(benchmark::State& state)
{
    for (auto _ : state)
        WriteBinary();
}

void BM_WriteSqliteWal(benchmark::State& state)
{
    for (auto _ : state)
        WriteSqlite();
}

BENCHMARK(BM_ReadBinaryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSqliteWal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinaryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSqliteWal)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // Qt Sql finds its drivers through the application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
