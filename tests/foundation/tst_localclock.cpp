/*
 * Tests LocalClock::at and LocalClock::now against the process time zone, which useZone sets
 * through the TZ variable and tzset. Each row checks the wall time, the UTC offset and that the
 * instant converts back to the same milliseconds, and compares date and time with QDateTime's own
 * local conversion. cleanup restores TZ to what it was when the test object was built, so zone
 * changes do not leak into later tests.
 */
#include "foundation/localclock.h"

#include <QtTest>

#include <ctime>

namespace {

// 2026-03-08 07:00:00 UTC: New York's clocks go from 02:00 EST to 03:00 EDT.
constexpr qint64 kSpringForward = Q_INT64_C(1772953200000);

void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    // tzset makes the C library read the new TZ now; without it local-time calls could keep using
    // the old zone.
    tzset();
}

} // namespace

class TestLocalClock : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void givesTheZonesLocalTime_data();
    void givesTheZonesLocalTime();
    void changedZoneShowsFromTheNextSecond();
    void nowIsTheLocalTimeOfNow();

private:
    // Captured when the test object is created, before any test changes TZ; m_zoneSet tells an
    // unset variable from one set to empty.
    QByteArray m_zone = qgetenv("TZ");
    bool m_zoneSet = qEnvironmentVariableIsSet("TZ");
};

void TestLocalClock::cleanup()
{
    // An unset TZ is unset again rather than set to empty, since the two are not treated the same.
    if (m_zoneSet)
        qputenv("TZ", m_zone);
    else
        qunsetenv("TZ");
    tzset();
}

void TestLocalClock::givesTheZonesLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("instant");
    QTest::addColumn<QString>("local");
    QTest::addColumn<int>("offset");
    // The instants differ by at least a second from row to row: each row looks its zone up.
    const QByteArray newYork = "EST5EDT,M3.2.0,M11.1.0";
    QTest::newRow("utc") << QByteArray("UTC0") << Q_INT64_C(1781000000123) << "2026-06-09 10:13:20.123" << 0;
    QTest::newRow("east of utc") << QByteArray("MSK-3") << Q_INT64_C(1781000001999)
                                 << "2026-06-09 13:13:21.999" << 3 * 3600;
    // One millisecond before the switch the offset is still -5 hours; at the switch the clock
    // jumps an hour and the offset becomes -4 hours.
    QTest::newRow("last standard millisecond")
        << newYork << kSpringForward - 1 << "2026-03-08 01:59:59.999" << -5 * 3600;
    QTest::newRow("first summer millisecond")
        << newYork << kSpringForward << "2026-03-08 03:00:00.000" << -4 * 3600;
    // -1500 ms is a second and a half before the epoch; with +3 hours the clock shows
    // 02:59:58.500, so negative millisecond parts must be floored, not truncated.
    QTest::newRow("before 1970") << QByteArray("MSK-3") << Q_INT64_C(-1500) << "1970-01-01 02:59:58.500"
                                 << 3 * 3600;
    // POSIX TZ signs are inverted: UTC+2 lies two hours west of UTC, giving an offset of -2 hours.
    QTest::newRow("the second before 0") << QByteArray("UTC+2") << Q_INT64_C(-1) << "1969-12-31 21:59:59.999"
                                         << -2 * 3600;
    QTest::newRow("second 0 in another zone") << QByteArray("MSK-3") << Q_INT64_C(0)
                                              << "1970-01-01 03:00:00.000" << 3 * 3600;
}

void TestLocalClock::givesTheZonesLocalTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, instant);
    QFETCH(QString, local);
    QFETCH(int, offset);
    useZone(zone);
    const QDateTime time = LocalClock::at(instant);
    QCOMPARE(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), local);
    QCOMPARE(time.offsetFromUtc(), offset);
    QCOMPARE(time.toMSecsSinceEpoch(), instant);
    // The same as Qt's own local time of that instant.
    const QDateTime qt = QDateTime::fromMSecsSinceEpoch(instant);
    QCOMPARE(time.date(), qt.date());
    QCOMPARE(time.time(), qt.time());
}

void TestLocalClock::changedZoneShowsFromTheNextSecond()
{
    const qint64 second = Q_INT64_C(1790000000000);
    useZone("UTC0");
    QCOMPARE(LocalClock::at(second + 200).time(), QTime(14, 13, 20, 200));
    useZone("MSK-3");
    // One second later in the +3 hour zone: 14:13:21 UTC shows as 17:13:21, so the zone change is
    // seen from the next second on.
    QCOMPARE(LocalClock::at(second + 1000).time(), QTime(17, 13, 21));
    // Still the same second as the call before, and still in the new zone.
    QCOMPARE(LocalClock::at(second + 1999).offsetFromUtc(), 3 * 3600);
    useZone("UTC0");
    // Back to UTC, again seen from the following second.
    QCOMPARE(LocalClock::at(second + 2000).time(), QTime(14, 13, 22));
}

void TestLocalClock::nowIsTheLocalTimeOfNow()
{
    useZone("MSK-3");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QDateTime now = LocalClock::now();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // now must fall between two readings taken around the call.
    QVERIFY(now.toMSecsSinceEpoch() >= before && now.toMSecsSinceEpoch() <= after);
    QCOMPARE(now.offsetFromUtc(), 3 * 3600);
    // The local date equals the UTC date moved by three hours, which also holds across midnight.
    QCOMPARE(now.date(), now.toUTC().addSecs(3 * 3600).date());
}

QTEST_GUILESS_MAIN(TestLocalClock)
#include "tst_localclock.moc"
