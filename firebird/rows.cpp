/*
 * Reads the rows of one open Firebird query. describeColumns turns the output message's metadata
 * into Column records holding each field's offset, null-flag offset, scale and kind. FirebirdRows
 * fetches every row into the same buffer_ and converts fields at those offsets only when asked, so
 * the value accessors always see the current row and nothing older. eof_ starts true, so a caller
 * must fetch once before the first value can be read. Client exceptions go through fail, which
 * lets the owner drop a lost attachment before throwing DatabaseError; a failed fetch makes close
 * roll back instead of commit.
 */
#include "firebird/rows.h"

#include "firebird/values.h"
#include "text/ascii.h"

namespace kelvora::firebird {

using Firebird::FbException;
using Firebird::IStatus;

// Reads each field's layout by index. offset and nullOffset point into the message buffer that
// FirebirdRows fetches into. A failing metadata call throws through the throwing status wrapper,
// so the caller gets no partly filled vector.
std::vector<Column> describeColumns(Status& st, Firebird::IMessageMetadata* metadata) {
    const unsigned count = metadata->getCount(st.get());
    std::vector<Column> columns(count);
    for (unsigned i = 0; i < count; ++i) {
        Column& c = columns[i];
        c.alias = metadata->getAlias(st.get(), i);
        c.type = metadata->getType(st.get(), i);
        c.subType = metadata->getSubType(st.get(), i);
        c.scale = metadata->getScale(st.get(), i);
        c.length = metadata->getLength(st.get(), i);
        c.offset = metadata->getOffset(st.get(), i);
        c.nullOffset = metadata->getNullOffset(st.get(), i);
        // Kind follows type, subtype and scale: an SQL_LONG at scale -2 is FixedPoint, and at
        // scale 0 it is Integer.
        c.kind = kindOf(c.type, c.subType, c.scale);
    }
    return columns;
}

// buffer_ must be exactly the output message's length, because every Column offset is relative to
// its start. eof_ starts true, so no row can be read before the first fetch.
FirebirdRows::FirebirdRows(RowsOwner* owner, Handles handles, std::vector<Column> columns, unsigned messageLength,
                           RowsOptions options)
    : owner_(owner), h_(std::move(handles)), columns_(std::move(columns)), buffer_(messageLength), options_(options) {}

void FirebirdRows::fail(const FbException& e) const {
    // The error is built from the status before the owner may close the attachment, and these rows
    // with it.
    db::DatabaseError error = databaseError(e.getStatus());
    if (owner_) owner_->dropLostConnection(e.getStatus());
    throw error;
}

void FirebirdRows::fetch() {
    // Rows without a cursor behave as an empty result.
    if (!h_.cursor) {
        eof_ = true;
        return;
    }
    try {
        // status_ is shared by every fetch and blob read, so what a previous call left in it is
        // cleared first.
        status_.get()->init();
        // Only RESULT_OK means a row was loaded; any other result, such as the end of the data,
        // ends the rows.
        eof_ = h_.cursor->fetchNext(status_.get(), buffer_.data()) != IStatus::RESULT_OK;
    } catch (const FbException& e) {
        eof_ = true;
        // Makes close roll back the transaction instead of committing it.
        failed_ = true;
        fail(e);
    }
}

int FirebirdRows::columnIndex(std::string_view name) const {
    // The match is linear and ignores ASCII case, so a duplicate alias always resolves to its
    // first column; no match gives -1.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (equalsIgnoringAsciiCase(columns_[i].alias, name)) return static_cast<int>(i);
    return -1;
}

bool FirebirdRows::isNull(int column) const {
    const Column& c = info(column);
    // Each field has a 16-bit null flag at nullOffset; any nonzero value means NULL.
    return load<std::int16_t>(row() + c.nullOffset) != 0;
}

std::string FirebirdRows::asText(int column) const {
    const Column& c = info(column);
    const unsigned char* base = row();
    // A NULL comes back as an empty string, which looks the same as an empty value, so callers who
    // must tell them apart use isNull.
    if (load<std::int16_t>(base + c.nullOffset) != 0) return {};
    const unsigned char* p = base + c.offset;
    switch (c.type) {
        case SQL_TEXT: {
            // CHAR always fills its declared length. With trimChar, trailing blanks go, and an
            // all-blank value becomes empty because npos erases from 0.
            std::string text(reinterpret_cast<const char*>(p), c.length);
            if (options_.trimChar) {
                const auto end = text.find_last_not_of(' ');
                text.erase(end == std::string::npos ? 0 : end + 1);
            }
            return text;
        }
        case SQL_VARYING: {
            // VARCHAR stores a 16-bit byte count followed by the bytes.
            const auto len = load<std::uint16_t>(p);
            return std::string(reinterpret_cast<const char*>(p + 2), len);
        }
        // The integer text is exact: 12345 at scale -2 reads as "123.45".
        case SQL_SHORT: return scaledText(load<std::int16_t>(p), c.scale);
        case SQL_LONG: return scaledText(load<std::int32_t>(p), c.scale);
        case SQL_INT64: return scaledText(load<std::int64_t>(p), c.scale);
        case SQL_FLOAT: return shortestText(load<float>(p));
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return shortestText(load<double>(p));
        // Any nonzero byte counts as TRUE.
        case SQL_BOOLEAN: return *p ? "TRUE" : "FALSE";
        case SQL_TIMESTAMP: {
            const db::Timestamp t = decodeTimestamp(load<ISC_TIMESTAMP>(p));
            // Gives "2005-05-01 09:05:07", with a fraction appended only when it is nonzero.
            return dateText(t.date) + " " + timeText(t.hour, t.minute, t.second, t.fraction);
        }
        case SQL_TYPE_DATE: return dateText(decodeDate(load<ISC_DATE>(p)));
        case SQL_TYPE_TIME: {
            unsigned h = 0, m = 0, s = 0, f = 0;
            master()->getUtilInterface()->decodeTime(load<ISC_TIME>(p), &h, &m, &s, &f);
            return timeText(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s), static_cast<int>(f));
        }
        // The blob's content is returned as text, cut to blobLimitBytes when a limit is set.
        case SQL_BLOB: return readBlob(load<ISC_QUAD>(p));
        default:
            throw db::DatabaseError("Column " + c.alias + " of type " + typeName(c.type) + " cannot be read as text");
    }
}

