#pragma once
// Owners of the client's Firebird handles: each ends its handle when it goes
// out of scope. Debian's firebird-dev ships only the interfaces (Interface.h,
// Message.h), not Firebird's own C++ handle wrappers, so these are our own.
//
// The ending calls (free, close, commit, rollback, cancel, detach) release the
// interface only when they succeed; after a failure release() must be called.
// An owner therefore ends its handle quietly and releases it when that fails.

#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <utility>

#include "db/database_client.h"
#include "firebird/support.h"

namespace kelvora::firebird {

// A status for clean-up steps whose failures are only looked at, never thrown.
class QuietStatus {
public:
    QuietStatus() : wrapper_(master()->getStatus()) {}
    ~QuietStatus() { wrapper_.dispose(); }
    QuietStatus(const QuietStatus&) = delete;
    QuietStatus& operator=(const QuietStatus&) = delete;
    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    bool failed() const { return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }

private:
    Firebird::CheckStatusWrapper wrapper_;
};

// Runs an ending call quietly; on failure the interface is still ours to release.
template <class T, class End>
void endQuietly(T* handle, End end) noexcept {
    QuietStatus st;
    end(handle, st.get());
    if (st.failed()) handle->release();
}

struct ReleaseEnd {
    template <class T>
    static void quietly(T* p) noexcept {
        p->release();
    }
};
struct DisposeEnd {
    static void quietly(Firebird::IXpbBuilder* p) noexcept { p->dispose(); }
};
struct FreeEnd {
    static void quietly(Firebird::IStatement* p) noexcept {
        endQuietly(p, [](Firebird::IStatement* s, Firebird::CheckStatusWrapper* st) { s->free(st); });
    }
};
struct CloseEnd {
    static void quietly(Firebird::IResultSet* p) noexcept {
        endQuietly(p, [](Firebird::IResultSet* r, Firebird::CheckStatusWrapper* st) { r->close(st); });
    }
};
// A blob not closed on purpose was not finished: cancel it.
struct CancelEnd {
    static void quietly(Firebird::IBlob* p) noexcept {
        endQuietly(p, [](Firebird::IBlob* b, Firebird::CheckStatusWrapper* st) { b->cancel(st); });
    }
};
// A transaction not committed on purpose is rolled back.
struct RollbackEnd {
    static void quietly(Firebird::ITransaction* p) noexcept {
        endQuietly(p, [](Firebird::ITransaction* t, Firebird::CheckStatusWrapper* st) { t->rollback(st); });
    }
};
struct DetachEnd {
    static void quietly(Firebird::IAttachment* p) noexcept {
        endQuietly(p, [](Firebird::IAttachment* a, Firebird::CheckStatusWrapper* st) { a->detach(st); });
    }
};

template <class T, class End>
class Owned {
public:
    Owned() = default;
    explicit Owned(T* handle) noexcept : handle_(handle) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T* get() const noexcept { return handle_; }
    T* operator->() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    // Ends the handle quietly (or releases it) and takes another.
    void reset(T* handle = nullptr) noexcept {
        if (handle_) End::quietly(handle_);
        handle_ = handle;
    }

    // Ends the handle by a throwing call such as commit or close: when the
    // call succeeds the interface is gone; when it throws, the owner keeps it
    // and ends it quietly later.
    template <class Call>
    void finish(Call call) {
        if (!handle_) return;
        call(handle_);
        handle_ = nullptr;
    }

private:
    T* handle_ = nullptr;
};

using Attachment = Owned<Firebird::IAttachment, DetachEnd>;
using Transaction = Owned<Firebird::ITransaction, RollbackEnd>;
using Statement = Owned<Firebird::IStatement, FreeEnd>;
using Cursor = Owned<Firebird::IResultSet, CloseEnd>;
using Blob = Owned<Firebird::IBlob, CancelEnd>;
using Metadata = Owned<Firebird::IMessageMetadata, ReleaseEnd>;
using MetadataBuilder = Owned<Firebird::IMetadataBuilder, ReleaseEnd>;
using Provider = Owned<Firebird::IProvider, ReleaseEnd>;
using XpbBuilder = Owned<Firebird::IXpbBuilder, DisposeEnd>;

// The transaction of one statement: its own, rolled back unless committed,
// or the connection's retained one, which only commits or rolls back its
// work so far and stays with the connection.
class StatementTransaction {
public:
    StatementTransaction() = default;
    static StatementTransaction own(Firebird::ITransaction* t) {
        StatementTransaction s;
        s.own_.reset(t);
        return s;
    }
    // A transaction that only reads has nothing to keep: its commits roll back.
    static StatementTransaction ownReadOnly(Firebird::ITransaction* t) {
        StatementTransaction s = own(t);
        s.readOnly_ = true;
        return s;
    }
    static StatementTransaction shared(Firebird::ITransaction* t) {
        StatementTransaction s;
        s.shared_ = t;
        return s;
    }
    ~StatementTransaction() { rollback(); }
    StatementTransaction(StatementTransaction&& other) noexcept
        : own_(std::move(other.own_)),
          shared_(std::exchange(other.shared_, nullptr)),
          readOnly_(std::exchange(other.readOnly_, false)) {}
    StatementTransaction& operator=(StatementTransaction&& other) noexcept {
        if (this != &other) {
            rollback();
            own_ = std::move(other.own_);
            shared_ = std::exchange(other.shared_, nullptr);
            readOnly_ = std::exchange(other.readOnly_, false);
        }
        return *this;
    }

    Firebird::ITransaction* get() const noexcept { return own_ ? own_.get() : shared_; }
    bool owned() const noexcept { return static_cast<bool>(own_); }

    // Throws FbException; what a failed commit leaves is rolled back when the owner ends.
    void commit(Status& st) {
        if (readOnly_) {
            own_.finish([&](Firebird::ITransaction* t) { t->rollback(st.get()); });
        } else if (own_) {
            own_.finish([&](Firebird::ITransaction* t) { t->commit(st.get()); });
        } else if (shared_) {
            shared_->commitRetaining(st.get());
            shared_ = nullptr;
        }
    }

    // For closing rows, which report nothing: a failed commit rolls back.
    void commitQuietly() noexcept {
        if (readOnly_) {
            QuietStatus st;
            own_.get()->rollback(st.get());
            if (!st.failed()) own_.finish([](Firebird::ITransaction*) {});
        } else if (own_) {
            QuietStatus st;
            own_.get()->commit(st.get());
            if (!st.failed()) own_.finish([](Firebird::ITransaction*) {});
        } else if (shared_) {
            QuietStatus st;
            shared_->commitRetaining(st.get());
            if (!st.failed()) shared_ = nullptr;
        }
        rollback();
    }

    void rollback() noexcept {
        own_.reset();
        if (shared_) {
            QuietStatus st;
            std::exchange(shared_, nullptr)->rollbackRetaining(st.get());
        }
    }

private:
    Transaction own_;
    Firebird::ITransaction* shared_ = nullptr;
    bool readOnly_ = false;
};

// The client's text of a failed status, carrying its SQLSTATE and the
// first of its engine codes.
db::DatabaseError databaseError(Firebird::IStatus* status);

// The codes by which the client tells that the attachment is gone for good.
bool connectionLost(Firebird::IStatus* status);

}  // namespace kelvora::firebird
