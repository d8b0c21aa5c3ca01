/*
 * Routes SNMP requests to the MIB objects: scalar leaves are found by exact OID, and table cells
 * through the table whose OID is the longest prefix of the requested one. Each table is locked
 * with startSynch and refreshed with update before a cell is looked up. findExact leaves the table
 * locked when it returns a cell, and the caller must release it with unlock after the leaf has
 * been called. get, getNext, prepareSet and commitSet turn missing objects, unfinished answers and
 * leaf statuses into the request's exceptions and error statuses.
 */
#include "snmp/snmpdispatcher.h"

#include "snmp/snmpmibleaf.h"
#include "snmp/snmpmibtable.h"
#include "snmp/snmprequest.h"

namespace {
// A walk that meets this many instances without a value in a row ends with genErr rather than
// spinning over a large table.
const int kMaxSkippedInstances = 100000;
// Rows of a table can be remade by another request between finding a cell and serving it.
const int kMaxRetries = 3;
}

// An entry is rejected when it is null, has an empty OID or repeats an OID already taken, so the
// first entry with a given OID wins; m_longestTableOid bounds the prefix searches below.
SnmpDispatcher::SnmpDispatcher(const QList<SnmpMibEntry*>& entries)
{
    for (SnmpMibEntry* e : entries) {
        if (!e || e->oid().isEmpty() || m_ordered.contains(e->oid())) {
            m_rejected.append(e);
            continue;
        }
        m_ordered.insert(e->oid(), e);
        if (e->kind() == SnmpMibEntry::Table) {
            m_tables.insert(e->oid(), static_cast<SnmpMibTable*>(e));
            m_longestTableOid = qMax(m_longestTableOid, e->oid().size());
        } else {
            m_scalars.insert(e->oid(), static_cast<SnmpMibLeaf*>(e));
        }
    }
}

// A table's own OID is never a cell, so at most size-1 arcs are tried. Only the longest matching
// table is asked, and a miss there still reports the OID as under an object.
SnmpDispatcher::Found SnmpDispatcher::findExact(SnmpRequest* request, const SnmpOid& oid, bool* underObject)
{
    Found f;
    if (underObject)
        *underObject = false;
    if (SnmpMibLeaf* leaf = m_scalars.value(oid, nullptr)) {
        f.leaf = leaf;
        if (underObject)
            *underObject = true;
        return f;
    }
    // Longest table prefix.
    for (int len = qMin(oid.size() - 1, m_longestTableOid); len > 0; --len) {
        SnmpMibTable* table = m_tables.value(oid.mid(0, len), nullptr);
        if (!table)
            continue;
        if (underObject)
            *underObject = true;
        table->startSynch();
        table->update(request);
        f.leaf = table->findCell(oid);
        if (f.leaf) {
            f.table = table;
        } else {
            // Without a cell the lock is released here, since f.table stays null and unlock would
            // not release it.
            table->endSynch();
        }
        return f;
    }
    return f;
}

void SnmpDispatcher::unlock(const Found& found)
{
    if (found.table)
        found.table->endSynch();
}

bool SnmpDispatcher::findNextOid(SnmpRequest* request, const SnmpOid& oid, bool inclusive, SnmpOid* next)
{
    bool have = false;
    SnmpOid best;
    auto consider = [&](const SnmpOid& candidate) {
        if (!have || candidate < best) {
            best = candidate;
            have = true;
        }
    };

    if (inclusive) {
        bool under = false;
        Found f = findExact(request, oid, &under);
        if (f.leaf) {
            unlock(f);
            *next = oid;
            return true;
        }
    }

    // Tables whose subtree holds the requested OID.
    for (int len = qMin(oid.size(), m_longestTableOid); len > 0; --len) {
        // A table whose OID is a prefix of the requested one, or equal to it, sorts at or before
        // it and so is not reached by the upperBound scan below.
        SnmpMibTable* table = m_tables.value(oid.mid(0, len), nullptr);
        if (!table)
            continue;
        table->startSynch();
        table->update(request);
        if (SnmpMibLeaf* cell = table->findNextCell(oid))
            consider(cell->oid());
        table->endSynch();
    }

    // Objects after the requested OID, in order, while they can still beat the best so far.
    for (auto it = m_ordered.upperBound(oid); it != m_ordered.end(); ++it) {
        // Keys are sorted and an object's cells follow its own OID, so no object from here on can
        // give an OID below best.
        if (have && !(it.key() < best))
            break;
        SnmpMibEntry* e = it.value();
        if (e->kind() == SnmpMibEntry::Leaf) {
            consider(e->oid());
            continue;
        }
        SnmpMibTable* table = static_cast<SnmpMibTable*>(e);
        table->startSynch();
        table->update(request);
        if (SnmpMibLeaf* cell = table->findNextCell(oid))
            consider(cell->oid());
        table->endSynch();
    }
    if (have)
        *next = best;
    return have;
}

