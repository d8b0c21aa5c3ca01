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

// Sixteen racing first calls and a later one all give the same, existing object.
template <typename Instance> void checkOneInstance(Instance instance)
{
    const QList<quintptr> results = raceFirstCall(16, instance);
    QCOMPARE(results.size(), 16);
    QVERIFY(results.first() != 0);
    for (quintptr pointer : results)
        QCOMPARE(pointer, results.first());
    QCOMPARE(reinterpret_cast<quintptr>(instance()), results.first());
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
    checkOneInstance([] { return LogSystem::instance(); });
}

void TestSingletons::settingsStoreOnce()
{
    checkOneInstance([] { return SettingsGlobal::instance(); });
}

QTEST_GUILESS_MAIN(TestSingletons)
#include "tst_singletons.moc"
