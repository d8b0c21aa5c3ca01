/*
 * Runs an SNMP v1/v2c agent on the net-snmp library in its own engine thread and hands every
 * object lookup to a SnmpDispatcher on a worker pool. The engine thread owns the library session,
 * the handler registration, the trap sessions and the job table. GET, GETNEXT and GETBULK reach
 * handleRequests through the library and are delegated to workers, while receivePacket catches
 * SETs and answers them from a cloned PDU. Workers report finished job ids through a shared Wakeup
 * eventfd; each pass of the loop in run then finishes those jobs and drains the commands (notify,
 * destinations, stop) that other threads posted. start blocks until open has succeeded or failed,
 * stop posts Stop and joins the thread, and s_active lets only one engine of the process run at a
 * time.
 */
#include "snmp/snmpengine.h"

#include "foundation/logsystem.h"
#include "snmp/snmpdispatcher.h"
#include "snmp/snmprequest.h"
#include "snmp/snmpworkerpool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cstring>

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
#include <net-snmp/agent/bulk_to_next.h>
#include <net-snmp/library/large_fd_set.h>

namespace {

// The first two bindings of every notification, in this order: the uptime in ticks under
// kSysUpTime0 and the trap OID under kSnmpTrapOid0, as sendTrap adds them.
const oid kSysUpTime0[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSnmpTrapOid0[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
// The only registration: every OID that starts with 1.3 reaches handleRequests, so the dispatcher
// alone decides what exists; servedRoot reports this root.
const oid kRootOid[] = {1, 3};
// Passed to both init_agent and init_snmp.
const char kAppName[] = "kavrixagent";

// Guards s_active, which start sets and start (on failure) or stop clears, so a second engine of
// the process is refused while one runs.
QMutex s_activeLock;
bool s_active = false;
// Set once initLibrary has run; library setup is done once per process and kept across stop and
// start.
bool s_libraryReady = false;

// Wakes the engine thread from other threads; outlives the engine run it belongs to so late
// workers of a stopped run find it closed instead of freed.
class Wakeup
{
public:
    // A non-blocking eventfd counter; when it cannot be created m_fd is -1 and run refuses to
    // start.
    Wakeup() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Wakeup() { close(); }
    int fd() const { return m_fd; }
    // Called by a worker after the dispatcher is done. Once close has run (m_fd < 0) the id is
    // dropped, so a late worker of a stopped run neither signals nor grows the list.
    void post(quint64 jobId)
    {
        QMutexLocker lock(&m_lock);
        if (m_fd < 0)
            return;
        m_done.append(jobId);
        // The engine takes every finished job at once; one wake-up per batch is enough.
        if (m_done.size() == 1)
            signal();
    }
    // Adds 1 to the eventfd counter. Both callers hold m_lock, which keeps close from closing the
    // descriptor between the check and the write; a failed write is ignored because a nonzero
    // counter stays readable anyway.
    void signal()
    {
        if (m_fd < 0)
            return;
        const quint64 one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
    }
    // Clears the wake-up (when it fired) and takes the finished jobs.
    QVector<quint64> takeDone(bool fired)
    {
        QMutexLocker lock(&m_lock);
        quint64 counter = 0;
        // Reading an eventfd returns the counter and resets it to zero, so any number of signals
        // since the last pass collapse into one readable event; reading only when select saw it
        // ready avoids a read on an empty non-blocking descriptor.
        if (fired && m_fd >= 0)
            [[maybe_unused]] ssize_t n = ::read(m_fd, &counter, sizeof counter);
        QVector<quint64> out;
        // Emptying the list under the lock makes the next post see size 1 and signal again.
        out.swap(m_done);
        return out;
    }
    // After this, post and signal do nothing and ids not yet taken are dropped.
    void close()
    {
        QMutexLocker lock(&m_lock);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_done.clear();
    }
    // Lets Private::post signal under the same lock that post and close use.
    QMutex& lock() { return m_lock; }

private:
    QMutex m_lock;
    int m_fd;
    QVector<quint64> m_done;
};

// Job ids for both handleRequests and startSet; each job takes the next value, so ids stay
// distinct across runs of the engine.
std::atomic<quint64> s_nextJobId{1};

// Narrows each library arc to 32 bits; a length of 0 gives an empty SnmpOid.
SnmpOid toOid(const oid* name, size_t len)
{
    QVector<quint32> arcs(static_cast<int>(len));
    for (size_t i = 0; i < len; ++i)
        arcs[int(i)] = quint32(name[i]);
    return SnmpOid(arcs);
}

QVector<oid> toNetsnmpOid(const SnmpOid& o)
{
    QVector<oid> out(o.size());
    for (int i = 0; i < o.size(); ++i)
        out[i] = o.at(i);
    return out;
}

// Opaque values that the library broke down into float/double come back as their BER bytes,
// so an Opaque stays raw bytes for the objects.
QByteArray opaqueSpecialBytes(const netsnmp_variable_list* v)
{
    QByteArray out;
#ifdef NETSNMP_WITH_OPAQUE_SPECIAL_TYPES
    if (v->type == ASN_OPAQUE_FLOAT && v->val.floatVal) {
        quint32 bits = 0;
        std::memcpy(&bits, v->val.floatVal, 4);
        out.append(char(0x9F)).append(char(0x78)).append(char(4));
        for (int i = 3; i >= 0; --i)
            out.append(char((bits >> (8 * i)) & 0xFF));
    } else if (v->type == ASN_OPAQUE_DOUBLE && v->val.doubleVal) {
        quint64 bits = 0;
        std::memcpy(&bits, v->val.doubleVal, 8);
        out.append(char(0x9F)).append(char(0x79)).append(char(8));
        for (int i = 7; i >= 0; --i)
            out.append(char((bits >> (8 * i)) & 0xFF));
    }
#else
    Q_UNUSED(v)
#endif
    return out;
}

// A default SnmpValue stands for anything that does not fit its kind; the SET's preparation then
// fails its type check.
SnmpValue fromVariable(const netsnmp_variable_list* v)
{
    switch (v->type) {
    // A number outside its 32-bit range is no value of its kind (the SET then fails the type
    // check) rather than a silently cut one.
    case ASN_INTEGER:
        // 2147483648 in a 64-bit long fails the upper bound and gives no value.
        if (!v->val.integer || *v->val.integer < INT32_MIN || *v->val.integer > INT32_MAX)
            return SnmpValue();
        return SnmpValue::integer32(qint32(*v->val.integer));
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        // The cast to unsigned long also refuses negatives on a 64-bit long: -1 becomes
        // 0xFFFFFFFFFFFFFFFF, which exceeds 0xFFFFFFFF.
        if (!v->val.integer || (unsigned long)*v->val.integer > 0xFFFFFFFFul)
            return SnmpValue();
        const quint32 u = quint32((unsigned long)*v->val.integer);
        return v->type == ASN_COUNTER ? SnmpValue::counter32(u)
               : v->type == ASN_GAUGE ? SnmpValue::gauge32(u)
                                      : SnmpValue::timeTicks(u);
    }
    case ASN_COUNTER64:
        // Rebuilt from the library's high and low 32-bit halves.
        return v->val.counter64 ? SnmpValue::counter64(quint32(v->val.counter64->high), quint32(v->val.counter64->low))
                                : SnmpValue();
    case ASN_OCTET_STR:
        return SnmpValue::octetString(QByteArray(reinterpret_cast<const char*>(v->val.string), int(v->val_len)));
    case ASN_OPAQUE:
        return SnmpValue::opaque(QByteArray(reinterpret_cast<const char*>(v->val.string), int(v->val_len)));
    case ASN_OBJECT_ID:
        // val_len counts bytes, so dividing by sizeof(oid) gives the number of arcs.
        return SnmpValue::objectId(toOid(v->val.objid, v->val_len / sizeof(oid)));
    case ASN_IPADDRESS: {
        if (v->val_len != 4 || !v->val.string)
            return SnmpValue();
        const u_char* b = v->val.string;
        return SnmpValue::ipAddress((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3]);
    }
    default: {
        // Any other type, the special opaque ones included, lands here.
        const QByteArray special = opaqueSpecialBytes(v);
        if (!special.isEmpty())
            return SnmpValue::opaque(special);
        return SnmpValue();
    }
    }
}

// Sets a library variable from a value; false for a value the wire cannot carry.
bool setVariable(netsnmp_variable_list* var, const SnmpValue& value)
{
    // Each branch returns whether snmp_set_var_typed_value reported success (0).
    switch (value.syntax()) {
    case SnmpValue::Integer32: {
        // The library stores integers as long, so the 32-bit value is widened first.
        long v = value.toInt32();
        return snmp_set_var_typed_value(var, ASN_INTEGER, &v, sizeof v) == 0;
    }
    case SnmpValue::Counter32:
    case SnmpValue::Gauge32:
    case SnmpValue::TimeTicks: {
        // Counter32, Gauge32 and TimeTicks all go as u_long and differ only in the type byte.
        u_long v = value.toUInt32();
        const u_char type = value.syntax() == SnmpValue::Counter32 ? ASN_COUNTER
                            : value.syntax() == SnmpValue::Gauge32 ? ASN_GAUGE
                                                                   : ASN_TIMETICKS;
        return snmp_set_var_typed_value(var, type, &v, sizeof v) == 0;
    }
    case SnmpValue::Counter64: {
        struct counter64 c;
        c.high = value.counter64High();
        c.low = value.counter64Low();
        return snmp_set_var_typed_value(var, ASN_COUNTER64, &c, sizeof c) == 0;
    }
    case SnmpValue::OctetString:
    case SnmpValue::Opaque: {
        const QByteArray b = value.toByteArray();
        return snmp_set_var_typed_value(var, value.syntax() == SnmpValue::Opaque ? ASN_OPAQUE : ASN_OCTET_STR,
                                        reinterpret_cast<const u_char*>(b.constData()), size_t(b.size()))
               == 0;
    }
    case SnmpValue::ObjectIdentifier: {
        const QVector<oid> o = toNetsnmpOid(value.toOid());
        // An OID value with fewer than two arcs is refused and reported as false.
        if (o.size() < 2)
            return false;
        return snmp_set_var_typed_value(var, ASN_OBJECT_ID, o.constData(), size_t(o.size()) * sizeof(oid)) == 0;
    }
    case SnmpValue::IpAddress: {
        const QByteArray b = value.toByteArray();
        return snmp_set_var_typed_value(var, ASN_IPADDRESS, reinterpret_cast<const u_char*>(b.constData()), 4) == 0;
    }
    default:
        // Any other syntax, an empty value included, goes out as NULL.
        return snmp_set_var_typed_value(var, ASN_NULL, nullptr, 0) == 0;
    }
}

// Routes library log messages into LogSystem: priority LOG_ERR or more severe (numerically lower)
// goes to error, the rest to debug; blank lines and per-connection lines are dropped. Always
// returns 0.
int logCallback(int, int, void* serverArg, void*)
{
    const auto* message = static_cast<const snmp_log_message*>(serverArg);
    if (!message || !message->msg)
        return 0;
    const QString text = QString::fromLocal8Bit(message->msg).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1String("Connection from")))
        return 0;
    if (message->priority <= LOG_ERR)
        LogSystem::instance()->error(QStringLiteral("SnmpEngine::library"), text);
    else
        LogSystem::instance()->debug(QStringLiteral("SnmpEngine::library"), text);
    return 0;
}

