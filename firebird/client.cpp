// The database client on the Firebird OO API: the connection.
//
// Each statement runs in a transaction of its own, committed as soon as it
// succeeds (a query's when its rows are closed). With CommitRetain the
// connection instead keeps one transaction whose context survives every
// commit, ended for real when the connection closes.
//
// Defaults where the settings give nothing: SQL dialect 3, read committed
// (record version), waiting on locks, plain commits, CHAR values with their
// trailing blanks, no connection character set (bytes pass unchanged).
// The error-message file has no meaning for this client and is ignored.

#include <firebird/Interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/database_client.h"
#include "firebird/firebird_client.h"
#include "firebird/handles.h"
#include "firebird/rows.h"
#include "firebird/support.h"
#include "firebird/values.h"
#include "sqlscan/named_parameters.h"
#include "text/ascii.h"

namespace kelvora::firebird {

namespace {

using Firebird::FbException;
using Firebird::IMessageMetadata;
using Firebird::IStatement;
using Firebird::IStatus;
using Firebird::ITransaction;
using Firebird::IXpbBuilder;

std::vector<unsigned char> transactionParameters(const db::ClientSettings& s) {
    std::vector<unsigned char> tpb{isc_tpb_version3, isc_tpb_write};
    switch (s.isolation.value_or(db::TransIsolation::ReadCommitted)) {
        case db::TransIsolation::RepeatableRead: tpb.push_back(isc_tpb_concurrency); break;
        // The engine has no dirty reads; record-version read committed is the nearest.
        case db::TransIsolation::DirtyRead:
        case db::TransIsolation::ReadCommitted:
            tpb.push_back(isc_tpb_read_committed);
            tpb.push_back(isc_tpb_rec_version);
            break;
    }
    tpb.push_back(s.waitOnLocks.value_or(true) ? isc_tpb_wait : isc_tpb_nowait);
    return tpb;
}

void insertText(Status& st, IXpbBuilder* dpb, unsigned char tag, const std::string& text) {
    dpb->insertBytes(st.get(), tag, text.data(), static_cast<unsigned>(text.size()));
}

// Newer servers send types this 3.0 client cannot describe (a sum of a
// NUMERIC(15,3) is an INT128 on 4.0); this asks them for the forms it can.
// The tag is 4.0's set_bind; 3.0 engines skip tags they do not know.
constexpr unsigned char kDpbSetBind = 93;
constexpr const char* kLegacyBindings = "int128 to legacy; decfloat to legacy; time zone to legacy";

// What the attachment tells of its server in one request: the engine's own
// version ("LI-V4.0.5.3140 Firebird 4.0", the first text of its item; the
// others name the network layers) and the database's SQL dialect.
struct ServerFacts {
    std::string engineVersion;
    int databaseDialect = 0;
};

ServerFacts readServerFacts(Status& st, Firebird::IAttachment* attachment) {
    const unsigned char items[] = {isc_info_firebird_version, isc_info_db_sql_dialect, isc_info_end};
    unsigned char buffer[512] = {};
    attachment->getInfo(st.get(), sizeof items, items, sizeof buffer, buffer);
    ServerFacts facts;
    for (std::size_t at = 0; at + 3 <= sizeof buffer && buffer[at] != isc_info_end;) {
        const unsigned char item = buffer[at];
        const std::size_t length = buffer[at + 1] | (std::size_t(buffer[at + 2]) << 8);
        const unsigned char* data = buffer + at + 3;
        if (at + 3 + length > sizeof buffer) break;
        if (item == isc_info_firebird_version && length >= 2 && data[0] > 0)
            facts.engineVersion.assign(reinterpret_cast<const char*>(data + 2),
                                       std::min<std::size_t>(data[1], length - 2));
        else if (item == isc_info_db_sql_dialect && length >= 1)
            facts.databaseDialect = data[0];
        at += 3 + length;
    }
    return facts;
}

// The value for each marker, in marker order; every value must be used.
std::vector<const db::ParamValue*> matchParameters(const std::vector<std::string>& names,
                                                   const std::vector<db::ParamValue>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        for (std::size_t j = i + 1; j < params.size(); ++j)
            if (equalsIgnoringAsciiCase(params[i].name, params[j].name))
                throw db::DatabaseError("Parameter " + params[i].name + " is given twice");
        const bool used = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return equalsIgnoringAsciiCase(n, params[i].name); });
        if (!used) throw db::DatabaseError("Parameter " + params[i].name + " does not occur in the statement");
    }
    std::vector<const db::ParamValue*> values;
    values.reserve(names.size());
    for (const auto& name : names) {
        const auto it = std::find_if(params.begin(), params.end(),
                                     [&](const db::ParamValue& p) { return equalsIgnoringAsciiCase(p.name, name); });
        if (it == params.end()) throw db::DatabaseError("No value given for parameter " + name);
        values.push_back(&*it);
    }
    return values;
}

