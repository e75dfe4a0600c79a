// GET Sales in one request and RETRV through memo heads against the
// statements they stand in for, on real databases (the embedded engine, or
// the server that KELVORA_FUZZ_SERVER names, "localhost/3060:"): filters and
// memos generated from the input, fields, log entries and listing lines
// compared. Any difference aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <QtGlobal>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cycle/get_sales.h"
#include "cycle/retrv.h"
#include "cycle/retrv_memo_heads.h"
#include "firebird/firebird_client.h"
#include "sql/sql_connection.h"
#include "sql/sql_query.h"
#include "statements/journal_listing.h"
#include "tests/support/fast_path_runs.h"
#include "tools/demo_db/sales_schema.h"

using namespace kelvora;
using namespace kelvora::db;
using namespace kelvora::sql;
using namespace kelvora::statements;
using namespace kelvora::cycle;
using namespace kelvora::firebird;

namespace {

// Both paths use the same regional settings, so any difference comes from the statements and not
// from formatting.
const RegionalSettings kUs = RegionalSettings::englishUnitedStates();

// Opens a connection and a query over it. The destructor closes the query before the connection it
// uses.
struct Session {
    explicit Session(const std::string& location, const std::vector<std::string>& extra = {})
        : connection(makeFirebirdClient()), query(connection) {
        auto list = connectParameterList(location);
        // Extra parameters are appended after the location's own.
        list.insert(list.end(), extra.begin(), extra.end());
        connection.setParameterList(list);
    }
    ~Session() {
        query.close();
        connection.close();
    }
    SqlConnection connection;
    SqlQuery query;
};

std::filesystem::path g_dir;
// Index i of both vectors opens the same database. Entry 0 is the one built with the payment
// index, because setUp loops over true first.
std::vector<std::unique_ptr<Session>> g_fast, g_plain;  // one per database

void removeDatabases() {
    // The sessions are cleared first so that their connections close before the files are removed.
    g_fast.clear();
    g_plain.clear();
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

demo::Payment pay(const char* amount, int day, const char* code, const char* store = "0000",
                  const char* status = "NS") {
    demo::Payment p;
    if (amount) p.amount = amount;
    p.closeDate.date = {2005, 5, day};
    p.store = store;
    p.status = status;
    p.masCode = code;
    return p;
}

void setUp() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/kelvora-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_dir = pattern;
    // Registered only after g_dir is set, so exit removes this run's directory.
    std::atexit(removeDatabases);
    const demo::Credentials credentials{"sysdba", "orchardly"};
    const char* server = std::getenv("KELVORA_FUZZ_SERVER");
    for (const bool index : {true, false}) {
        const std::string location =
            (server ? std::string(server) : std::string()) + (g_dir / (index ? "index.fdb" : "plain.fdb")).string();
        demo::SchemaOptions options;
        options.paymentIndex = index;
        demo::createSalesDatabase(location, options, credentials);
        // Payments cover a NULL amount, a negative amount, a numeric-looking code, a second store,
        // another status and a store code with a quote, mostly on day 1.
        demo::insertPayments(
            location, 3,
            {pay("1000.00", 1, "CASH"), pay("234.50", 1, "CASH"), pay(nullptr, 1, "CASH"), pay("20.25", 1, "VISA"),
             pay("0.10", 1, "VISA"), pay("3.00", 1, "AMEX"), pay("-12.30", 1, "EDC"), pay("5.00", 1, "5"),
             pay("7.00", 1, "CASH", "0001"), pay("9.00", 1, "CASH", "0000", "XX"), pay("0", 2, "CASH"),
             pay("1.00", 2, "VISA"), pay("2.50", 1, "OTHER", "O'K")},
            credentials);
        g_fast.push_back(std::make_unique<Session>(location));
        Session& s = *g_fast.back();
        // Rows on which a filter may be evaluated without counting.
        s.connection.execute({"INSERT INTO POS_PAYMENT VALUES (901, 0, NULL, '0000', 'NS', 'VISA')"}, {});
        s.connection.execute({"INSERT INTO POS_PAYMENT VALUES (902, 0, '2005-05-01', NULL, 'NS', 'CASH')"}, {});
        // Indexed columns that the rows leave NULL: a constant of the wrong
        // type converts only where an index looks it up.
        s.connection.execute({"ALTER TABLE POS_PAYMENT ADD Pymt_VoidDate TIMESTAMP, ADD Pymt_Shift INTEGER"}, {});
        s.connection.execute({"CREATE INDEX IDX_FUZZ_VOID_DATE ON POS_PAYMENT (Pymt_VoidDate)"}, {});
        s.connection.execute({"CREATE INDEX IDX_FUZZ_SHIFT ON POS_PAYMENT (Pymt_Shift)"}, {});
        s.connection.execute({"UPDATE POS_PAYMENT SET Pymt_Shift = 1 WHERE Pymt_ID = 901"}, {});
        // One period-close row is added for each of days 1 and 2; RETRV later lists these.
        for (int day : {1, 2})
            s.connection.execute(
                {"INSERT INTO STK_PERIOD_CLOSE (S_STORE, S_DATE, S_PERIOD) VALUES ('0000', '2005-05-0" +
                 std::to_string(day) + "', 'T')"},
                {});
        // The same database is opened through a second session that also passes
        // ServerCharSet=NONE.
        g_plain.push_back(std::make_unique<Session>(location, std::vector<std::string>{"ServerCharSet=NONE"}));
    }
}

const char* const kTokens[] = {
    "Pymt_MASCODE",
    "Pymt_ACTPAID",
    "Pymt_ID",
    "Pymt_Store",
    "Pymt_CloseDate",
    "'CASH'",
    "'VISA'",
    "'5'",
    "5",
    "0",
    "1",
    "1e3",
    "'abc'",
    "NULL",
    "=",
    "<>",
    ">",
    "<",
    "+",
    "-",
    "*",
    "/",
    "||",
    "(",
    ")",
    "AND",
    "OR",
    "NOT",
    "IS",
    "IN",
    "BETWEEN",
    "LIKE",
    "STARTING WITH",
    ",",
    "-- c",
    "/* ) OR ( */",
    "q'{)}'",
    "\"PYMT_MASCODE\"",
    "ORDER BY 1",
    "GROUP BY Pymt_Store",
    "UNION SELECT 1 FROM RDB$DATABASE",
    "ROWS 1",
    "SELECT",
    "FROM",
    "POS_PAYMENT",
    "UPPER(",
    "CAST(",
    "AS VARCHAR(10))",
    "COALESCE(",
    "CASE WHEN",
    "THEN",
    "ELSE",
    "END",
    ";",
    "TRUE",
    "'",
    "IS DISTINCT FROM",
    "CURRENT_DATE",
    "'05/01/2005'",
    "PLAN (POS_PAYMENT NATURAL)",
    "3",
    ".5",
    "0x10",
    "1e3",
    "OR",
    "CURRENT_TRANSACTION",
    "CURRENT_CONNECTION",
    "CURRENT_TIMESTAMP",
    "'NOW'",
    "MOD(",
    "2)",
    "Pymt_VoidDate",
    "Pymt_Shift",
    "'31/12/2030'",
    "'05.01.2005'",
    "''",
    "INTO :V0",
    "/*",
    "*/",
    "UNION ALL SELECT 1e0 FROM RDB$DATABASE WHERE 1=0",
};

// What stands between two tokens: nothing (the engine then splits "3OR" as
// 3 and OR), blanks, or line breaks that end a "--" comment.
const char* const kGlue[] = {"", " ", " ", " ", "\r", "\n", "\r\n", "\t"};

// Values 0 to 2 pick the category's default filter, value 3 takes raw input of up to 24
// characters, and 4 to 5 build up to ten tokens joined by glue.
std::string filterFrom(FuzzedDataProvider& in, std::size_t category) {
    // Mostly the default, so that the one statement runs often.
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
        case 2: return std::string(paymentCategories()[category].defaultFilter());
        case 3: return in.ConsumeRandomLengthString(24);
        default: {
            std::string f;
            const int count = in.ConsumeIntegralInRange<int>(0, 10);
            for (int i = 0; i < count; ++i) {
                // Glue goes only between tokens, never before the first.
                if (i) f += kGlue[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kGlue) - 1)];
                f += kTokens[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTokens) - 1)];
            }
            return f;
        }
    }
}