// Runs on the engine thread inside open; s_active keeps two engines from calling it at once. The
// settings are made before init_agent and init_snmp so those calls initialize with them, and
// stateFolder serves as the persistent, configuration and MIB directory.
void initLibrary(const QString& stateFolder)
{
    if (s_libraryReady)
        return;
    const QByteArray folder = QFile::encodeName(stateFolder);
    // Nothing of the machine's SNMP configuration is read and nothing is persisted.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
    // Communities are the only credentials the agent has: SNMPv3 is not served at all.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_V3, 1);
    // Timers run from the engine loop, never from SIGALRM.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, folder.constData());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, folder.constData());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, folder.constData());
    // Role 0 makes the library act as a master agent rather than a subagent.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_ROOT_ACCESS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_CONNECTION_WARNINGS, 1);

    // The library's own log outputs are switched off; its messages reach logCallback at every
    // priority up to LOG_DEBUG.
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, logCallback, nullptr);

    init_agent(kAppName);
    init_snmp(kAppName);
    // The library's own view-based access control knows no configuration here and would refuse
    // every request; the engine checks the communities itself.
    for (int minor : {SNMPD_CALLBACK_ACM_CHECK, SNMPD_CALLBACK_ACM_CHECK_INITIAL, SNMPD_CALLBACK_ACM_CHECK_SUBTREE}) {
        // The callbacks are collected first and removed afterwards so the list is not changed
        // while it is walked.
        QList<QPair<SNMPCallback*, void*>> found;
        for (snmp_gen_callback* c = snmp_callback_list(SNMP_CALLBACK_APPLICATION, minor); c; c = c->next)
            found.append(qMakePair(c->sc_callback, c->sc_client_arg));
        for (const auto& f : found)
            snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, minor, f.first, f.second, 1);
    }
    s_libraryReady = true;
}

} // namespace

