// Prepare-only on an attachment of its own: the database client has no
// prepare-only entry, and its attachment is its own business.

#include "salesdb/statement_preparer.h"

#include <firebird/Interface.h>

#include "salesdb/firebird_support.h"

namespace kelvora::salesdb {

namespace {

using Firebird::FbException;
using Firebird::IAttachment;
using Firebird::IMessageMetadata;
using Firebird::IStatement;
using Firebird::ITransaction;
using Firebird::IXpbBuilder;

// As the client reports kinds for its result rows.
ColumnKind kindOf(unsigned type, int subType, int scale) {
    // Maps the client's type codes to ColumnKind; scale separates whole numbers from fixed-point
    // ones, so SQL_LONG with scale 0 gives Integer and with scale -2 gives FixedPoint, while a
    // blob is TextBlob only for sub-type 1.
    switch (type) {
        case SQL_TEXT: return ColumnKind::FixedText;
        case SQL_VARYING: return ColumnKind::VarText;
        case SQL_BLOB: return subType == 1 ? ColumnKind::TextBlob : ColumnKind::Blob;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: return scale == 0 ? ColumnKind::Integer : ColumnKind::FixedPoint;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return ColumnKind::Float;
        case SQL_TIMESTAMP: return ColumnKind::Timestamp;
        case SQL_TYPE_DATE: return ColumnKind::Date;
        case SQL_TYPE_TIME: return ColumnKind::Time;
        case SQL_BOOLEAN: return ColumnKind::Boolean;
        default: return ColumnKind::Other;
    }
}

// Holds one attachment for its whole life; copying is deleted so that only one object ever
// detaches it.
class FirebirdPreparer final : public IStatementPreparer {
public:
    FirebirdPreparer(IAttachment* attachment, unsigned dialect) : attachment_(attachment), dialect_(dialect) {}
    // A successful detach also frees the interface; when detach reports errors, release is still
    // called so the interface does not outlive the preparer.
    ~FirebirdPreparer() override {
        Firebird::CheckStatusWrapper st(fb::master()->getStatus());
        attachment_->detach(&st);
        if (st.getState() & Firebird::IStatus::STATE_ERRORS) attachment_->release();
        st.dispose();
    }
    FirebirdPreparer(const FirebirdPreparer&) = delete;
    FirebirdPreparer& operator=(const FirebirdPreparer&) = delete;

    // Each call starts its own transaction, prepares with it, reads the output description, then
    // frees everything through cleanUp, both on success and after a failure.
    std::vector<PreparedColumn> prepare(const std::string& sql) override {
        ITransaction* tra = nullptr;
        IStatement* stmt = nullptr;
        IMessageMetadata* meta = nullptr;
        std::vector<PreparedColumn> columns;
        try {
            fb::Status st;
            // Read only: a prepared statement is never run, and the
            // transaction that carries the prepare is rolled back.
            static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_nowait};
            tra = attachment_->startTransaction(st.get(), sizeof tpb, tpb);
            // PREPARE_PREFETCH_METADATA asks for the description together with the prepare, so
            // getOutputMetadata below needs no further request.
            stmt = attachment_->prepare(st.get(), tra, 0, sql.c_str(), dialect_, IStatement::PREPARE_PREFETCH_METADATA);
            meta = stmt->getOutputMetadata(st.get());
            // A statement without result columns reports a count of 0 and yields an empty vector.
            const unsigned count = meta->getCount(st.get());
            for (unsigned i = 0; i < count; ++i)
                columns.push_back({meta->getAlias(st.get(), i),
                                   kindOf(meta->getType(st.get(), i), meta->getSubType(st.get(), i),
                                          meta->getScale(st.get(), i))});
        } catch (const FbException& e) {
            // The server's text is taken before cleanUp, so the error reported is the prepare's
            // and not a cleanup's.
            const std::string text = fb::statusText(e.getStatus());
            cleanUp(tra, stmt, meta);
            throw DatabaseError(text);
        }
        cleanUp(tra, stmt, meta);
        return columns;
    }

private:
    // Releases in reverse order of acquisition and throws nothing, since it also runs from the
    // catch block.
    static void cleanUp(ITransaction* tra, IStatement* stmt, IMessageMetadata* meta) noexcept {
        Firebird::CheckStatusWrapper st(fb::master()->getStatus());
        if (meta) meta->release();
        if (stmt) {
            stmt->free(&st);
            if (st.getState() & Firebird::IStatus::STATE_ERRORS) stmt->release();
            // Clearing the status keeps a failed free from making the rollback below look failed.
            st.init();
        }
        if (tra) {
            // Rolling back is enough: the transaction only carried the prepare.
            tra->rollback(&st);
            if (st.getState() & Firebird::IStatus::STATE_ERRORS) tra->release();
        }
        st.dispose();
    }

    IAttachment* attachment_;
    unsigned dialect_;
};

}  // namespace

// Attaches with the same values as the database client, and hands the attachment to the preparer,
// or throws DatabaseError.
std::unique_ptr<IStatementPreparer> openFirebirdPreparer(const OpenParams& params) {
    if (params.database.empty()) throw DatabaseError("No database location given");
    // The dialect defaults to 3; any value outside 1..3, such as 0 or 4, is refused before
    // attaching.
    const int dialect = params.settings.sqlDialect.value_or(3);
    if (dialect < 1 || dialect > 3) throw DatabaseError("SQL dialect " + std::to_string(dialect) + " is not supported");

    Firebird::IProvider* provider = fb::master()->getDispatcher();
    IXpbBuilder* dpb = nullptr;
    IAttachment* attachment = nullptr;
    try {
        fb::Status st;
        dpb = fb::master()->getUtilInterface()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
        // Empty values are left out of the parameter buffer, so an empty user name or password
        // adds no tag at all.
        const auto add = [&](unsigned char tag, const std::string& value) {
            if (!value.empty()) dpb->insertBytes(st.get(), tag, value.data(), static_cast<unsigned>(value.size()));
        };
        add(isc_dpb_user_name, params.userName);
        add(isc_dpb_password, params.password);
        if (params.settings.roleName) add(isc_dpb_sql_role_name, *params.settings.roleName);
        if (params.settings.serverCharSet) add(isc_dpb_lc_ctype, *params.settings.serverCharSet);
        // For a location that isServerLocation does not accept, this attachment's own config
        // limits the providers to Engine12.
        if (!fb::isServerLocation(params.database)) add(isc_dpb_config, "Providers = Engine12");
        attachment = provider->attachDatabase(st.get(), params.database.c_str(), dpb->getBufferLength(st.get()),
                                              dpb->getBuffer(st.get()));
    } catch (const FbException& e) {
        // The text is copied first; the builder is disposed only if it was made, and the provider
        // is released on both paths.
        const std::string text = fb::statusText(e.getStatus());
        if (dpb) dpb->dispose();
        provider->release();
        throw DatabaseError(text);
    }
    dpb->dispose();
    provider->release();
    // The attachment now belongs to the preparer, whose destructor detaches it.
    return std::make_unique<FirebirdPreparer>(attachment, static_cast<unsigned>(dialect));
}

}  // namespace kelvora::salesdb
