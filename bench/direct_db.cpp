#include "bench/direct_db.h"

#include <firebird/Interface.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "firebird/database_client.h"
#include "firebird/handles.h"
#include "firebird/named_parameters.h"
#include "firebird/support.h"
#include "salesdb/journal_insert.h"
#include "salesdb/period_marker.h"
#include "sql/statement_text.h"

namespace kelvora::bench {

namespace {

using namespace Firebird;
using salesdb::DatabaseError;
using salesdb::fb::databaseError;
using salesdb::fb::master;
using salesdb::fb::Status;

// The program's transactions: read committed (record version), waiting, read-write.
const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                              isc_tpb_wait};

// Everything one statement holds; what is left on failure is let go quietly.
struct Handles {
    salesdb::fb::Transaction transaction;
    salesdb::fb::Statement statement;
    salesdb::fb::Metadata metadata;
    salesdb::fb::Cursor cursor;
    salesdb::fb::Blob blob;
};

// The statement prepared in a transaction of its own.
void prepare(Status& st, IAttachment* attachment, const std::string& sql, Handles& h) {
    h.transaction.reset(attachment->startTransaction(st.get(), sizeof kTpb, kTpb));
    h.statement.reset(
        attachment->prepare(st.get(), h.transaction.get(), 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA));
}

}  // namespace

DirectDatabase::DirectDatabase(const std::string& location, bool server) {
    provider_ = master()->getDispatcher();
    Status st;
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = master()->getUtilInterface()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(st.get(), isc_dpb_user_name, "sysdba");
        dpb->insertString(st.get(), isc_dpb_password, "orchardly");
        if (!server) dpb->insertString(st.get(), isc_dpb_config, "Providers = Engine12");
        attachment_ = provider_->attachDatabase(st.get(), location.c_str(), dpb->getBufferLength(st.get()),
                                                dpb->getBuffer(st.get()));
        dpb->dispose();
    } catch (const FbException& e) {
        if (dpb) dpb->dispose();
        provider_->release();
        throw databaseError(e.getStatus());
    }
}

DirectDatabase::~DirectDatabase() {
    CheckStatusWrapper quiet(master()->getStatus());
    if (attachment_) attachment_->detach(&quiet);
    quiet.dispose();
    provider_->release();
}

DirectResult DirectDatabase::query(const std::string& sql) {
    DirectResult result;
    Handles h;
    Status st;
    try {
        prepare(st, attachment_, sql, h);
        h.metadata.reset(h.statement->getOutputMetadata(st.get()));
        const unsigned count = h.metadata->getCount(st.get());
        std::vector<unsigned> blobColumns;
        for (unsigned i = 0; i < count; ++i)
            if (h.metadata->getType(st.get(), i) == SQL_BLOB) blobColumns.push_back(i);
        std::vector<unsigned char> row(h.metadata->getMessageLength(st.get()));
        h.cursor.reset(h.statement->openCursor(st.get(), h.transaction.get(), nullptr, nullptr, h.metadata.get(), 0));
        std::vector<char> segment(65535);
        while (h.cursor->fetchNext(st.get(), row.data()) == IStatus::RESULT_OK) {
            if (result.rows++ == 0 && count > 0) {
                std::int16_t null = 0;
                std::memcpy(&null, row.data() + h.metadata->getNullOffset(st.get(), 0), sizeof null);
                const unsigned char* p = row.data() + h.metadata->getOffset(st.get(), 0);
                const int scale = h.metadata->getScale(st.get(), 0);
                double factor = 1;
                for (int s = scale; s < 0; ++s) factor /= 10;
                if (!null) {
                    switch (h.metadata->getType(st.get(), 0)) {
                        case SQL_INT64: {
                            std::int64_t v;
                            std::memcpy(&v, p, sizeof v);
                            result.firstValue = static_cast<double>(v) * factor;
                            break;
                        }
                        case SQL_DOUBLE: {
                            double v;
                            std::memcpy(&v, p, sizeof v);
                            result.firstValue = v;
                            break;
                        }
                        default: break;
                    }
                }
            }
            for (unsigned column : blobColumns) {
                std::int16_t null = 0;
                std::memcpy(&null, row.data() + h.metadata->getNullOffset(st.get(), column), sizeof null);
                if (null) continue;
                ISC_QUAD id;
                std::memcpy(&id, row.data() + h.metadata->getOffset(st.get(), column), sizeof id);
                std::string text;
                h.blob.reset(attachment_->openBlob(st.get(), h.transaction.get(), &id, 0, nullptr));
                for (;;) {
                    unsigned got = 0;
                    const int res =
                        h.blob->getSegment(st.get(), static_cast<unsigned>(segment.size()), segment.data(), &got);
                    if (res != IStatus::RESULT_OK && res != IStatus::RESULT_SEGMENT) break;
                    text.append(segment.data(), got);
                }
                h.blob.finish([&](IBlob* b) { b->close(st.get()); });
                result.blobBytes += text.size();
            }
        }
        h.cursor.finish([&](IResultSet* c) { c->close(st.get()); });
        h.statement.finish([&](IStatement* s) { s->free(st.get()); });
        h.transaction.finish([&](ITransaction* t) { t->commit(st.get()); });
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
    return result;
}

void DirectDatabase::insertJournalRow(const CalendarDate& salesDate, const std::string& memo,
                                      const std::string& store) {
    std::vector<std::string> names;
    const std::string sql =
        salesdb::translateNamedParameters(salesdb::joinStatementLines(salesdb::journalInsertLines()), names);
    Handles h;
    Status st;
    try {
        prepare(st, attachment_, sql, h);
        h.metadata.reset(h.statement->getInputMetadata(st.get()));
        const unsigned count = h.metadata->getCount(st.get());
        if (count != names.size()) throw DatabaseError("unexpected parameters in the journal insert");
        std::vector<unsigned char> message(h.metadata->getMessageLength(st.get()));
        for (unsigned i = 0; i < count; ++i) {
            unsigned char* p = message.data() + h.metadata->getOffset(st.get(), i);
            std::memset(message.data() + h.metadata->getNullOffset(st.get(), i), 0, sizeof(std::int16_t));
            const std::string& name = names[i];
            if (name == "S_DATE") {
                ISC_TIMESTAMP ts{master()->getUtilInterface()->encodeDate(static_cast<unsigned>(salesDate.year),
                                                                          static_cast<unsigned>(salesDate.month),
                                                                          static_cast<unsigned>(salesDate.day)),
                                 0};
                std::memcpy(p, &ts, sizeof ts);
            } else if (name == "S_MEMO") {
                ISC_QUAD id;
                h.blob.reset(attachment_->createBlob(st.get(), h.transaction.get(), &id, 0, nullptr));
                h.blob->putSegment(st.get(), static_cast<unsigned>(memo.size()), memo.data());
                h.blob.finish([&](IBlob* b) { b->close(st.get()); });
                std::memcpy(p, &id, sizeof id);
            } else {
                // CHAR columns take their text blank-padded to the column's length.
                const std::string text = name == "S_STORE" ? store : std::string(salesdb::kPeriodMarker);
                const unsigned length = h.metadata->getLength(st.get(), i);
                std::memset(p, ' ', length);
                std::memcpy(p, text.data(), std::min<std::size_t>(length, text.size()));
            }
        }
        h.statement->execute(st.get(), h.transaction.get(), h.metadata.get(), message.data(), nullptr, nullptr);
        h.statement.finish([&](IStatement* s) { s->free(st.get()); });
        h.transaction.finish([&](ITransaction* t) { t->commit(st.get()); });
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
}

}  // namespace kelvora::bench