// Fields above the engine-thread block are shared with the threads that call start, stop, post and
// upTime; the block in between is touched only by the engine thread.
struct SnmpEngine::Private
{
    // A job is either delegated (cache set, from handleRequests) or a SET (setPdu set, from
    // startSet); finishJob branches on setPdu.
    struct Job
    {
        netsnmp_delegated_cache* cache = nullptr;
        std::shared_ptr<SnmpRequest> request;
        int mode = 0;
        bool bulk = false;
        // A SET, served outside the library's request queue: the received PDU (a copy) that
        // becomes the response.
        netsnmp_pdu* setPdu = nullptr;
    };

    // Posted by other threads through post and carried out on the engine thread, in posting order,
    // by processCommands.
    struct Command
    {
        enum Type { Notify, Destinations, Stop } type = Notify;
        SnmpOid trapOid;
        QList<SnmpVarBind> bindings;
        QList<quint32> destinations;
        unsigned short trapPort = 162;
    };

    Config config;
    // Shared with the worker tasks, which hold their own copies, so it stays alive after stop
    // resets this one.
    std::shared_ptr<SnmpDispatcher> dispatcher;
    SnmpWorkerPool* pool = nullptr;
    QThread* thread = nullptr;
    // Worker tasks keep their own copy, so a late worker of a stopped run still finds the closed
    // Wakeup rather than freed memory.
    std::shared_ptr<Wakeup> wakeup;
    // Released exactly once by run, after startOk is set, so start reads startOk only after
    // acquiring.
    QSemaphore started;
    bool startOk = false;
    // True only between a successful open and the end of run; setTrapDestinations and
    // sendNotification drop their work while false.
    std::atomic<bool> running{false};
    QElapsedTimer clock;
    mutable QMutex clockLock;

    // Engine thread only.
    netsnmp_session* session = nullptr;
    netsnmp_handler_registration* registration = nullptr;
    QHash<quint64, Job> jobs;
    QList<netsnmp_session*> trapSessions;
    QByteArray readCommunity;
    QByteArray writeCommunity;
    // Cleared by a Stop command; run leaves its loop at the end of that pass.
    bool loop = true;

    // Guards commands and the wakeup pointer, which start and stop replace while other threads may
    // post.
    QMutex commandLock;
    QList<Command> commands;

    void run();
    bool open();
    void close();
    void processCommands();
    void completeJobs(bool fired);
    void finishJob(Job& job, const SnmpRequest* request, bool abandon);
    void applyDestinations(const QList<quint32>& destinations, unsigned short port);
    void sendTrap(const SnmpOid& trapOid, const QList<SnmpVarBind>& bindings);
    // The wakeup pointer is copied under commandLock so stop or start cannot free the Wakeup
    // mid-signal. With no wakeup the command is only queued, and start and stop clear the queue.
    void post(const Command& c)
    {
        std::shared_ptr<Wakeup> w;
        {
            QMutexLocker lock(&commandLock);
            commands.append(c);
            w = wakeup;
        }
        if (w) {
            QMutexLocker lock(&w->lock());
            w->signal();
        }
    }
    // Ticks are hundredths of a second: 12345 ms since open gives 1234. It is 0 until open starts
    // the clock.
    quint32 upTime() const
    {
        QMutexLocker lock(&clockLock);
        return clock.isValid() ? quint32(clock.elapsed() / 10) : 0;
    }

