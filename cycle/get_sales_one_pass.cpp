#include "cycle/get_sales_one_pass.h"

#include <algorithm>

#include "db/failure_log.h"
#include "diagnostics/log_categories.h"
#include "diagnostics/redaction.h"
#include "sql/sql_connection.h"
#include "statements/get_sales.h"
#include "text/ascii.h"
#include "text/formats.h"
#include "text/sql_text.h"

namespace kelvora::cycle {

namespace {

bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Token {
    enum Kind { Word, Literal, Open, Close, Other } kind;
    std::string word;  // upper case, for Word
};

bool inList(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Words that may stand before "(": the operators and clauses of a condition,
// type names inside CAST, and built-in functions that read only their arguments.
bool mayOpenParenthesis(std::string_view w) {
    return inList(w,
                  {"AND",          "OR",         "NOT",       "IN",       "BETWEEN",  "LIKE",        "CONTAINING",
                   "WITH",         "ESCAPE",     "WHEN",      "THEN",     "ELSE",     "CASE",        "TO",
                   "AS",           "FROM",       "FOR",       "IS",       "VARCHAR",  "CHAR",        "CHARACTER",
                   "VARYING",      "NCHAR",      "NUMERIC",   "DECIMAL",  "FLOAT",    "ABS",         "ASCII_CHAR",
                   "ASCII_VAL",    "BIT_LENGTH", "CAST",      "CEIL",     "CEILING",  "CHAR_LENGTH", "CHARACTER_LENGTH",
                   "COALESCE",     "DATEADD",    "DATEDIFF",  "DECODE",   "EXTRACT",  "FLOOR",       "IIF",
                   "LEFT",         "LOWER",      "LPAD",      "MAXVALUE", "MINVALUE", "MOD",         "NULLIF",
                   "OCTET_LENGTH", "OVERLAY",    "POSITION",  "REPLACE",  "REVERSE",  "RIGHT",       "ROUND",
                   "RPAD",         "SIGN",       "SUBSTRING", "TRIM",     "TRUNC",    "UPPER"});
}

// Words that end the condition or bind to what surrounds it when they stand
// outside parentheses.
bool bindsOutside(std::string_view w) {
    return inList(w, {"OR",     "ORDER", "GROUP", "HAVING", "UNION",   "PLAN",   "ROWS", "FETCH",     "OFFSET",
                      "FOR",    "INTO",  "WHERE", "JOIN",   "ON",      "USING",  "AS",   "RETURNING", "WINDOW",
                      "UPDATE", "LOCK",  "TRUE",  "FALSE",  "UNKNOWN", "FIRST",  "SKIP", "DISTINCT",  "FROM",
                      "WITH",   "INNER", "OUTER", "CROSS",  "FULL",    "NATURAL"});
}

// Anywhere: a subquery, window, sequence or aggregate. Aggregates and
// unknown functions are caught by mayOpenParenthesis; these need no "(".
bool neverInside(std::string_view w) { return inList(w, {"SELECT", "OVER", "NEXT", "EXISTS", "SINGULAR"}); }

// Splits the filter into tokens; an empty result with `why` set when it does
// not lex whole.
std::vector<Token> lex(std::string_view f, std::string& why) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = f.size();
    auto closeQuoted = [&](char quote) {
        // Doubled quotes stand for one; `i` is on the opening quote.
        for (std::size_t j = i + 1; j < n; ++j) {
            if (f[j] != quote) continue;
            if (j + 1 < n && f[j + 1] == quote) {
                ++j;
                continue;
            }
            i = j + 1;
            return true;
        }
        return false;
    };
    while (i < n) {
        const char c = f[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (u < 32 || u == 127) {
            why = "a control character or line break";
            return {};
        } else if (c == '-' && i + 1 < n && f[i + 1] == '-') {
            i = n;  // to the end of the line, which is the filter's end
        } else if (c == '/' && i + 1 < n && f[i + 1] == '*') {
            const auto end = f.find("*/", i + 2);
            if (end == std::string_view::npos) {
                why = "an unclosed comment";
                return {};
            }
            i = end + 2;
        } else if (c == '\'') {
            if (!closeQuoted('\'')) {
                why = "an unclosed string";
                return {};
            }
            tokens.push_back({Token::Literal, {}});
        } else if (c == '"') {
            if (!closeQuoted('"')) {
                why = "an unclosed quoted name";
                return {};
            }
            tokens.push_back({Token::Literal, {}});
        } else if ((c == 'q' || c == 'Q') && i + 2 < n && f[i + 1] == '\'') {
            // q'{...}': the text runs to the closing partner of its opening
            // character followed by a quote.
            const char open = f[i + 2];
            const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
            if (open == '\'' || open == ' ' || open == '\t') {
                why = "a q-string with an unusual delimiter";
                return {};
            }
            std::size_t end = std::string_view::npos;
            for (std::size_t j = i + 3; j + 1 < n; ++j)
                if (f[j] == close && f[j + 1] == '\'') {
                    end = j;
                    break;
                }
            if (end == std::string_view::npos) {
                why = "an unclosed q-string";
                return {};
            }
            i = end + 2;
            tokens.push_back({Token::Literal, {}});
        } else if (isWordStart(c)) {
            const std::size_t start = i;
            while (i < n && isWordChar(f[i])) ++i;
            std::string word(f.substr(start, i - start));
            for (char& ch : word) ch = asciiUpper(ch);
            tokens.push_back({Token::Word, std::move(word)});
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(f[i + 1]))) {
            while (i < n && (isWordChar(f[i]) || f[i] == '.')) ++i;
            tokens.push_back({Token::Literal, {}});
        } else if (c == '(') {
            ++i;
            tokens.push_back({Token::Open, {}});
        } else if (c == ')') {
            ++i;
            tokens.push_back({Token::Close, {}});
        } else if (std::string_view("=<>!^~+-*/|,.").find(c) != std::string_view::npos) {
            ++i;
            tokens.push_back({Token::Other, {}});
        } else {
            why = std::string("the character '") + (u < 128 ? std::string(1, c) : "non-ASCII") + "'";
            return {};
        }
    }
    return tokens;
}

}  // namespace

std::string filterNotSelfContained(std::string_view filter) {
    std::string why;
    const std::vector<Token> tokens = lex(filter, why);
    if (!why.empty()) return why;
    if (tokens.empty()) return "nothing but blanks and comments";
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Open) {
            // A quoted name before "(" calls a function just as a plain one does.
            if (i > 0 && tokens[i - 1].kind == Token::Literal) return "a call through a quoted name";
            if (i > 0 && tokens[i - 1].kind == Token::Word && !mayOpenParenthesis(tokens[i - 1].word))
                return "a call of " + tokens[i - 1].word;
            ++depth;
        } else if (t.kind == Token::Close) {
            if (--depth < 0) return "a \")\" without its \"(\"";
        } else if (t.kind == Token::Word) {
            if (neverInside(t.word)) return "the word " + t.word;
            if (depth > 0 || !bindsOutside(t.word)) continue;
            static const std::string kNoWord;
            const std::string& before = i > 0 && tokens[i - 1].kind == Token::Word ? tokens[i - 1].word : kNoWord;
            // "STARTING WITH" and "IS [NOT] DISTINCT FROM" stay inside the condition.
            if ((t.word == "WITH" && before == "STARTING") ||
                (t.word == "DISTINCT" && (before == "IS" || before == "NOT")) ||
                (t.word == "FROM" && before == "DISTINCT"))
                continue;
            return "the word " + t.word + " outside parentheses";
        }
    }
    if (depth != 0) return "a \"(\" without its \")\"";
    return {};
}

