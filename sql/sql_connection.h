#pragma once
// The program's one connection to the sales database: a parameter list of
// "name=value" lines, opened on demand before any statement when closed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database_client.h"

namespace kelvora::sql {

// What the connection tells its owner while opening (the busy pointer).
class IBusyIndicator {
public:
    virtual ~IBusyIndicator() = default;
    virtual void busyBegin() = 0;
    virtual void busyEnd() = 0;
};

// A store's own database login; a part not given is the built-in one.
struct DatabaseLogin {
    std::optional<std::string> userName;
    std::optional<std::string> password;
};

// The fourteen lines the connection holds when created.
std::vector<std::string> builtInParameterList();
// The four lines of the connect operation, the database line carrying
// `location` unchanged, the user and password lines the login's.
std::vector<std::string> connectParameterList(const std::string& location, const DatabaseLogin& login = {});
// True for the password built into the program, which every copy holds.
bool isBuiltInPassword(const std::string& password);
// Where in the connect operation's list its database line stands.
inline constexpr std::size_t kConnectDatabaseLine = 1;
// The value of the list's database line, as written there.
std::string databaseLineValue(const std::vector<std::string>& list);
// The values handed to the client, by the rules for each line.
db::OpenParams openParamsFromList(const std::vector<std::string>& list);

class SqlConnection {
public:
    explicit SqlConnection(std::unique_ptr<db::IDatabaseClient> client);

    std::function<void()> afterConnect;
    std::function<void()> afterDisconnect;
    // Runs before every statement, which may keep the caller waiting.
    std::function<void()> beforeStatement;
    void setBusyIndicator(IBusyIndicator* busy) { busy_ = busy; }

    const std::vector<std::string>& parameterList() const { return params_; }
    void setParameterList(std::vector<std::string> list) { params_ = std::move(list); }

    bool connected() const;
    // What the open connection's client tells (db::IDatabaseClient); 0 when closed.
    int databaseDialect() const { return connected() ? client_->databaseDialect() : 0; }
    int statementDialect() const { return connected() ? client_->statementDialect() : 0; }
    // Throws DatabaseError; on success runs afterConnect.
    void open();
    // Closes open results and the attachment, then runs afterDisconnect. No-op when closed.
    void close() noexcept;

    // Open the connection first when closed, then run.
    std::unique_ptr<db::IResultRows> openQuery(const std::vector<std::string>& lines);
    // In a read-only transaction of its own.
    std::unique_ptr<db::IResultRows> openReadOnlyQuery(const std::vector<std::string>& lines);
    void execute(const std::vector<std::string>& lines, const std::vector<db::ParamValue>& params);

private:
    std::unique_ptr<db::IResultRows> openRows(const std::vector<std::string>& lines, bool readOnly);
    // The client closes an attachment that the server lost; that closing is
    // told like any other, once.
    void noticeLostAttachment() noexcept;

    std::unique_ptr<db::IDatabaseClient> client_;
    std::vector<std::string> params_;
    IBusyIndicator* busy_ = nullptr;
    std::string location_, userName_;  // of the last opening, for the diagnostics log
    bool toldOpen_ = false;            // afterConnect ran since the last afterDisconnect
};

}  // namespace kelvora::sql