    static int acceptPacket(netsnmp_session* session, netsnmp_transport* transport, void* data, int length);
    static int receivePacket(int op, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* magic);
    void startSet(netsnmp_session* session, netsnmp_pdu* pdu);
    void answerSet(Job& job, const SnmpRequest* request);
    static int handleRequests(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                              netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests);
    static int checkCommunity(int, int, void* serverArg, void* clientArg);
};

// Registered in open for the library's initial access check of each request. A PDU that is not
// v1/v2c, or whose community is neither the read nor the write one, gets VACM_NOSECNAME; an
// untouched errorcode lets the request through.
int SnmpEngine::Private::checkCommunity(int, int, void* serverArg, void* clientArg)
{
    auto* view = static_cast<view_parameters*>(serverArg);
    auto* self = static_cast<Private*>(clientArg);
    if (!view || !self)
        return 0;
    const netsnmp_pdu* pdu = view->pdu;
    if (!pdu || (pdu->version != SNMP_VERSION_1 && pdu->version != SNMP_VERSION_2c)) {
        view->errorcode = VACM_NOSECNAME;
        return 0;
    }
    const QByteArray community(reinterpret_cast<const char*>(pdu->community), int(pdu->community_len));
    if (community != self->readCommunity && community != self->writeCommunity)
        view->errorcode = VACM_NOSECNAME; // the request is dropped without an answer
    return 0;
}

// Called on the engine thread for the unprocessed sub-requests of one PDU. They become one
// SnmpRequest, are marked delegated and stored as a job under a delegated cache, and the
// dispatcher runs on a worker; finishJob later writes the answers back in the same order.
int SnmpEngine::Private::handleRequests(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                                        netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)
{
    auto* self = static_cast<Private*>(handler->myvoid);
    const int mode = reqinfo->mode;
    if (mode != MODE_GET && mode != MODE_GETNEXT) {
        // SETs never come this way (receivePacket serves them); refuse anything else.
        for (netsnmp_request_info* r = requests; r; r = r->next)
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
        return SNMP_ERR_NOERROR;
    }

    netsnmp_pdu* pdu = reqinfo->asp ? reqinfo->asp->pdu : nullptr;
    SnmpRequest::Type type = SnmpRequest::Get;
    // A GETBULK arrives in GETNEXT mode, so it is told apart by the PDU's command.
    if (pdu && pdu->command == SNMP_MSG_GETBULK)
        type = SnmpRequest::GetBulk;
    else if (mode == MODE_GETNEXT)
        type = SnmpRequest::GetNext;

    QList<SnmpVarBind> bindings;
    QVector<bool> inclusive;
    // finishJob walks cache->requests with the same skipping of processed entries, so binding i
    // here answers the i-th delegated request there.
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        if (r->processed)
            continue;
        const netsnmp_variable_list* v = r->requestvb;
        bindings.append(SnmpVarBind(toOid(v->name, v->name_length)));
        inclusive.append(r->inclusive != 0);
    }
    // Nothing is left unanswered, so nothing is delegated.
    if (bindings.isEmpty())
        return SNMP_ERR_NOERROR;

    // The PDU's reqid is used as the request id, or 0 when there is no PDU.
    auto request = std::make_shared<SnmpRequest>(pdu ? (unsigned long)pdu->reqid : 0ul, type, bindings);
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        // A delegated request makes the library hold the response until finishJob clears the flag.
        if (!r->processed)
            r->delegated = 1;
    }
    Job job;
    // The cache is checked again with netsnmp_handler_check_cache in finishJob, because the
    // library may have dropped the request meanwhile.
    job.cache = netsnmp_create_delegated_cache(handler, reginfo, reqinfo, requests, nullptr);
    job.request = request;
    job.mode = mode;
    job.bulk = type == SnmpRequest::GetBulk;
    const quint64 id = s_nextJobId++;
    self->jobs.insert(id, job);

    // The task takes its own shared pointers and never touches Private, so its only way back is
    // wakeup->post with the job id.
    std::shared_ptr<SnmpDispatcher> dispatcher = self->dispatcher;
    std::shared_ptr<Wakeup> wakeup = self->wakeup;
    self->pool->submit([dispatcher, wakeup, request, inclusive, mode, id]() {
        if (mode == MODE_GET)
            dispatcher->get(request.get());
        else
            dispatcher->getNext(request.get(), inclusive);
        wakeup->post(id);
    });
    return SNMP_ERR_NOERROR;
}

// Every packet that reaches the socket is read; the communities decide what is answered. The
// library's own check would consult the machine's host access files (/etc/hosts.allow,
// /etc/hosts.deny) and log a line per packet.
int SnmpEngine::Private::acceptPacket(netsnmp_session*, netsnmp_transport*, void*, int)
{
    // Counts the packet in the library's input statistic and accepts it by returning 1.
    snmp_increment_statistic(STAT_SNMPINPKTS);
    return 1;
}

