/*
 * Parses monitoring thresholds of the form [@][start:][end], tests values against them, and checks
 * that a warning range and a critical range nest.
 */
#include "check/threshold_range.h"

#include <charconv>
#include <cmath>

namespace kelvora::check {

namespace {

// A finite number and nothing else; from_chars reads no locale.
std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Rejects partial reads and non-finite values: "5x", "inf" and "1e999" all give nothing.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

bool ThresholdRange::alerts(double value) const {
    const bool inside = start <= value && value <= end;
    return alertInside ? inside : !inside;
}

std::optional<ThresholdRange> parseThresholdRange(std::string_view text) {
    ThresholdRange range;
    range.text = std::string(text);
    // The "@" is removed before the rest is read, so "@10" alerts for values from 0 to 10.
    if (!text.empty() && text.front() == '@') {
        range.alertInside = true;
        text.remove_prefix(1);
    }
    std::string_view endText = text;
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view startText = text.substr(0, colon);
        endText = text.substr(colon + 1);
        // An empty start keeps the default 0, so ":5" means 0..5.
        if (startText == "~") {
            range.start = -std::numeric_limits<double>::infinity();
        } else if (!startText.empty()) {
            const std::optional<double> start = parseNumber(startText);
            if (!start) return std::nullopt;
            range.start = *start;
        } else if (endText.empty()) {
            return std::nullopt;  // ":" alone gives neither end
        }
    }
    if (!endText.empty()) {
        const std::optional<double> end = parseNumber(endText);
        if (!end) return std::nullopt;
        range.end = *end;
    } else if (colon == std::string_view::npos) {
        return std::nullopt;  // empty, or "@" alone
    }
    // "10:5" puts start 10 above end 5 and is rejected.
    if (range.start > range.end) return std::nullopt;
    return range;
}

bool outOfOrder(const ThresholdRange& warning, const ThresholdRange& critical) {
    // A range with "@" and one without are not compared.
    if (warning.alertInside != critical.alertInside) return false;
    const ThresholdRange& inner = warning.alertInside ? critical : warning;
    const ThresholdRange& outer = warning.alertInside ? warning : critical;
    // For plain ranges, warning 5 against critical 2 gives inner 0..5 and outer 0..2, and 5 > 2
    // makes them out of order.
    return inner.start < outer.start || inner.end > outer.end;
}

}  // namespace kelvora::check