// How each value travels: chosen by what the statement expects.
enum class Bind { Text, Blob, Timestamp, Date };

void setColumn(Status& st, Firebird::IMetadataBuilder* builder, unsigned i, unsigned type, unsigned length) {
    // The builder keeps a length already set, so give every attribute.
    builder->setType(st.get(), i, type);
    builder->setSubType(st.get(), i, 0);
    builder->setScale(st.get(), i, 0);
    builder->setLength(st.get(), i, length);
}

// The input message's layout for these values, and how each is written.
Metadata describeInput(Status& st, IMessageMetadata* input, const std::vector<const db::ParamValue*>& values,
                       std::vector<Bind>& binds) {
    const auto count = static_cast<unsigned>(values.size());
    binds.assign(count, Bind::Text);
    MetadataBuilder builder(input->getBuilder(st.get()));
    for (unsigned i = 0; i < count; ++i) {
        const db::ParamValue& v = *values[i];
        const unsigned type = input->getType(st.get(), i);
        if (v.kind == db::ParamKind::Date) {
            if (!storableDate(v.date)) throw db::DatabaseError("Parameter " + v.name + " holds an invalid date");
            if (type == SQL_TYPE_DATE) {
                binds[i] = Bind::Date;
            } else {
                binds[i] = Bind::Timestamp;
                setColumn(st, builder.get(), i, SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP));
            }
        } else if (type == SQL_BLOB) {
            binds[i] = Bind::Blob;
        } else {
            if (v.text.size() > kMaxVarchar)
                throw db::DatabaseError("Parameter " + v.name + " is too long for a text value");
            binds[i] = Bind::Text;
            setColumn(st, builder.get(), i, SQL_VARYING,
                      static_cast<unsigned>(std::max<std::size_t>(v.text.size(), 1)));
        }
    }
    return Metadata(builder->getMetadata(st.get()));
}

// A memo travels as a blob written beforehand in the statement's transaction.
ISC_QUAD writeMemo(Status& st, Firebird::IAttachment* attachment, ITransaction* tra, const std::string& text) {
    ISC_QUAD id;
    Blob blob(attachment->createBlob(st.get(), tra, &id, 0, nullptr));
    for (std::size_t pos = 0; pos < text.size(); pos += kMaxSegment) {
        const std::size_t piece = std::min<std::size_t>(kMaxSegment, text.size() - pos);
        blob->putSegment(st.get(), static_cast<unsigned>(piece), text.data() + pos);
    }
    blob.finish([&](Firebird::IBlob* b) { b->close(st.get()); });
    return id;
}

}  // namespace

class FirebirdClient final : public db::IDatabaseClient, private RowsOwner {
public:
    FirebirdClient() = default;
    ~FirebirdClient() override { close(); }
    FirebirdClient(const FirebirdClient&) = delete;
    FirebirdClient& operator=(const FirebirdClient&) = delete;

    void open(const db::OpenParams& params) override {
        if (attachment_) throw db::DatabaseError("The connection is already open");
        if (params.database.empty()) throw db::DatabaseError("No database location given");
        const int dialect = params.settings.sqlDialect.value_or(3);
        if (dialect < 1 || dialect > 3)
            throw db::DatabaseError("SQL dialect " + std::to_string(dialect) + " is not supported");

        try {
            Status st;
            Provider provider(master()->getDispatcher());
            XpbBuilder dpb(master()->getUtilInterface()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0));
            if (!params.userName.empty()) insertText(st, dpb.get(), isc_dpb_user_name, params.userName);
            if (!params.password.empty()) insertText(st, dpb.get(), isc_dpb_password, params.password);
            if (params.settings.roleName && !params.settings.roleName->empty())
                insertText(st, dpb.get(), isc_dpb_sql_role_name, *params.settings.roleName);
            if (params.settings.serverCharSet && !params.settings.serverCharSet->empty())
                insertText(st, dpb.get(), isc_dpb_lc_ctype, *params.settings.serverCharSet);
            // A plain path is meant for the embedded engine only: without this the
            // dispatcher would try the loopback server when the engine refuses it.
            if (!isServerLocation(params.database)) insertText(st, dpb.get(), isc_dpb_config, "Providers = Engine12");
            insertText(st, dpb.get(), kDpbSetBind, kLegacyBindings);
            attachment_.reset(provider->attachDatabase(st.get(), params.database.c_str(),
                                                       dpb->getBufferLength(st.get()), dpb->getBuffer(st.get())));
        } catch (const FbException& e) {
            throw databaseError(e.getStatus());
        }
        try {
            Status st;
            const ServerFacts facts = readServerFacts(st, attachment_.get());
            engineVersion_ = facts.engineVersion;
            databaseDialect_ = facts.databaseDialect;
        } catch (const FbException&) {
            // Only the log and the choice of a faster path read these.
            engineVersion_.clear();
            databaseDialect_ = 0;
        }