// Installed as the session callback by open. A received SET goes to startSet and returning 1 tells
// the library it is handled; every other operation and PDU goes to the library's normal packet
// handler.
int SnmpEngine::Private::receivePacket(int op, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* magic)
{
    auto* self = static_cast<Private*>(magic);
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu && pdu->command == SNMP_MSG_SET && self) {
        self->startSet(session, pdu);
        return 1;
    }
    return handle_snmp_packet(op, session, reqid, pdu, nullptr);
}

// The library's agent runs one SET at a time and queues every other request behind it; a
// blocking SET would then stall all reads. SETs are therefore served here: the preparation
// (existence, community, access, type) and the action (the objects' commit) run on a worker,
// and the response is the received PDU with the error status of the first failing binding.
void SnmpEngine::Private::startSet(netsnmp_session* session, netsnmp_pdu* pdu)
{
    // SETs bypass checkCommunity, so the version and community are checked here. A SET under the
    // read community still runs, with writeAllowed false for prepareSet to report; when both
    // communities are equal, writeAllowed is true.
    if (pdu->version != SNMP_VERSION_1 && pdu->version != SNMP_VERSION_2c)
        return;
    const QByteArray community(reinterpret_cast<const char*>(pdu->community), int(pdu->community_len));
    if (community != readCommunity && community != writeCommunity)
        return; // a wrong community gets no answer
    const bool writeAllowed = community == writeCommunity;

    QList<SnmpVarBind> bindings;
    for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
        bindings.append(SnmpVarBind(toOid(v->name, v->name_length), fromVariable(v)));
    auto request = std::make_shared<SnmpRequest>((unsigned long)pdu->reqid, SnmpRequest::Set, bindings);

    Job job;
    // The clone becomes the response in answerSet and is owned by the job until then. If cloning
    // fails, no job is made and the SET gets no answer.
    job.setPdu = snmp_clone_pdu(pdu);
    if (!job.setPdu)
        return;
    job.request = request;
    const quint64 id = s_nextJobId++;
    jobs.insert(id, job);
    Q_UNUSED(session)

    std::shared_ptr<SnmpDispatcher> d = dispatcher;
    std::shared_ptr<Wakeup> w = wakeup;
    pool->submit([d, w, request, writeAllowed, id]() {
        d->prepareSet(request.get(), writeAllowed);
        bool prepared = true;
        // The objects commit only when every binding passed preparation; otherwise the first error
        // stays in the request for answerSet.
        for (int i = 0; i < request->subrequests(); ++i)
            prepared = prepared && request->errorStatus(i) == SnmpRequest::NoError;
        if (prepared)
            d->commitSet(request.get());
        w->post(id);
    });
}

namespace {
// SNMPv1 knows fewer error statuses (RFC 3584, 4.4).
long v1ErrorStatus(int status)
{
    switch (status) {
    case SnmpRequest::NoError:
    case SnmpRequest::TooBig:
    case SnmpRequest::NoSuchName:
    case SnmpRequest::BadValue:
    case SnmpRequest::ReadOnly:
    case SnmpRequest::GenErr:
        return status;
    case SnmpRequest::WrongValue:
    case SnmpRequest::WrongEncoding:
    case SnmpRequest::WrongType:
    case SnmpRequest::WrongLength:
    case SnmpRequest::InconsistentValue:
        return SnmpRequest::BadValue;
    case SnmpRequest::NoAccess:
    case SnmpRequest::NotWritable:
    case SnmpRequest::NoCreation:
    case SnmpRequest::InconsistentName:
    case SnmpRequest::AuthorizationError:
        return SnmpRequest::NoSuchName;
    default:
        return SnmpRequest::GenErr;
    }
}
} // namespace

// Takes the cloned PDU out of the job and turns it into the response with the original bindings.
// With three bindings where the second failed with NotWritable, errstat is NotWritable (NoSuchName
// for v1) and errindex 2. A null request, as on abandon, gives genErr at index 1.
void SnmpEngine::Private::answerSet(Job& job, const SnmpRequest* request)
{
    netsnmp_pdu* response = job.setPdu;
    job.setPdu = nullptr;
    long status = SnmpRequest::GenErr;
    long index = 1;
    if (request) {
        status = SnmpRequest::NoError;
        index = 0;
        for (int i = 0; i < request->subrequests(); ++i) {
            if (request->errorStatus(i) != SnmpRequest::NoError) {
                status = request->errorStatus(i);
                index = i + 1;
                break;
            }
        }
    }
    if (response->version == SNMP_VERSION_1)
        status = v1ErrorStatus(int(status));
    response->command = SNMP_MSG_RESPONSE;
    response->errstat = status;
    response->errindex = status == SnmpRequest::NoError ? 0 : index;
    // The response must not make the library wait for a reply to it.
    response->flags &= ~UCD_MSG_FLAG_EXPECT_RESPONSE;
    // snmp_send frees the PDU only when it succeeds, so a failed send or a missing session frees
    // it here.
    if (!session || !snmp_send(session, response))
        snmp_free_pdu(response);
}

