#include "core/numfmt.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace numfmt {
namespace {

// The process locale may use a comma (Qt sets it from the environment), so
// formatting switches this thread to the C locale for the call.
class CLocaleScope {
  public:
    CLocaleScope() : old_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(old_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    static locale_t cLocale() {
        static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }
    locale_t old_;
};

// Adds ".2" to float conversions that name no precision.
std::string WithDefaultPrecision(const char* fmt) {
    std::string out;
    out.reserve(std::strlen(fmt) + 8);
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        bool precision = false;
        while (*p && std::strchr("-+ #0123456789.*lhLqjzt", *p)) {
            if (*p == '.') precision = true;
            out += *p++;
        }
        if (*p && std::strchr("fFeEgG", *p) && !precision) {
            // insert before any length modifier already copied
            std::size_t pos = out.size();
            while (pos > 0 && std::strchr("lhLqjzt", out[pos - 1])) --pos;
            out.insert(pos, ".2");
        }
        if (*p) out += *p++;
    }
    return out;
}

}  // namespace

// Beyond the int64 range the conversion itself would be undefined: saturate.
std::int64_t ToInt64(double v) {
    if (!std::isfinite(v)) return v > 0 ? INT64_MAX : v < 0 ? INT64_MIN : 0;
    if (v >= 9223372036854775808.0) return INT64_MAX;
    if (v < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

std::int64_t Round(double x) {
    if (std::isnan(x)) return 0;
    return ToInt64(std::nearbyint(x));
}

std::int64_t Trunc(double x) {
    if (std::isnan(x)) return 0;
    return ToInt64(std::trunc(x));
}

std::string Format(const char* fmt, ...) {
    const std::string f = WithDefaultPrecision(fmt);
    CLocaleScope scope;
    char stackBuf[256];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(stackBuf, sizeof stackBuf, f.c_str(), ap);
    va_end(ap);
    std::string result;
    if (n < 0) {
        va_end(ap2);
        return result;
    }
    if (static_cast<std::size_t>(n) < sizeof stackBuf) {
        result.assign(stackBuf, static_cast<std::size_t>(n));
    } else {
        result.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&result[0], result.size(), f.c_str(), ap2);
        result.resize(static_cast<std::size_t>(n));
    }
    va_end(ap2);
    return result;
}

int FormatInto(char* buf, std::size_t size, const char* fmt, ...) {
    CLocaleScope scope;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

std::string FloatToStr(double x) {
    if (std::isnan(x)) return "Nan";
    if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
    CLocaleScope scope;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    std::string s(buf);
    // %.15g already drops trailing zeros. The exponent is written the short
    // way: "E", a minus sign only when negative, no leading zeros (1E-5, 1E20).
    const std::size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string exp = s.substr(e + 1);
        const bool negative = exp[0] == '-';
        if (exp[0] == '-' || exp[0] == '+') exp.erase(0, 1);
        exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
        s = s.substr(0, e) + "E" + (negative ? "-" : "") + exp;
    }
    return s;
}

std::string IntToStr(std::int64_t v) { return std::to_string(v); }

}  // namespace numfmt