        dialect_ = static_cast<unsigned>(dialect);
        rowsOptions_.trimChar = params.settings.trimChar.value_or(false);
        rowsOptions_.blobLimitBytes = params.blobSizeLimit > 0 ? params.blobSizeLimit * 1024 : -1;
        commitRetain_ = params.settings.commitRetain.value_or(false);
        tpb_ = transactionParameters(params.settings);
    }

    bool isOpen() const override { return static_cast<bool>(attachment_); }
    std::string engineVersion() const override { return engineVersion_; }
    int databaseDialect() const override { return databaseDialect_; }
    int statementDialect() const override { return attachment_ ? static_cast<int>(dialect_) : 0; }

    std::unique_ptr<db::IResultRows> openQuery(const std::string& sql) override {
        requireOpen();
        return openRows(sql, [this](Status& st) { return beginTransaction(st); });
    }

    std::unique_ptr<db::IResultRows> openReadOnlyQuery(const std::string& sql) override {
        requireOpen();
        return openRows(sql, [this](Status& st) {
            static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_nowait};
            return StatementTransaction::ownReadOnly(attachment_->startTransaction(st.get(), sizeof tpb, tpb));
        });
    }

    void execute(const std::string& sql, const std::vector<db::ParamValue>& params) override {
        requireOpen();
        std::vector<std::string> names;
        const std::string text = sqlscan::translateNamedParameters(sql, names);
        const std::vector<const db::ParamValue*> values = matchParameters(names, params);
        try {
            Status st;
            StatementTransaction tra = beginTransaction(st);
            Statement stmt(attachment_->prepare(st.get(), tra.get(), 0, text.c_str(), dialect_,
                                                IStatement::PREPARE_PREFETCH_METADATA));
            std::vector<unsigned char> message;
            const Metadata bound = bindParameters(st, stmt.get(), tra.get(), values, message);
            const Metadata output(stmt->getOutputMetadata(st.get()));
            std::vector<unsigned char> outBuffer(output->getMessageLength(st.get()));
            stmt->execute(st.get(), tra.get(), bound.get(), message.data(), output.get(),
                          outBuffer.empty() ? nullptr : outBuffer.data());
            stmt.finish([&](IStatement* s) { s->free(st.get()); });
            tra.commit(st);
        } catch (const FbException& e) {
            fail(e);
        }
    }

    std::vector<db::PreparedColumn> prepareOnly(const std::string& sql) override {
        requireOpen();
        // Read only, and a transaction of its own even with CommitRetain: the
        // statement is never run and its transaction is rolled back.
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                            isc_tpb_nowait};
        std::vector<db::PreparedColumn> prepared;
        try {
            Status st;
            Transaction tra(attachment_->startTransaction(st.get(), sizeof tpb, tpb));
            Statement stmt(attachment_->prepare(st.get(), tra.get(), 0, sql.c_str(), dialect_,
                                                IStatement::PREPARE_PREFETCH_METADATA));
            const Metadata output(stmt->getOutputMetadata(st.get()));
            for (const Column& c : describeColumns(st, output.get())) prepared.push_back({c.alias, c.kind});
            stmt.finish([&](IStatement* s) { s->free(st.get()); });
            tra.finish([&](ITransaction* t) { t->rollback(st.get()); });
        } catch (const FbException& e) {
            fail(e);
        }
        return prepared;
    }

    void close() noexcept override {
        // Copy first: closing a result takes it out of the registry.
        const std::vector<FirebirdRows*> open(open_.begin(), open_.end());
        for (FirebirdRows* rows : open) rows->close();
        open_.clear();
        if (retained_) {
            QuietStatus st;
            retained_->commit(st.get());
            if (!st.failed()) retained_.finish([](ITransaction*) {});
            retained_.reset();  // rolls back what the commit left
        }
        attachment_.reset();
        engineVersion_.clear();
        databaseDialect_ = 0;
    }