// Answers one job; abandon or a null request turns every delegated answer into genErr, and SETs go
// to answerSet.
void SnmpEngine::Private::finishJob(Job& job, const SnmpRequest* request, bool abandon)
{
    if (job.setPdu) {
        answerSet(job, abandon ? nullptr : request);
        return;
    }
    netsnmp_delegated_cache* cache = netsnmp_handler_check_cache(job.cache);
    // The library no longer knows the request, so only the cache is released.
    if (!cache) {
        netsnmp_free_delegated_cache(job.cache);
        return;
    }
    // Counts only the entries handleRequests collected, keeping i in step with the request's
    // bindings.
    int i = 0;
    for (netsnmp_request_info* r = cache->requests; r; r = r->next) {
        if (r->processed || !r->delegated)
            continue;
        r->delegated = 0;
        const int index = i++;
        if (abandon || !request) {
            netsnmp_set_request_error(cache->reqinfo, r, SNMP_ERR_GENERR);
            continue;
        }
        const int status = request->errorStatus(index);
        if (status != SnmpRequest::NoError) {
            netsnmp_set_request_error(cache->reqinfo, r, status);
            continue;
        }
        switch (request->exception(index)) {
        case SnmpRequest::NoSuchObject:
            netsnmp_set_request_error(cache->reqinfo, r, SNMP_NOSUCHOBJECT);
            continue;
        case SnmpRequest::NoSuchInstance:
            netsnmp_set_request_error(cache->reqinfo, r, SNMP_NOSUCHINSTANCE);
            continue;
        case SnmpRequest::EndOfMibView:
            netsnmp_set_request_error(cache->reqinfo, r, SNMP_ENDOFMIBVIEW);
            continue;
        case SnmpRequest::NoException:
            break;
        }
        const SnmpVarBind answer = request->answer(index);
        // A GETNEXT answer carries the next instance's OID, which replaces the requested name; a
        // GET keeps its name.
        if (job.mode == MODE_GETNEXT) {
            const QVector<oid> name = toNetsnmpOid(answer.oid());
            snmp_set_var_objid(r->requestvb, name.constData(), size_t(name.size()));
        }
        // A value the wire cannot carry becomes genErr for that binding.
        if (!setVariable(r->requestvb, answer.value()))
            netsnmp_set_request_error(cache->reqinfo, r, SNMP_ERR_GENERR);
    }
    // The library moves a GETBULK on to its next repetition only after the answer is there.
    if (job.bulk && !abandon && request)
        netsnmp_bulk_to_next_fix_requests(cache->requests);
    netsnmp_free_delegated_cache(cache);
}

// Ids whose job is gone, such as one already finished, are skipped. The job is copied before it is
// erased so finishJob works on a valid object.
void SnmpEngine::Private::completeJobs(bool fired)
{
    const QVector<quint64> done = wakeup->takeDone(fired);
    bool any = false;
    for (quint64 id : done) {
        auto it = jobs.find(id);
        if (it == jobs.end())
            continue;
        Job job = it.value();
        jobs.erase(it);
        finishJob(job, job.request.get(), false);
        any = true;
    }
    if (any)
        netsnmp_check_outstanding_agent_requests();
}

// Closes every earlier trap session and opens a v2c session per address with the read community;
// an address that cannot be opened is logged and skipped, and an empty list leaves no
// destinations, so no traps are sent.
void SnmpEngine::Private::applyDestinations(const QList<quint32>& destinations, unsigned short port)
{
    for (netsnmp_session* s : qAsConst(trapSessions))
        snmp_close(s);
    trapSessions.clear();
    for (quint32 ip : destinations) {
        // The destination is built from a checked IPv4 address, never from outside text.
        const QByteArray peer = QByteArray("udp:") + QHostAddress(ip).toString().toLatin1() + ':'
                                + QByteArray::number(port);
        netsnmp_session session;
        snmp_sess_init(&session);
        session.version = SNMP_VERSION_2c;
        session.peername = const_cast<char*>(peer.constData());
        session.community = reinterpret_cast<u_char*>(readCommunity.data());
        session.community_len = size_t(readCommunity.size());
        netsnmp_session* opened = snmp_open(&session);
        if (!opened) {
            LogSystem::instance()->error(QStringLiteral("SnmpEngine::applyDestinations"),
                                         QStringLiteral("Can not open trap destination ") + QString::fromLatin1(peer));
            continue;
        }
        trapSessions.append(opened);
    }
}

// Builds one TRAP2 PDU and sends a clone to each session, since snmp_send takes the PDU it is
// given. A binding whose value cannot be set is logged and the notification still goes out; the
// original PDU is freed at the end.
void SnmpEngine::Private::sendTrap(const SnmpOid& trapOid, const QList<SnmpVarBind>& bindings)
{
    if (trapSessions.isEmpty())
        return;
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
    u_long ticks = upTime();
    snmp_pdu_add_variable(pdu, kSysUpTime0, OID_LENGTH(kSysUpTime0), ASN_TIMETICKS, &ticks, sizeof ticks);
    const QVector<oid> trap = toNetsnmpOid(trapOid);
    snmp_pdu_add_variable(pdu, kSnmpTrapOid0, OID_LENGTH(kSnmpTrapOid0), ASN_OBJECT_ID, trap.constData(),
                          size_t(trap.size()) * sizeof(oid));
    for (const SnmpVarBind& b : bindings) {
        const QVector<oid> name = toNetsnmpOid(b.oid());
        netsnmp_variable_list* var = snmp_add_null_var(pdu, name.constData(), size_t(name.size()));
        if (!var || !setVariable(var, b.value()))
            LogSystem::instance()->error(QStringLiteral("SnmpEngine::sendTrap"),
                                         QStringLiteral("Can not set binding value. OID=") + b.oid().toString());
    }
    for (netsnmp_session* s : qAsConst(trapSessions)) {
        netsnmp_pdu* copy = snmp_clone_pdu(pdu);
        if (!copy || !snmp_send(s, copy)) {
            if (copy)
                snmp_free_pdu(copy);
            LogSystem::instance()->error(QStringLiteral("SnmpEngine::sendTrap"),
                                         QStringLiteral("Can not send notification to ")
                                             + QString::fromLatin1(s->peername ? s->peername : ""));
        }
    }
    snmp_free_pdu(pdu);
}