double FirebirdRows::asDouble(int column) const {
    const Column& c = info(column);
    const unsigned char* base = row();
    // NULL reads as 0.0; isNull tells it apart from a real zero.
    if (load<std::int16_t>(base + c.nullOffset) != 0) return 0.0;
    const unsigned char* p = base + c.offset;
    switch (c.type) {
        // A scaled integer goes through its exact decimal text, so 123450 at
        // scale -2 gives the double nearest 1234.50 with no rounding step between.
        case SQL_SHORT: return parseDouble(scaledText(load<std::int16_t>(p), c.scale));
        case SQL_LONG: return parseDouble(scaledText(load<std::int32_t>(p), c.scale));
        case SQL_INT64: return parseDouble(scaledText(load<std::int64_t>(p), c.scale));
        // Floating values arrive already scaled even when the metadata carries a
        // scale (dialect 1 sums of NUMERIC): never scale them again.
        case SQL_FLOAT: return static_cast<double>(load<float>(p));
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return load<double>(p);
        case SQL_BOOLEAN: return *p ? 1.0 : 0.0;
        case SQL_TEXT:
        case SQL_VARYING: {
            // Text is trimmed of blanks at both ends and must then parse completely: "  12.5 "
            // gives 12.5, while "12x" or all blanks throws.
            const std::string text = asText(column);
            const auto first = text.find_first_not_of(' ');
            if (first == std::string::npos) throw db::DatabaseError("Cannot convert an empty text to a number");
            const auto last = text.find_last_not_of(' ');
            // last - first + 1 is the trimmed length: for " 7 ", first = last = 1, giving "7".
            return parseDouble(std::string_view(text).substr(first, last - first + 1));
        }
        default:
            throw db::DatabaseError("Column " + c.alias + " of type " + typeName(c.type) +
                                    " cannot be read as a number");
    }
}