// Each byte of the input is one part of the memo, so that a mutation of
// the input changes the memo part by part.
std::string memoFrom(FuzzedDataProvider& in) {
    std::string memo;
    // Up to twelve bytes are read, each mapped by its range to one memo part.
    for (const std::uint8_t b : in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 12))) {
        // Values below 40 give a run from 20 characters shorter to 19 longer than kMemoHeadLength.
        if (b < 40)
            memo += std::string(kMemoHeadLength - 20u + b, 'a');  // about as long as the head that comes with the row
        else if (b < 60)
            memo += std::string(b - 39u, 'a');
        else if (b < 90)
            memo += '>';
        else if (b < 110)
            memo += '\r';
        else if (b < 130)
            memo += '\n';
        else if (b < 150)
            memo += "\r\n";
        else if (b < 160)
            memo += '\0';
        else if (b < 180)
            memo += "> START SEND 02/05/2005 09:05:07 AM";
        else if (b < 250)
            memo += static_cast<char>(b);
        else
            memo += std::string(65000u + b, 'x');
    }
    return memo;
}

void check(bool same, const char* what) {
    // Aborting lets the fuzzer record the input that led to the difference.
    if (same) return;
    std::fprintf(stderr, "fast_paths_fuzz: the fast path differs: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The diagnostics log would only slow the runs down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Databases and sessions are built once, before the first input arrives.
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The first byte picks the database; the next picks between a GET Sales comparison and a RETRV
    // comparison.
    const std::size_t db = in.ConsumeBool() ? 1 : 0;
    Session& fast = *g_fast[db];
    Session& plain = *g_plain[db];

    if (in.ConsumeBool()) {
        GetSalesInput input;
        // Day 3 has no payments and no close row, so the empty case is also compared.
        input.salesDate = {2005, 5, in.ConsumeIntegralInRange<int>(1, 3)};
        const char* const stores[] = {"0000", "0001", "O'K"};
        input.store = stores[in.ConsumeIntegralInRange<int>(0, 2)];
        input.ignoreDateFound = true;
        for (std::size_t i = 0; i < kCategoryCount; ++i) input.filters[i] = filterFrom(in, i);

        test::TotalsRecorder six, run;
        // The plain session runs the six separate statements, while the fast session runs the
        // combined request; the recorded entries must match.
        test::runSixStatements(plain.query, input, six, kUs);
        test::runGetSalesCategories(fast.query, input, run, kUs);
        check(run.entries == six.entries, "GET Sales");
    } else {
        for (int day : {1, 2}) {
            std::vector<ParamValue> params;
            std::string sql =
                "UPDATE STK_PERIOD_CLOSE SET S_MEMO=NULL WHERE S_DATE='2005-05-0" + std::to_string(day) + "'";
            // A false value puts a generated memo into that day's row; a true value leaves it
            // NULL.
            if (!in.ConsumeBool()) {
                params.push_back({"S_MEMO", ParamKind::Memo, memoFrom(in), {}});
                // The NULL literal becomes the parameter's placeholder, so the memo is bound and
                // never spliced into the SQL.
                sql.replace(sql.find("NULL"), 4, ":S_MEMO");
            }
            fast.connection.execute({sql}, params);
        }
        test::ListRecorder heads, whole;
        // The fast session lists through memo heads and the plain one reads whole memos, both over
        // May 2005 for store 0000.
        retrv(fast.query, "0000", {2005, 5, 1}, {2005, 5, 31}, heads, kUs);
        retrv(plain.query, "0000", {2005, 5, 1}, {2005, 5, 31}, whole, kUs);
        // Both close rows lie in the range, so any other count means a row was lost or added.
        check(heads.lines.size() == 2, "RETRV did not list both rows");
        check(heads.lines == whole.lines, "RETRV");
    }
    return 0;
}