private:
    void forget(FirebirdRows* rows) noexcept override { open_.erase(rows); }

    // Closes a lost attachment and every result on it; the state is then
    // closed, so the connection opens anew on demand.
    void dropLostConnection(IStatus* status) noexcept override {
        if (attachment_ && connectionLost(status)) close();
    }

    [[noreturn]] void fail(const FbException& e) {
        db::DatabaseError error = withTypeHint(databaseError(e.getStatus()));
        dropLostConnection(e.getStatus());
        throw error;
    }

    // The client fails before it can name the column: say what the engine
    // code means here, and which server sent the type.
    db::DatabaseError withTypeHint(db::DatabaseError error) const {
        if (error.engineCode() != db::kDataTypeUnknown) return error;
        return db::DatabaseError(std::string(error.what()) + " (a column or parameter of a type that this Firebird " +
                                     clientLibraryVersion() + " client library cannot describe, sent by " +
                                     (engineVersion_.empty() ? std::string("the server") : engineVersion_) +
                                     ", which was asked for \"" + kLegacyBindings + "\")",
                                 error.sqlState(), error.engineCode());
    }

    void requireOpen() const {
        if (!attachment_) throw db::DatabaseError("The connection is not open");
    }

    // The statement's transaction: a new one, or the connection's retained one.
    StatementTransaction beginTransaction(Status& st) {
        auto start = [&] {
            return attachment_->startTransaction(st.get(), static_cast<unsigned>(tpb_.size()), tpb_.data());
        };
        if (!commitRetain_) return StatementTransaction::own(start());
        if (!retained_) retained_.reset(start());
        return StatementTransaction::shared(retained_.get());
    }
    // Prepares and opens `sql` in the transaction `begin` starts, with its first row fetched.
    template <class Begin>
    std::unique_ptr<db::IResultRows> openRows(const std::string& sql, Begin begin) {
        std::unique_ptr<FirebirdRows> rows;
        try {
            Status st;
            FirebirdRows::Handles h;
            h.attachment = attachment_.get();
            h.transaction = begin(st);
            h.statement.reset(attachment_->prepare(st.get(), h.transaction.get(), 0, sql.c_str(), dialect_,
                                                   IStatement::PREPARE_PREFETCH_METADATA));
            h.metadata.reset(h.statement->getOutputMetadata(st.get()));
            std::vector<Column> columns = describeColumns(st, h.metadata.get());
            const unsigned length = h.metadata->getMessageLength(st.get());
            h.cursor.reset(
                h.statement->openCursor(st.get(), h.transaction.get(), nullptr, nullptr, h.metadata.get(), 0));
            rows = std::make_unique<FirebirdRows>(static_cast<RowsOwner*>(this), std::move(h), std::move(columns),
                                                  length, rowsOptions_);
        } catch (const FbException& e) {
            fail(e);
        }
        open_.insert(rows.get());
        rows->fetch();  // a failure here rolls back and closes the rows through their destructor
        return rows;
    }

    // Checks the values against the statement's markers and fills the input message.
    Metadata bindParameters(Status& st, IStatement* stmt, ITransaction* tra,
                            const std::vector<const db::ParamValue*>& values, std::vector<unsigned char>& message) {
        const Metadata input(stmt->getInputMetadata(st.get()));
        const unsigned count = input->getCount(st.get());
        if (count != values.size())
            throw db::DatabaseError("The statement has " + std::to_string(count) + " parameters but " +
                                    std::to_string(values.size()) + " named markers");
        std::vector<Bind> binds;
        Metadata bound = describeInput(st, input.get(), values, binds);
        message.assign(bound->getMessageLength(st.get()), 0);
        for (unsigned i = 0; i < count; ++i) {
            const db::ParamValue& v = *values[i];
            unsigned char* p = message.data() + bound->getOffset(st.get(), i);
            const std::int16_t notNull = 0;
            std::memcpy(message.data() + bound->getNullOffset(st.get(), i), &notNull, sizeof notNull);
            switch (binds[i]) {
                case Bind::Text: {
                    const auto len = static_cast<std::uint16_t>(v.text.size());
                    std::memcpy(p, &len, sizeof len);
                    // A VARCHAR: its length first, no terminator.
                    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
                    std::memcpy(p + sizeof len, v.text.data(), v.text.size());
                    break;
                }
                case Bind::Timestamp: {
                    const ISC_TIMESTAMP ts{encodeDate(v.date), 0};
                    std::memcpy(p, &ts, sizeof ts);
                    break;
                }
                case Bind::Date: {
                    const ISC_DATE d = encodeDate(v.date);
                    std::memcpy(p, &d, sizeof d);
                    break;
                }
                case Bind::Blob: {
                    const ISC_QUAD id = writeMemo(st, attachment_.get(), tra, v.text);
                    std::memcpy(p, &id, sizeof id);
                    break;
                }
            }
        }
        return bound;
    }

    Attachment attachment_;
    std::string engineVersion_;
    int databaseDialect_ = 0;
    Transaction retained_;
    std::vector<unsigned char> tpb_;
    unsigned dialect_ = 3;
    bool commitRetain_ = false;
    RowsOptions rowsOptions_;
    std::set<FirebirdRows*> open_;
};

std::unique_ptr<db::IDatabaseClient> makeFirebirdClient() { return std::make_unique<FirebirdClient>(); }

std::string clientLibraryVersion() {
    const unsigned version = master()->getUtilInterface()->getClientVersion();
    return std::to_string(version >> 8) + "." + std::to_string(version & 0xff);
}

}  // namespace kelvora::firebird
