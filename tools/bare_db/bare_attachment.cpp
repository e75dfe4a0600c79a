/*
 * Attaches to or creates a Firebird database through the OO interfaces and runs statements, each
 * in a transaction of its own built from kTpb and committed at the end. Any FbException is
 * rethrown as the error databaseError builds from its status. query fetches every row and reads
 * every blob, but keeps only the row count, the blob byte total and a numeric first value. runMany
 * prepares once and fills one input message per set of values. When a marker's type cannot take
 * its value's kind, it first rebuilds the input metadata so the server converts. StatementHandles
 * holds every handle a statement opens, so a throw part-way leaves them owned there.
 */
#include "tools/bare_db/bare_attachment.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "firebird/handles.h"
#include "firebird/support.h"
#include "firebird/values.h"

namespace kelvora::bare_db {

using namespace firebird;

using namespace Firebird;

namespace {

// Read committed (record version), waiting, read-write: the program's transactions.
const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                              isc_tpb_wait};

// Byte length given to a Text marker that runMany rebuilds as VARCHAR, so a longer text for such a
// marker is rejected.
constexpr unsigned kConvertedTextLength = 64;  // VARCHAR the server converts to the marker's type

// The password is sent only when set, and a login without server pins the embedded engine through
// the config entry. Forced writes are inserted only when not negative. Callers wrap the returned
// builder in XpbBuilder.
IXpbBuilder* makeDpb(Status& st, const BareLogin& login) {
    IXpbBuilder* dpb = master()->getUtilInterface()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(st.get(), isc_dpb_user_name, login.user.c_str());
    if (!login.password.empty()) dpb->insertString(st.get(), isc_dpb_password, login.password.c_str());
    if (!login.server) dpb->insertString(st.get(), isc_dpb_config, "Providers = Engine12");
    if (login.forcedWrites >= 0) dpb->insertInt(st.get(), isc_dpb_force_write, login.forcedWrites);
    return dpb;
}

// Everything one statement holds; what is left on failure is let go quietly.
struct StatementHandles {
    Transaction transaction;
    Statement statement;
    Metadata metadata;
    Cursor cursor;
    Blob blob;
};

// The transaction is started first because prepare takes it, and both handles land in h at once.
void prepare(Status& st, IAttachment* attachment, const std::string& sql, unsigned dialect, StatementHandles& h) {
    h.transaction.reset(attachment->startTransaction(st.get(), sizeof kTpb, kTpb));
    h.statement.reset(attachment->prepare(st.get(), h.transaction.get(), 0, sql.c_str(), dialect,
                                          IStatement::PREPARE_PREFETCH_METADATA));
}

// Takes a type with the nullable bit already masked off by callers. Text fits both CHAR and
// VARCHAR because runMany writes either layout.
bool fits(BareKind kind, unsigned type) {
    switch (kind) {
        case BareKind::Text: return type == SQL_TEXT || type == SQL_VARYING;
        case BareKind::Timestamp: return type == SQL_TIMESTAMP;
        case BareKind::Memo: return type == SQL_BLOB;
    }
    return false;
}

}  // namespace

struct BareAttachment::Handles {
    // Declared before attachment, so it is destroyed after it: members are destroyed in reverse
    // order.
    Provider provider{master()->getDispatcher()};
    Attachment attachment;
};

BareAttachment::BareAttachment(std::unique_ptr<Handles> handles) : h_(std::move(handles)) {}

