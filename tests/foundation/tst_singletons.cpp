#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

// The first instance() of each process-wide object, called by many threads at once, makes one
// object. Each scenario runs before anything else touched the singleton, so it gets its own
// executable.
namespace {

template <typename Create> QList<quintptr> raceFirstCall(int threads, Create create)
{
    QSemaphore ready;
    QSemaphore go;
    QMutex resultsMutex;
    QList<quintptr> results;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back(QThread::create([&] {
            ready.release();
            go.acquire();
            const quintptr pointer = reinterpret_cast<quintptr>(create());
            QMutexLocker locker(&resultsMutex);
            results.append(pointer);
        }));
        workers.back()->start();
    }
    ready.acquire(threads); // every thread waits at the gate
    go.release(threads);
    for (auto &worker : workers)
        worker->wait();
    return results;
}

} // namespace

class TestSingletons : public QObject
{
    Q_OBJECT
private slots:
    void logSystemOnce();
    void settingsStoreOnce();
};

void TestSingletons::logSystemOnce()
{
    const QList<quintptr> results = raceFirstCall(16, [] { return LogSystem::instance(); });
    QCOMPARE(results.size(), 16);
    QVERIFY(results.first() != 0);
    for (quintptr pointer : results)
        QCOMPARE(pointer, results.first());
    QCOMPARE(reinterpret_cast<quintptr>(LogSystem::instance()), results.first());
}

void TestSingletons::settingsStoreOnce()
{
    const QList<quintptr> results = raceFirstCall(16, [] { return SettingsGlobal::instance(); });
    QCOMPARE(results.size(), 16);
    QVERIFY(results.first() != 0);
    for (quintptr pointer : results)
        QCOMPARE(pointer, results.first());
    QCOMPARE(reinterpret_cast<quintptr>(SettingsGlobal::instance()), results.first());
}

QTEST_GUILESS_MAIN(TestSingletons)
#include "tst_singletons.moc"
