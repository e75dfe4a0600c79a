/*
 * Builds three fixed tables, each once on its first call as a function-local static: the six
 * payment categories, the ten submission fields and the eighteen settings keys. The field table
 * copies its last six entries from the categories, and the key table is built from both, so each
 * category's texts are written in one place only. settingsKeysInWritingOrder then keeps the keys
 * that have a writing position and orders them by it.
 */
#include "settings/submission_record.h"

#include <algorithm>

#include "text/sql_text.h"

namespace kelvora {

// The address ends in "?". The user field's default starts without "&" and every later field
// starts with one, because joinSubmissionUrl puts the field texts side by side with nothing
// between them.
const std::string_view kDefaultServiceUrl = "http://sales.kelvora.example/SubmitSales.asmx/SubmitSalesTransaction?";

std::string PaymentCategory::defaultFilter() const { return "Pymt_MASCODE=" + quoteSql(paymentCode); }

std::string PaymentCategory::defaultParameter() const { return std::string(parameterPrefix) + "0"; }

const std::array<PaymentCategory, kCategoryCount>& paymentCategories() {
    // The order here fixes the order of the category fields in submissionFields and of the filter
    // keys in settingsKeys.
    static const std::array<PaymentCategory, kCategoryCount> table{{
        {"cash", "CASH", "edtCASH", "FilterCASH", "CASHSales", "&cashSales=", "CASH"},
        {"Visa card", "CreditCardVISA", "edtCreditCardVISA", "FilterCreditCardVISA", "CreditCardVISA",
         "&creditCardVisa=", "VISA"},
        {"MasterCard", "CreditCardMASTER", "edtCreditCardMASTER", "FilterCreditCardMASTER", "CreditCardMASTER",
         "&creditCardMaster=", "MASTER"},
        {"American Express", "CreditCardAMEX", "edtCreditCardAMEX", "FilterCreditCardAMEX", "CreditCardAMEX",
         "&creditCardAmex=", "AMEX"},
        // The other-cards category selects "EDC", not "OTHER".
        {"other cards", "CreditCardOTHER", "edtCreditCardOTHER", "FilterCreditCardOTHER", "CreditCardOTHER",
         "&creditCardOthers=", "EDC"},
        {"others", "Others", "edtOther", "FilterOther", "OTHER", "&others=", "OTHER"},
    }};
    return table;
}

const std::array<SubmissionField, kSubmissionFieldCount>& submissionFields() {
    static const std::array<SubmissionField, kSubmissionFieldCount> table = [] {
        std::array<SubmissionField, kSubmissionFieldCount> t{{
            {"edtURL", "Webservice URL", "URL", std::string(kDefaultServiceUrl), true},
            {"edtUser", "UserName", "USER", "userName=YR34418054", true},
            {"edtPassword", "Password", "PWD", "&password=70261384", true},
            {"edtDate", "Transaction Date", "DATE", "&transactionDateTime=1-May-2005", false},
        }};
        // Places 4 to 9 take the categories in table order, so place 4 is the cash field, whose
        // default is "&cashSales=0".
        std::size_t i = kFirstCategoryField;
        for (const auto& c : paymentCategories())
            t[i++] = {c.parameterField, c.label, c.settingsKey, c.defaultParameter(), false};
        return t;
    }();
    return table;
}

const std::array<SettingsKey, kSettingsKeyCount>& settingsKeys() {
    // This calls submissionFields and paymentCategories while it is being built; each of those
    // tables is built on its own first call, so both exist before this one reads them.
    static const std::array<SettingsKey, kSettingsKeyCount> table = [] {
        std::array<SettingsKey, kSettingsKeyCount> t{};
        // The counter moves only for keys that are written: the sales file gets 1, the store 2,
        // and the three operator-edited fields 3 to 5. The date and the six parameter fields get
        // 0, and the six filters get 6 to 11.
        int update = 1;
        t[kSalesFileKey] = {kSectionGeneral, "FDB_SALES_FILE", kFieldSalesFile, "", update++};
        t[kStoreKey] = {kSectionGeneral, "DEFAULT_STORE", kFieldStore, std::string(kDefaultStore), update++};
        for (std::size_t i = 0; i < kSubmissionFieldCount; ++i) {
            const SubmissionField& f = submissionFields()[i];
            t[submissionFieldKey(i)] = {kSectionKelvora, f.settingsKey, f.windowField, f.defaultText,
                                        f.operatorEdited ? update++ : 0};
        }
        for (std::size_t i = 0; i < kCategoryCount; ++i) {
            const PaymentCategory& c = paymentCategories()[i];
            t[filterKey(i)] = {kSectionFilter, c.settingsKey, c.filterField, c.defaultFilter(), update++};
        }
        return t;
    }();
    return table;
}

std::vector<std::size_t> settingsKeysInWritingOrder() {
    const auto& keys = settingsKeys();
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].updateOrder > 0) written.push_back(i);
    // The sort goes by updateOrder, not by place. In the table as built the two orders agree,
    // giving places 0 to 4 and then 12 to 17.
    std::sort(written.begin(), written.end(),
              [&keys](std::size_t a, std::size_t b) { return keys[a].updateOrder < keys[b].updateOrder; });
    return written;
}

}  // namespace kelvora
