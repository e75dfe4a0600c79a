/*
 * Builds the benchmark database in four timed steps: it creates the schema, fills POS_PAYMENT,
 * fills the period-close journal of store "0000", and sets the write mode that is left behind.
 * Payments are made in one of two ways. Either statement blocks run inside the engine, or rows are
 * generated here and inserted from the client. Both ways take each row from the same per-row
 * random sequence (rowSeed, then one step per choice), so a given seed and row count give the same
 * rows. pick and pickSql turn one roll into a table entry by cumulative percentage, pick in C++
 * and pickSql as a PSQL CASE.
 */
#include "bench/bench_data.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "db/database_client.h"
#include "settings/submission_record.h"
#include "text/formats.h"
#include "text/regional_settings.h"
#include "tools/bare_db/bare_attachment.h"
#include "tools/demo_db/sales_schema.h"

namespace kelvora::bench {

namespace {

// One row's random numbers: a multiplicative congruential generator
// (MINSTD) seeded from the row number. The same arithmetic runs inside the
// engine and here, so both generation methods write identical rows. The
// seed is squared once: a seed linear in the row number would give rows
// that follow a lattice. Every product stays below 2^63.
constexpr std::int64_t kModulus = 2147483647;
constexpr std::int64_t kMultiplier = 48271;
constexpr std::int64_t kRowSpread = 1103515245;
constexpr std::int64_t kSquareOffset = 7;

// Mixes the row number with the seed and shifts the result into 1..kModulus before squaring. Each
// row therefore starts its own sequence and no state carries from one row to the next, which lets
// an engine block begin at any row.
std::int64_t rowSeed(std::int64_t row, std::uint32_t seed) {
    const std::int64_t x = (row * kRowSpread + static_cast<std::int64_t>(seed)) % kModulus + 1;
    return (x * x + kSquareOffset) % kModulus;
}
// One generator step. The same MOD expression goes into the PSQL as `next`, so each call here must
// match one `next` there, in the same order.
std::int64_t step(std::int64_t x) { return x * kMultiplier % kModulus; }

// A table entry is chosen when the roll (0..99) is below its upTo and not below the previous
// entry's upTo. Tables are kept in ascending upTo order and end at 100.
struct Weighted {
    const char* value;
    int upTo;      // cumulative percentage
    int maxCents;  // payment codes only
};
// Store shares of the payments.
constexpr Weighted kStores[] = {{"0000", 34, 0}, {"0001", 56, 0}, {"0002", 74, 0}, {"0003", 88, 0}, {"0004", 100, 0}};
// The six default codes (EDC is the other-cards category) and a few more.
constexpr Weighted kCodes[] = {
    {"CASH", 34, 12000},  {"VISA", 52, 45000}, {"MASTER", 66, 45000}, {"AMEX", 72, 60000},    {"EDC", 80, 30000},
    {"OTHER", 86, 20000}, {"GC", 91, 10000},   {"DEBIT", 97, 25000},  {"VOUCHER", 100, 5000},
};
// Mostly sold ("NS"), some voided and refunded.
constexpr Weighted kStatuses[] = {{"NS", 94, 0}, {"VD", 98, 0}, {"RF", 100, 0}};

template <std::size_t N>
const Weighted& pick(const Weighted (&table)[N], std::int64_t x) {
    // x is never negative, so the roll is 0..99. Example: roll 40 in kStores passes "0000" (40 ≥
    // 34) and returns "0001" (40 < 56). The last upTo is 100, so the loop returns before the final
    // fallback.
    const int roll = static_cast<int>(x % 100);
    for (const Weighted& w : table)
        if (roll < w.upTo) return w;
    return table[N - 1];
}

// PSQL of the same choice: a CASE over the cumulative shares.
template <std::size_t N>
std::string pickSql(const Weighted (&table)[N], const std::string& roll, bool cents = false) {
    // With cents set, the CASE yields the entry's maxCents as a number; otherwise it yields the
    // entry's value as a quoted string literal.
    auto value = [&](const Weighted& w) {
        if (cents) return std::to_string(w.maxCents);
        std::string quoted(1, '\'');
        quoted += w.value;
        quoted += '\'';
        return quoted;
    };
    std::string sql = "CASE";
    // Every entry but the last becomes a WHEN branch and the last becomes the ELSE, which matches
    // pick. For kStatuses with roll r this gives CASE WHEN r < 94 THEN 'NS' WHEN r < 98 THEN 'VD'
    // ELSE 'RF' END.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        sql += " WHEN ";
        sql += roll;
        sql += " < ";
        sql += std::to_string(table[i].upTo);
        sql += " THEN ";
        sql += value(table[i]);
    }
    sql += " ELSE ";
    sql += value(table[N - 1]);
    sql += " END";
    return sql;
}

struct GeneratedPayment {
    int dayIndex;
    const char* store;
    const char* code;
    const char* status;
    std::int64_t cents;
};

GeneratedPayment paymentRow(std::int64_t row, std::int64_t total, std::uint32_t seed) {
    GeneratedPayment p{};
    // Rows are spread evenly and in order over the days. With 1,000,000 rows, row 0 falls on day 0
    // and row 999,999 on day 729, about 1,370 rows a day.
    p.dayIndex = static_cast<int>(row * kPaymentDays / total);
    // The step order (store, code, status, amount) must stay as it is in paymentBlock, which
    // repeats it with one `next` before each choice.
    std::int64_t x = step(rowSeed(row, seed));
    p.store = pick(kStores, x).value;
    x = step(x);
    const Weighted& code = pick(kCodes, x);
    p.code = code.value;
    x = step(x);
    p.status = pick(kStatuses, x).value;
    x = step(x);
    // The amount in cents runs from 100 up to and including maxCents. For CASH, 100 + x % 11901
    // gives 100..12000.
    p.cents = 100 + x % (code.maxCents - 99);
    return p;
}

// Builds one EXECUTE BLOCK that inserts rows from..to-1 with paymentRow's arithmetic, so the
// engine writes the rows the client path would. Pymt_ID is i + 1, which gives ids 1..total across
// all blocks.
std::string paymentBlock(std::int64_t from, std::int64_t to, std::int64_t total, std::uint32_t seed,
                         const CalendarDate& firstDay) {
    const std::string first = isoDate(firstDay);
    // paymentRow's step written in PSQL. It appears four times in the loop, once for each step
    // call in paymentRow.
    const std::string next = "x = MOD(x * " + std::to_string(kMultiplier) + ", " + std::to_string(kModulus) + ");\n";
    // d uses the same integer quotient i * kPaymentDays / total as dayIndex. code_roll is stored
    // once so that the code and its max_cents come from one roll, as the single entry returned by
    // pick does in paymentRow.
    return "EXECUTE BLOCK AS\n"
           "  DECLARE i BIGINT = " +
           std::to_string(from) +
           ";\n"
           "  DECLARE x BIGINT;\n"
           "  DECLARE code_roll INTEGER;\n"
           "  DECLARE store CHAR(4);\n"
           "  DECLARE code VARCHAR(10);\n"
           "  DECLARE max_cents INTEGER;\n"
           "  DECLARE status CHAR(2);\n"
           "  DECLARE d TIMESTAMP;\n"
           "BEGIN\n"
           "  WHILE (i < " +
           std::to_string(to) +
           ") DO\n"
           "  BEGIN\n"
           "    d = DATEADD(CAST(i * " +
           std::to_string(kPaymentDays) + " / " + std::to_string(total) + " AS INTEGER) DAY TO TIMESTAMP '" + first +
           " 00:00:00');\n"
           "    x = MOD(i * " +
           std::to_string(kRowSpread) + " + " + std::to_string(seed) + ", " + std::to_string(kModulus) +
           ") + 1;\n"
           "    x = MOD(x * x + " +
           std::to_string(kSquareOffset) + ", " + std::to_string(kModulus) +
           ");\n"
           "    " +
           next + "    store = " + pickSql(kStores, "MOD(x, 100)") +
           ";\n"
           "    " +
           next +
           "    code_roll = MOD(x, 100);\n"
           "    code = " +
           pickSql(kCodes, "code_roll") +
           ";\n"
           "    max_cents = " +
           pickSql(kCodes, "code_roll", true) +
           ";\n"
           "    " +
           next + "    status = " + pickSql(kStatuses, "MOD(x, 100)") +
           ";\n"
           "    " +
           next +
           "    INSERT INTO POS_PAYMENT (Pymt_ID, Pymt_ACTPAID, Pymt_CloseDate, Pymt_Store, Pymt_Status, "
           "Pymt_MASCODE)\n"
           "      VALUES (:i + 1, (100 + MOD(:x, :max_cents - 99)) * 0.01, :d, :store, :status, :code);\n"
           "    i = i + 1;\n"
           "  END\n"
           "END";
}

// The embedded engine only, no password.
bare_db::BareAttachment attach(const std::string& path, int forcedWrites = -1) {
    // Each generation step opens its own attachment through the embedded engine and releases it
    // when it goes out of scope.
    return bare_db::BareAttachment(path,
                                   {.user = "sysdba", .password = {}, .server = false, .forcedWrites = forcedWrites});
}

void insertPaymentsInEngine(const std::string& path, const BenchDataOptions& o) {
    // With the default 1,000,000 payments this runs ten blocks. The last block ends at total, so a
    // count that is not a multiple of the chunk still inserts each row exactly once.
    constexpr std::int64_t kChunk = 100000;  // rows per block and transaction
    const auto total = static_cast<std::int64_t>(o.payments);
    bare_db::BareAttachment db = attach(path);
    for (std::int64_t from = 0; from < total; from += kChunk)
        db.run(paymentBlock(from, std::min(total, from + kChunk), total, o.seed, firstPaymentDay()));
    // The blocks set Pymt_ID explicitly to 1..total, so the sequence is restarted at total to keep
    // generated ids past theirs.
    db.run("ALTER SEQUENCE GEN_POS_PAYMENT_ID RESTART WITH " + std::to_string(total));
}

// Formats non-negative cents as decimal text: 12345 gives "123.45" and 5 gives "0.05".
std::string centsText(std::int64_t cents) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return buffer;
}