// The list is taken under the lock so posting threads do not wait while traps are sent. A Stop
// only clears loop, so commands after it in the same batch still run.
void SnmpEngine::Private::processCommands()
{
    QList<Command> list;
    {
        QMutexLocker lock(&commandLock);
        list.swap(commands);
    }
    for (const Command& c : qAsConst(list)) {
        switch (c.type) {
        case Command::Notify:
            sendTrap(c.trapOid, c.bindings);
            break;
        case Command::Destinations:
            applyDestinations(c.destinations, c.trapPort);
            break;
        case Command::Stop:
            loop = false;
            break;
        }
    }
}

// Runs on the engine thread. Binds the UDP server socket at the configured address and port, adds
// the agent session, registers handleRequests at the root and installs the community check; any
// failure is logged and leaves nothing open.
bool SnmpEngine::Private::open()
{
    initLibrary(config.stateFolder);
    readCommunity = config.readCommunity.toUtf8();
    writeCommunity = config.writeCommunity.toUtf8();
    const QByteArray spec = QByteArray("udp:") + config.address.toString().toLatin1() + ':'
                            + QByteArray::number(config.port);
    netsnmp_transport* transport = netsnmp_transport_open_server("snmp", spec.constData());
    if (!transport) {
        LogSystem::instance()->error(QStringLiteral("SnmpEngine::open"),
                                     QStringLiteral("Can not bind ") + QString::fromLatin1(spec));
        return false;
    }
    // The agent session as the library makes it, with a receive callback of ours in front of
    // the library's packet handler, so SETs do not hold up every other request.
    netsnmp_session templ;
    snmp_sess_init(&templ);
    templ.version = SNMP_DEFAULT_VERSION;
    templ.peername = SNMP_DEFAULT_PEERNAME;
    templ.community_len = SNMP_DEFAULT_COMMUNITY_LEN;
    templ.local_port = SNMP_DEFAULT_REMPORT;
    templ.callback = &Private::receivePacket;
    // receivePacket gets this Private back as its magic argument.
    templ.callback_magic = this;
    templ.authenticator = nullptr;
    templ.isAuthoritative = SNMP_SESS_AUTHORITATIVE;
    // acceptPacket runs before parsing and replaces the library's host access check;
    // netsnmp_agent_check_parse runs after parsing.
    session = snmp_add(&templ, transport, &Private::acceptPacket, netsnmp_agent_check_parse);
    if (!session) {
        LogSystem::instance()->error(QStringLiteral("SnmpEngine::open"),
                                     QStringLiteral("Can not serve ") + QString::fromLatin1(spec));
        return false;
    }
    registration = netsnmp_create_handler_registration("kavrix", &Private::handleRequests, kRootOid,
                                                       OID_LENGTH(kRootOid), HANDLER_CAN_RWRITE);
    if (registration)
        registration->handler->myvoid = this;
    if (!registration || netsnmp_register_handler(registration) != MIB_REGISTERED_OK) {
        LogSystem::instance()->error(QStringLiteral("SnmpEngine::open"), QStringLiteral("Can not register objects"));
        registration = nullptr; // freed by the library on failure
        snmp_close(session);
        session = nullptr;
        return false;
    }
    // Installed only after the registration succeeded; close removes it with the same function and
    // argument.
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK_INITIAL, &Private::checkCommunity,
                           this);
    {
        QMutexLocker lock(&clockLock);
        // Uptime for notifications counts from here.
        clock.start();
    }
    applyDestinations(config.trapDestinations, config.trapPort);
    return true;
}

// Order matters: open jobs are answered while the session still exists, the library is told to
// send them, and only then are the session and registration closed. Closing the Wakeup last makes
// late worker posts no-ops.
void SnmpEngine::Private::close()
{
    // Requests still with a worker are answered now; their late results are dropped.
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
        finishJob(it.value(), nullptr, true);
    jobs.clear();
    netsnmp_check_outstanding_agent_requests();

    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK_INITIAL, &Private::checkCommunity,
                             this, 1);
    if (registration) {
        netsnmp_unregister_handler(registration);
        registration = nullptr;
    }
    if (session) {
        snmp_close(session);
        session = nullptr;
    }
    for (netsnmp_session* s : qAsConst(trapSessions))
        snmp_close(s);
    trapSessions.clear();
    wakeup->close();
}