void SnmpDispatcher::get(SnmpRequest* request)
{
    for (int i = 0; i < request->subrequests(); ++i) {
        const SnmpOid oid = request->oid(i);
        bool under = false;
        Found f = findExact(request, oid, &under);
        if (!f.leaf) {
            request->setException(i, under ? SnmpRequest::NoSuchInstance : SnmpRequest::NoSuchObject);
            continue;
        }
        f.leaf->getRequest(request, i);
        unlock(f);
        // A leaf that did not finish the subrequest gets genErr; a null value becomes
        // noSuchInstance, and an answer under another OID is rewritten to the requested one.
        if (!request->isFinished(i)) {
            request->error(i, SnmpRequest::GenErr);
        } else if (request->errorStatus(i) == SnmpRequest::NoError
                   && request->exception(i) == SnmpRequest::NoException) {
            SnmpVarBind answer = request->answer(i);
            // An object that answered without a value has no instance to show.
            if (answer.value().isNull())
                request->setException(i, SnmpRequest::NoSuchInstance);
            else if (answer.oid() != oid)
                request->finish(i, SnmpVarBind(oid, answer.value()));
        }
    }
}

void SnmpDispatcher::serveNext(SnmpRequest* request, int index, bool inclusive)
{
    SnmpOid from = request->oid(index);
    int skipped = 0;
    int retries = 0;
    // Each pass searches after the last OID met, exclusively from the second pass on. For example,
    // a walk from 1.3.6.1.2 whose first instance answers NULL restarts its search from that
    // instance's OID.
    while (true) {
        SnmpOid next;
        if (!findNextOid(request, from, inclusive, &next)) {
            request->setException(index, SnmpRequest::EndOfMibView);
            return;
        }
        bool under = false;
        Found f = findExact(request, next, &under);
        // Only a row that vanished counts against kMaxRetries; the retry searches again from the
        // same OID.
        if (!f.leaf) {
            // The row went away between the search and the call: look again.
            if (++retries > kMaxRetries) {
                request->error(index, SnmpRequest::GenErr);
                return;
            }
            continue;
        }
        f.leaf->getRequest(request, index);
        unlock(f);
        if (!request->isFinished(index)) {
            request->error(index, SnmpRequest::GenErr);
            return;
        }
        // An error status set by the leaf ends the walk for this binding as it stands.
        if (request->errorStatus(index) != SnmpRequest::NoError)
            return;
        const SnmpVarBind answer = request->answer(index);
        if (request->exception(index) == SnmpRequest::NoException && !answer.value().isNull()) {
            request->finish(index, SnmpVarBind(next, answer.value()));
            return;
        }
        // An instance without a value is passed over by a walk.
        if (++skipped > kMaxSkippedInstances) {
            request->error(index, SnmpRequest::GenErr);
            return;
        }
        from = next;
        inclusive = false;
    }
}

void SnmpDispatcher::getNext(SnmpRequest* request, const QVector<bool>& inclusive)
{
    // A binding beyond the end of inclusive is treated as exclusive.
    for (int i = 0; i < request->subrequests(); ++i)
        serveNext(request, i, i < inclusive.size() && inclusive.at(i));
}

void SnmpDispatcher::prepareSet(SnmpRequest* request, bool writeAllowed)
{
    for (int i = 0; i < request->subrequests(); ++i) {
        // Without write access every binding gets noAccess and no object is looked up.
        if (!writeAllowed) {
            request->error(i, SnmpRequest::NoAccess);
            continue;
        }
        bool under = false;
        Found f = findExact(request, request->oid(i), &under);
        if (!f.leaf) {
            // A missing cell of an existing table gives noCreation, and an OID under no object
            // gives notWritable.
            request->error(i, under ? SnmpRequest::NoCreation : SnmpRequest::NotWritable);
            continue;
        }
        int status = SnmpRequest::NoError;
        // Only ReadWrite and ReadCreate leaves reach prepareSetRequest.
        if (f.leaf->access() != SnmpMibLeaf::ReadWrite && f.leaf->access() != SnmpMibLeaf::ReadCreate)
            status = SnmpRequest::NotWritable;
        else
            status = f.leaf->prepareSetRequest(request, i);
        unlock(f);
        if (status != SnmpRequest::NoError)
            request->error(i, status);
    }
}

void SnmpDispatcher::commitSet(SnmpRequest* request)
{
    // The first failing binding ends the commit, and the bindings after it are not committed; one
    // that can no longer be found fails with commitFailed.
    for (int i = 0; i < request->subrequests(); ++i) {
        bool under = false;
        Found f = findExact(request, request->oid(i), &under);
        if (!f.leaf) {
            request->error(i, SnmpRequest::CommitFailed);
            return;
        }
        const int status = f.leaf->commitSetRequest(request, i);
        unlock(f);
        if (status != SnmpRequest::NoError) {
            request->error(i, status);
            return;
        }
    }
}