SettledTotals onePassTotals(sql::SqlQuery& query, const CategoryTotals& plan, ILogSink& log,
                            const RegionalSettings& regional) {
    SettledTotals settled;
    const auto& categories = paymentCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const std::string why = filterNotSelfContained(plan.filters[i]);
        if (!why.empty()) {
            qCInfo(diagnostics::lcSalesDb).noquote()
                << QStringLiteral(
                       "GET Sales runs the six category statements: the filter of %1 is not shown "
                       "to be a self-contained condition (%2)")
                       .arg(
                           QLatin1String(categories[i].settingsKey.data(), qsizetype(categories[i].settingsKey.size())),
                           QString::fromLatin1(why.data(), qsizetype(why.size())));
            return settled;
        }
    }

    // The first statement shows before anything runs, as it would on its own;
    // logged as the category statement logs itself: a failure to log reads "0".
    settled.firstStatementLogged = true;
    try {
        log.addToLog(plan.logged[0]);
    } catch (...) {
        try {
            log.addToLog(std::string(kTotalError) + plan.filters[0]);
        } catch (...) {}
        settled.totals[0] = "0";
        return settled;
    }
    std::array<std::string, kCategoryCount> totals;
    std::array<bool, kCategoryCount> matched{};
    bool done = false;
    try {
        query.setLines(statements::onePassTotalLines(plan.salesDate, plan.store, plan.filters));
        query.open();
        db::IResultRows& rows = query.result();
        const int countColumn = static_cast<int>(kCategoryCount);
        if (rows.eof() || rows.columnCount() != countColumn + 1) throw db::DatabaseError("unexpected result shape");
        // Without a payment that passes the three conditions no filter met a
        // row here, while a category statement may still fail on its filter
        // (a constant its index cannot take): let the statements decide.
        if (rows.isNull(countColumn) || rows.asDouble(countColumn) < 1) {
            qCInfo(diagnostics::lcSalesDb,
                   "GET Sales runs the six category statements: no payment of the day passes the date, store and "
                   "status conditions");
        } else {
            for (std::size_t i = 0; i < kCategoryCount; ++i) {
                const int c = static_cast<int>(i);
                matched[i] = !rows.isNull(c);
                totals[i] = formatTotal(matched[i] ? rows.asDouble(c) : 0.0, regional);
            }
            done = true;
        }
        query.close();
    } catch (...) {
        const QString cause = db::currentDatabaseFailureText();
        query.close();
        if (!query.connection().connected()) {
            // Lost or not to be opened: the first category statement would
            // have met the same connection. Opening it again here would only
            // add a wait the six statements do not have.
            qCWarning(diagnostics::lcSalesDb).noquote()
                << QStringLiteral("GET Sales: a category total failed and reads \"0\": %1; filter: %2")
                       .arg(cause, diagnostics::logText(plan.filters[0]));
            try {
                log.addToLog(std::string(kTotalError) + plan.filters[0]);
            } catch (...) {}
            settled.totals[0] = "0";
            return settled;
        }
        qCInfo(diagnostics::lcSalesDb).noquote()
            << QStringLiteral("GET Sales runs the six category statements: the one statement failed: %1").arg(cause);
    }
    // Not done: the first category's own statement runs as usual, already logged.
    if (!done) return settled;

    qCInfo(diagnostics::lcSalesDb, "GET Sales: the six totals came from one statement");
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        if (matched[i]) {
            settled.totals[i] = totals[i];
            continue;
        }
        // A filter that met no row here may still fail in its own
        // statement (a constant that an index on its column cannot
        // take fails there before any row is read): that statement decides.
        settled.leftBecause[i] = "GET Sales: " + std::string(categories[i].settingsKey) +
                                 " matched no payment in the one statement; its own statement decides";
    }
    return settled;
}

}  // namespace kelvora::cycle