// Thread body. startOk is set before started is released, so start sees the result. Each pass
// waits on the library's descriptors plus the wake-up descriptor, reads packets or serves
// timeouts, runs alarms, finishes done jobs and, when woken, carries out commands.
void SnmpEngine::Private::run()
{
    startOk = wakeup->fd() >= 0 && open();
    if (!startOk) {
        if (wakeup->fd() < 0)
            LogSystem::instance()->error(QStringLiteral("SnmpEngine::run"), QStringLiteral("No wake-up descriptor"));
        started.release();
        return;
    }
    running = true;
    started.release();
    loop = true;
    // Descriptor sets that grow with the descriptor numbers, which a busy process may push past
    // FD_SETSIZE.
    netsnmp_large_fd_set fds;
    netsnmp_large_fd_set_init(&fds, FD_SETSIZE);
    while (loop) {
        int numfds = 0;
        NETSNMP_LARGE_FD_ZERO(&fds);
        struct timeval timeout = {1, 0};
        int block = 0;
        snmp_select_info2(&numfds, &fds, &timeout, &block);
        const int wfd = wakeup->fd();
        NETSNMP_LARGE_FD_SET(wfd, &fds);
        numfds = qMax(numfds, wfd + 1);
        // block nonzero means the library has no timeout of its own; either way the wait is capped
        // at one second so run_alarms runs at least that often.
        if (block || timeout.tv_sec > 1) {
            timeout.tv_sec = 1;
            timeout.tv_usec = 0;
        }
        const int n = netsnmp_large_fd_set_select(numfds, &fds, nullptr, nullptr, &timeout);
        bool fired = false;
        if (n > 0) {
            if (NETSNMP_LARGE_FD_ISSET(wfd, &fds)) {
                fired = true;
                NETSNMP_LARGE_FD_CLR(wfd, &fds);
            }
            // When only the wake-up descriptor was ready there is no packet to read.
            if (n > (fired ? 1 : 0))
                snmp_read2(&fds);
        } else if (n == 0) {
            // A failed select (n < 0) neither reads nor times out; the loop simply goes round
            // again.
            snmp_timeout();
        }
        run_alarms();
        // Runs on every pass, so jobs already in the list are taken even when the descriptor was
        // not seen ready.
        completeJobs(fired);
        // Commands only arrive with a signal from Private::post, so they are drained only when
        // woken.
        if (fired)
            processCommands();
    }
    netsnmp_large_fd_set_cleanup(&fds);
    // Jobs are answered and sessions closed before running drops to false.
    close();
    running = false;
}

SnmpEngine::SnmpEngine() : d(new Private) {}

// Stopping first joins the engine thread before Private goes away.
SnmpEngine::~SnmpEngine()
{
    stop();
}

// Refused when this engine already has a thread or another engine of the process is active. The
// Wakeup is created under commandLock because post reads it there. Blocks until run reports; on
// failure the thread is joined, the Wakeup dropped and the process-wide slot freed.
bool SnmpEngine::start(const Config& config, std::shared_ptr<SnmpDispatcher> dispatcher, SnmpWorkerPool* pool)
{
    if (d->thread)
        return false;
    {
        QMutexLocker lock(&s_activeLock);
        if (s_active) {
            LogSystem::instance()->error(QStringLiteral("SnmpEngine::start"),
                                         QStringLiteral("Another SNMP agent of this process is running"));
            return false;
        }
        s_active = true;
    }
    d->config = config;
    d->dispatcher = std::move(dispatcher);
    d->pool = pool;
    {
        QMutexLocker lock(&d->commandLock);
        d->wakeup = std::make_shared<Wakeup>();
        d->commands.clear();
    }
    // The thread runs Private::run through this object, so the engine must outlive the thread;
    // stop joins it.
    d->thread = QThread::create([this]() { d->run(); });
    d->thread->setObjectName(QStringLiteral("snmp-engine"));
    d->thread->start();
    d->started.acquire();
    if (!d->startOk) {
        d->thread->wait();
        delete d->thread;
        d->thread = nullptr;
        {
            QMutexLocker lock(&d->commandLock);
            d->wakeup.reset();
        }
        QMutexLocker lock(&s_activeLock);
        s_active = false;
        return false;
    }
    return true;
}

// Posts Stop and joins the engine thread, then drops the dispatcher, the Wakeup and any
// unprocessed commands; worker tasks still running keep their own copies of both pointers.
void SnmpEngine::stop()
{
    if (!d->thread)
        return;
    Private::Command c;
    c.type = Private::Command::Stop;
    d->post(c);
    d->thread->wait();
    delete d->thread;
    d->thread = nullptr;
    d->dispatcher.reset();
    {
        QMutexLocker lock(&d->commandLock);
        d->wakeup.reset();
        d->commands.clear();
    }
    QMutexLocker lock(&s_activeLock);
    s_active = false;
}

bool SnmpEngine::isRunning() const
{
    return d->running;
}

// Ignored unless running; the new list replaces the old one on the engine thread.
void SnmpEngine::setTrapDestinations(const QList<quint32>& ipv4Addresses, unsigned short port)
{
    if (!d->running)
        return;
    Private::Command c;
    c.type = Private::Command::Destinations;
    c.destinations = ipv4Addresses;
    c.trapPort = port;
    d->post(c);
}

// Ignored unless running; the bindings are copied into the command and sent on the engine thread,
// and nothing is sent when there are no destinations.
void SnmpEngine::sendNotification(const SnmpOid& trapOid, const QList<SnmpVarBind>& bindings)
{
    if (!d->running)
        return;
    Private::Command c;
    c.type = Private::Command::Notify;
    c.trapOid = trapOid;
    c.bindings = bindings;
    d->post(c);
}

// The root OID 1.3 under which handleRequests is registered.
SnmpOid SnmpEngine::servedRoot()
{
    return toOid(kRootOid, OID_LENGTH(kRootOid));
}

quint32 SnmpEngine::upTime() const
{
    return d->upTime();
}