BareAttachment::BareAttachment(const std::string& location, const BareLogin& login) : h_(std::make_unique<Handles>()) {
    try {
        Status st;
        XpbBuilder dpb(makeDpb(st, login));
        h_->attachment.reset(h_->provider->attachDatabase(st.get(), location.c_str(), dpb->getBufferLength(st.get()),
                                                          dpb->getBuffer(st.get())));
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
}

std::unique_ptr<BareAttachment> BareAttachment::create(const std::string& location, const BareLogin& login,
                                                       const BareCreate& options) {
    auto h = std::make_unique<Handles>();
    try {
        Status st;
        XpbBuilder dpb(makeDpb(st, login));
        // Page size and dialect only apply to creation; the dialect is set both for the connection
        // and as the new database's own.
        dpb->insertInt(st.get(), isc_dpb_page_size, static_cast<int>(options.pageSize));
        dpb->insertInt(st.get(), isc_dpb_sql_dialect, options.dialect);
        dpb->insertInt(st.get(), isc_dpb_set_db_sql_dialect, options.dialect);
        // Forced writes for a new database are always written, as 1 or 0, from options.
        dpb->insertInt(st.get(), isc_dpb_force_write, options.forcedWrites ? 1 : 0);
        h->attachment.reset(h->provider->createDatabase(st.get(), location.c_str(), dpb->getBufferLength(st.get()),
                                                        dpb->getBuffer(st.get())));
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
    // Plain new is needed because the constructor taking Handles is private and make_unique cannot
    // reach it.
    return std::unique_ptr<BareAttachment>(new BareAttachment(std::move(h)));
}

BareAttachment::~BareAttachment() = default;

void BareAttachment::detach() {
    try {
        Status st;
        h_->attachment.finish([&](IAttachment* a) { a->detach(st.get()); });
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
}

BareResult BareAttachment::query(const std::string& sql) {
    BareResult result;
    StatementHandles h;
    Status st;
    IAttachment* attachment = h_->attachment.get();
    try {
        prepare(st, attachment, sql, 3, h);
        // The output metadata decides the row buffer's size and every offset read below.
        h.metadata.reset(h.statement->getOutputMetadata(st.get()));
        const unsigned count = h.metadata->getCount(st.get());
        std::vector<unsigned> blobColumns;
        for (unsigned i = 0; i < count; ++i)
            if (h.metadata->getType(st.get(), i) == SQL_BLOB) blobColumns.push_back(i);
        // One buffer of one whole output message, which fetchNext overwrites for each row.
        std::vector<unsigned char> row(h.metadata->getMessageLength(st.get()));
        h.cursor.reset(h.statement->openCursor(st.get(), h.transaction.get(), nullptr, nullptr, h.metadata.get(), 0));
        std::vector<char> segment(kMaxSegment);
        while (h.cursor->fetchNext(st.get(), row.data()) == IStatus::RESULT_OK) {
            // The post-increment counts every row, but only the first row, and only when there is
            // a column, sets firstValue.
            if (result.rows++ == 0 && count > 0) {
                std::int16_t null = 0;
                // The null indicator is a 16-bit value at its own offset; memcpy reads it without
                // assuming alignment.
                std::memcpy(&null, row.data() + h.metadata->getNullOffset(st.get(), 0), sizeof null);
                const unsigned char* p = row.data() + h.metadata->getOffset(st.get(), 0);
                const int scale = h.metadata->getScale(st.get(), 0);
                double factor = 1;
                // A negative scale divides by ten per step: scale -2 gives factor 0.01, so a
                // stored 12345 reads as 123.45.
                for (int s = scale; s < 0; ++s) factor /= 10;
                if (!null) {
                    switch (h.metadata->getType(st.get(), 0)) {
                        // Only INT64-backed columns and DOUBLE give a value; any other type leaves
                        // firstValue empty.
                        case SQL_INT64: result.firstValue = static_cast<double>(load<std::int64_t>(p)) * factor; break;
                        case SQL_DOUBLE: result.firstValue = load<double>(p); break;
                        default: break;
                    }
                }
            }
            // Every non-null blob of every row is read whole just to add its length to blobBytes;
            // the text is then dropped.
            for (unsigned column : blobColumns) {
                std::int16_t null = 0;
                std::memcpy(&null, row.data() + h.metadata->getNullOffset(st.get(), column), sizeof null);
                if (null) continue;
                ISC_QUAD id;
                std::memcpy(&id, row.data() + h.metadata->getOffset(st.get(), column), sizeof id);
                std::string text;
                h.blob.reset(attachment->openBlob(st.get(), h.transaction.get(), &id, 0, nullptr));
                // RESULT_SEGMENT means a segment larger than the buffer arrived in part, so
                // reading goes on until a result is neither that nor OK.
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
        // Cursor and statement are closed before the commit; after a throw they stay in h instead.
        h.cursor.finish([&](IResultSet* c) { c->close(st.get()); });
        h.statement.finish([&](IStatement* s) { s->free(st.get()); });
        h.transaction.finish([&](ITransaction* t) { t->commit(st.get()); });
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
    return result;
}

// Executes without preparing and with no input or output message, so sql can carry no markers.
void BareAttachment::run(const std::string& sql, unsigned dialect) {
    try {
        Status st;
        Transaction transaction(h_->attachment->startTransaction(st.get(), sizeof kTpb, kTpb));
        h_->attachment->execute(st.get(), transaction.get(), 0, sql.c_str(), dialect, nullptr, nullptr, nullptr,
                                nullptr);
        // Commits only when execute returned; a throw leaves the transaction to its wrapper
        // uncommitted.
        transaction.finish([&](ITransaction* t) { t->commit(st.get()); });
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
}

std::size_t BareAttachment::runMany(const std::string& sql, const std::vector<BareKind>& kinds,
                                    const std::function<bool(std::vector<BareValue>&)>& next, std::size_t commitEvery,
                                    unsigned dialect) {
    StatementHandles h;
    Status st;
    IAttachment* attachment = h_->attachment.get();
    std::size_t count = 0;
    try {
        prepare(st, attachment, sql, dialect, h);
        h.metadata.reset(h.statement->getInputMetadata(st.get()));
        const unsigned markers = h.metadata->getCount(st.get());
        // The marker count must equal kinds before any value is read, since kinds[i] picks each
        // marker's layout.
        if (markers != kinds.size()) throw db::DatabaseError("the statement's markers do not match its values");
        // Markers whose type the value cannot fill travel as VARCHAR or
        // TIMESTAMP; the server converts them.
        bool convert = false;
        // Bit 0 of a type is its nullable flag, so & ~1u compares the base type of nullable and
        // non-nullable markers alike.
        for (unsigned i = 0; i < markers; ++i)
            if (!fits(kinds[i], h.metadata->getType(st.get(), i) & ~1u)) convert = true;
        // The builder starts from the prepared input metadata and only changes markers that do not
        // fit. The rebuilt metadata replaces h.metadata, so the offsets read below follow the new
        // layout.
        if (convert) {
            MetadataBuilder builder(h.metadata->getBuilder(st.get()));
            for (unsigned i = 0; i < markers; ++i) {
                if (fits(kinds[i], h.metadata->getType(st.get(), i) & ~1u)) continue;
                switch (kinds[i]) {
                    case BareKind::Text:
                        builder->setType(st.get(), i, SQL_VARYING);
                        builder->setSubType(st.get(), i, 0);
                        builder->setScale(st.get(), i, 0);
                        builder->setLength(st.get(), i, kConvertedTextLength);
                        break;
                    case BareKind::Timestamp:
                        builder->setType(st.get(), i, SQL_TIMESTAMP);
                        builder->setScale(st.get(), i, 0);
                        builder->setLength(st.get(), i, sizeof(ISC_TIMESTAMP));
                        break;
                    case BareKind::Memo:
                        builder->setType(st.get(), i, SQL_BLOB);
                        // Subtype 1 is a text blob, which the server can convert to the marker's
                        // type.
                        builder->setSubType(st.get(), i, 1);
                        break;
                }
            }
            h.metadata.reset(builder->getMetadata(st.get()));
        }
        // Offsets, types and lengths are read once, after any rebuild, because every message
        // written below reuses them.
        std::vector<unsigned char> message(h.metadata->getMessageLength(st.get()));
        std::vector<unsigned> offset(markers), nullOffset(markers), type(markers), length(markers);
        for (unsigned i = 0; i < markers; ++i) {
            offset[i] = h.metadata->getOffset(st.get(), i);
            nullOffset[i] = h.metadata->getNullOffset(st.get(), i);
            type[i] = h.metadata->getType(st.get(), i) & ~1u;
            length[i] = h.metadata->getLength(st.get(), i);
        }
        IUtil* util = master()->getUtilInterface();
        std::vector<BareValue> values(markers);
        // next fills values in place and returns false to stop; it starts from markers default
        // entries.
        while (next(values)) {
            // A callback that resized values is rejected here rather than read out of range.
            if (values.size() != markers) throw db::DatabaseError("the statement's markers do not match its values");
            for (unsigned i = 0; i < markers; ++i) {
                const BareValue& v = values[i];
                // -1 marks NULL; a NULL marker's data bytes keep whatever the previous run wrote.
                const std::int16_t nullFlag = v.null ? -1 : 0;
                std::memcpy(message.data() + nullOffset[i], &nullFlag, sizeof nullFlag);
                if (v.null) continue;
                unsigned char* p = message.data() + offset[i];
                switch (kinds[i]) {
                    case BareKind::Text:
                        // Length is the marker's byte length, so for a rebuilt marker a text of 65
                        // bytes throws.
                        if (v.text.size() > length[i]) throw db::DatabaseError("value too long: " + v.text);
                        if (type[i] == SQL_TEXT) {
                            // CHAR markers take their text blank-padded to the column's length.
                            std::memset(p, ' ', length[i]);
                            std::memcpy(p, v.text.data(), v.text.size());
                        } else {
                            // VARCHAR data is a 16-bit length followed by the bytes; the check
                            // above keeps the size within the field.
                            const auto size = static_cast<std::uint16_t>(v.text.size());
                            std::memcpy(p, &size, sizeof size);
                            std::memcpy(p + sizeof size, v.text.data(), v.text.size());
                        }
                        break;
                    case BareKind::Timestamp: {
                        const db::Timestamp& t = v.timestamp;
                        const ISC_TIMESTAMP ts{
                            encodeDate(t.date),
                            util->encodeTime(static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
                                             static_cast<unsigned>(t.second), static_cast<unsigned>(t.fraction))};
                        std::memcpy(p, &ts, sizeof ts);
                        break;
                    }
                    case BareKind::Memo: {
                        ISC_QUAD id;
                        // Each memo becomes a new blob in the same transaction, written in pieces
                        // of at most kMaxSegment bytes, and its id goes into the message; an empty
                        // text makes an empty blob.
                        h.blob.reset(attachment->createBlob(st.get(), h.transaction.get(), &id, 0, nullptr));
                        for (std::size_t at = 0; at < v.text.size(); at += kMaxSegment) {
                            const auto piece =
                                static_cast<unsigned>(std::min<std::size_t>(kMaxSegment, v.text.size() - at));
                            h.blob->putSegment(st.get(), piece, v.text.data() + at);
                        }
                        h.blob.finish([&](IBlob* b) { b->close(st.get()); });
                        std::memcpy(p, &id, sizeof id);
                        break;
                    }
                }
            }
            h.statement->execute(st.get(), h.transaction.get(), h.metadata.get(), message.data(), nullptr, nullptr);
            ++count;
            // commitRetaining keeps the transaction and prepared statement usable. With
            // commitEvery 100 it commits after runs 100, 200 and so on; 0 leaves everything to the
            // final commit.
            if (commitEvery != 0 && count % commitEvery == 0) h.transaction->commitRetaining(st.get());
            // Resets every entry, so a value set in one run cannot carry into the next when next
            // leaves it untouched.
            values.assign(markers, BareValue{});
        }
        // The metadata is let go before the statement is freed and the transaction committed.
        h.metadata.reset();
        h.statement.finish([&](IStatement* s) { s->free(st.get()); });
        h.transaction.finish([&](ITransaction* t) { t->commit(st.get()); });
    } catch (const FbException& e) {
        throw databaseError(e.getStatus());
    }
    return count;
}

}  // namespace kelvora::bare_db