void insertPaymentsFromClient(const std::string& path, const BenchDataOptions& o) {
    const auto total = static_cast<std::int64_t>(o.payments);
    const CalendarDate first = firstPaymentDay();
    std::int64_t row = 0;
    // Consecutive rows mostly share a day, so the date is recomputed only when dayIndex changes.
    int cachedIndex = -1;
    CalendarDate cachedDay;
    demo::insertPayments(path, 3, [&](demo::Payment& p) {
        // Returning false ends the insertion after exactly total rows.
        if (row == total) return false;
        const GeneratedPayment g = paymentRow(row++, total, o.seed);
        if (g.dayIndex != cachedIndex) {
            cachedIndex = g.dayIndex;
            cachedDay = addDays(first, g.dayIndex);
        }
        p.amount = centsText(g.cents);
        p.closeDate.date = cachedDay;
        p.store = g.store;
        p.status = g.status;
        p.masCode = g.code;
        return true;
    });
}

void insertJournal(const std::string& path, const BenchDataOptions& o) {
    using bare_db::BareKind;
    using bare_db::BareValue;
    bare_db::BareAttachment db = attach(path);
    // Row k of the journal gets firstJournalDay + k, so the last row falls on the day before
    // lastSalesDay.
    CalendarDate day = firstJournalDay(o.journalRows);
    // Seeded from a row number past every payment row.
    std::int64_t x = rowSeed(static_cast<std::int64_t>(o.payments) + 7, o.seed);
    std::size_t row = 0;
    db.runMany(
        "INSERT INTO STK_PERIOD_CLOSE (S_DATE, S_PERIOD, S_MEMO, S_STORE) VALUES (?, ?, ?, ?)",
        {bare_db::BareKind::Timestamp, bare_db::BareKind::Text, bare_db::BareKind::Memo, bare_db::BareKind::Text},
        [&](std::vector<bare_db::BareValue>& values) {
            if (row == o.journalRows) return false;
            // The first row keeps the start day; each later row moves one day on.
            if (row++ > 0) day = addDays(day, 1);
            std::string totals[6];
            for (auto& t : totals) {
                x = step(x);
                // Each total is 0.00 to 24999.99.
                t = centsText(x % 2500000);
            }
            x = step(x);
            // The send time is on the following morning, hour 8 to 10. Minute and second come from
            // further divisions of the same x.
            const LocalDateTime sentAt{addDays(day, 1), 8 + static_cast<int>(x % 3), static_cast<int>(x / 3 % 60),
                                       static_cast<int>(x / 180 % 60)};
            values[0].timestamp.date = day;
            values[1].text = "T";
            values[2].text = sendMemo(day, sentAt, totals);
            values[3].text = kJournalStore;
            return true;
        });
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

CalendarDate addDays(CalendarDate date, int days) {
    using namespace std::chrono;
    const year_month_day ymd{
        sys_days{year{date.year} / month{static_cast<unsigned>(date.month)} / day{static_cast<unsigned>(date.day)}} +
        std::chrono::days{days}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

CalendarDate lastSalesDay() { return {2025, 5, 1}; }
// Payments cover kPaymentDays days ending with lastSalesDay, both ends included. With 730 days,
// the first day is 729 days earlier.
CalendarDate firstPaymentDay() { return addDays(lastSalesDay(), 1 - kPaymentDays); }
CalendarDate firstJournalDay(std::size_t journalRows) {
    // Goes journalRows days back, so a journal of journalRows daily rows ends the day before
    // lastSalesDay.
    return addDays(lastSalesDay(), -static_cast<int>(journalRows));
}

std::string sendMemo(const CalendarDate& salesDate, const LocalDateTime& sentAt, const std::string (&totals)[6]) {
    // The lines "SEND" writes to the log, each ended by CR LF.
    const RegionalSettings us = RegionalSettings::englishUnitedStates();
    std::string memo;
    // Each line is a followed by b and ended by CR LF. b may be empty, as for the bare ">" lines.
    auto line = [&memo](std::string_view a, std::string_view b = {}) {
        memo += a;
        memo += b;
        memo += "\r\n";
    };
    line("> START SEND ", formatDateTime(kPatternLogStamp, sentAt, us));
    line("> Transaction Date ", formatDate(kPatternTransactionDate, salesDate, us));
    line(">");
    line(">", kDefaultServiceUrl);
    line(">");
    const auto& categories = paymentCategories();
    // One line per payment category, in paymentCategories() order. Each is a '>' followed by the
    // category's prefix and the total at the same index.
    for (std::size_t i = 0; i < categories.size(); ++i) {
        memo += '>';
        line(categories[i].parameterPrefix, totals[i]);
    }
    return memo;
}

GenerationTimes generateBenchDatabase(const std::string& path, const BenchDataOptions& options) {
    // paymentRow divides by the total, so zero payments are refused before any file is made.
    if (options.payments == 0) throw std::invalid_argument("at least one payment");
    GenerationTimes times;
    auto start = std::chrono::steady_clock::now();
    demo::SchemaOptions schema;
    schema.paymentIndex = options.paymentIndex;
    schema.forcedWrites = false;  // the bulk load; switched on again below
    demo::createSalesDatabase(path, schema);
    times.schemaSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    if (options.method == PaymentMethod::Server)
        insertPaymentsInEngine(path, options);
    else
        insertPaymentsFromClient(path, options);
    times.paymentSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    insertJournal(path, options);
    times.journalSeconds = secondsSince(start);

    // A shop's database runs with the engine's default, synchronous writes:
    // commits then wait for the disk, as "SEND" does in the shop.
    if (options.forcedWrites) {
        // This attachment is opened with forcedWrites set to 1 and released at the closing brace;
        // it exists only to leave synchronous writes switched on.
        bare_db::BareAttachment switched = attach(path, 1);
    }
    return times;
}

}  // namespace kelvora::bench