db::Timestamp FirebirdRows::asTimestamp(int column) const {
    const Column& c = info(column);
    const unsigned char* base = row();
    // NULL yields a default-constructed Timestamp.
    if (load<std::int16_t>(base + c.nullOffset) != 0) return db::Timestamp{};
    const unsigned char* p = base + c.offset;
    switch (c.type) {
        case SQL_TIMESTAMP: return decodeTimestamp(load<ISC_TIMESTAMP>(p));
        // A DATE fills only the date part of the Timestamp.
        case SQL_TYPE_DATE: return db::Timestamp{decodeDate(load<ISC_DATE>(p))};
        default:
            throw db::DatabaseError("Column " + c.alias + " of type " + typeName(c.type) +
                                    " cannot be read as a timestamp");
    }
}

std::optional<std::uint64_t> FirebirdRows::blobId(int column) const {
    const Column& c = info(column);
    // The type is checked before row(), so a non-blob column throws even when there is no current
    // row.
    if (c.type != SQL_BLOB)
        throw db::DatabaseError("Column " + c.alias + " of type " + typeName(c.type) + " is no blob");
    const unsigned char* base = row();
    if (load<std::int16_t>(base + c.nullOffset) != 0) return std::nullopt;
    const auto id = load<ISC_QUAD>(base + c.offset);
    // The high word goes through uint32 so that a negative value does not sign-extend into the top
    // bits: high 1 and low 2 give 4294967298.
    return (std::uint64_t(static_cast<std::uint32_t>(id.gds_quad_high)) << 32) | id.gds_quad_low;
}

void FirebirdRows::close() noexcept {
    // close runs again from the destructor, so a second call must do nothing.
    if (closed_) return;
    closed_ = true;
    eof_ = true;
    // Cursor, statement and metadata are released before the transaction ends.
    h_.cursor.reset();
    h_.statement.reset();
    h_.metadata.reset();
    if (failed_)
        h_.transaction.rollback();
    else
        h_.transaction.commitQuietly();
    if (owner_) {
        owner_->forget(this);
        // Clearing owner_ stops a later fail from calling an owner that has already forgotten
        // these rows.
        owner_ = nullptr;
    }
}

const Column& FirebirdRows::info(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size())
        throw db::DatabaseError("Column index " + std::to_string(column) + " out of range");
    return columns_[static_cast<std::size_t>(column)];
}

const unsigned char* FirebirdRows::row() const {
    // Checked before eof_, so reading after close reports the rows as closed rather than as having
    // no row.
    if (closed_) throw db::DatabaseError("The result rows are closed");
    if (eof_) throw db::DatabaseError("No current row");
    return buffer_.data();
}

std::string FirebirdRows::readBlob(ISC_QUAD id) const {
    std::string text;
    try {
        Status& st = status_;
        st.get()->init();
        // The blob is opened in the rows' own transaction and attachment.
        Blob blob(h_.attachment->openBlob(st.get(), h_.transaction.get(), &id, 0, nullptr));
        // One segment buffer serves every blob of these rows: a new one
        // for each would be zero-filled anew, 64 KiB a row of a listing.
        if (segment_.empty()) segment_.resize(kMaxSegment);
        for (;;) {
            unsigned got = 0;
            const int res = blob->getSegment(st.get(), static_cast<unsigned>(segment_.size()), segment_.data(), &got);
            // RESULT_SEGMENT means the buffer held only part of a segment and more follows; both
            // results are appended. Any other result ends the read.
            if (res != IStatus::RESULT_OK && res != IStatus::RESULT_SEGMENT) break;
            text.append(segment_.data(), got);
            if (options_.blobLimitBytes > 0 && text.size() >= static_cast<std::size_t>(options_.blobLimitBytes)) {
                // The text is cut to the exact limit: with a limit of 100 and a first segment of
                // 65535 bytes, 100 bytes are kept.
                text.resize(static_cast<std::size_t>(options_.blobLimitBytes));
                break;
            }
        }
        // The blob is closed through the shared status, so a failing close also ends in fail.
        blob.finish([&](Firebird::IBlob* b) { b->close(st.get()); });
    } catch (const FbException& e) {
        fail(e);
    }
    return text;
}

}  // namespace kelvora::firebird
