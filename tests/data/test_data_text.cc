// UTF-8 widths, pt-BR numbers, dates and display formats, and the texts that refuse them.
#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "platform/data/value_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <random>

using namespace platform;

// Each byte outside a well-formed sequence becomes a backslash, an x and two uppercase hex digits,
// while valid text around it passes unchanged. A broken sequence gives up only its own bytes: the
// parenthesis after a lone C3 stays.
TEST(Utf8, StrictValidationAndEscapingOfWhatIsNot) {
    struct Case {
        const char* bytes;
        bool valid;
        const char* escaped;
    } cases[] = {
        {"", true, ""},
        {"São Paulo €𝄞", true, "São Paulo €𝄞"},
        {"\xFF", false, "\\xFF"},
        {"ab\xC3", false, "ab\\xC3"},  // sequence cut at the end
        {"\xC3(", false, "\\xC3("},  // continuation byte missing
        {"\xC0\xAF", false, "\\xC0\\xAF"},  // overlong '/'
        {"\xE0\x80\xAF", false, "\\xE0\\x80\\xAF"},  // overlong, three bytes
        {"\xED\xA0\x80", false, "\\xED\\xA0\\x80"},  // surrogate U+D800
        {"\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\x80ção", false, "\\x80ção"},  // stray continuation, valid rest kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.escaped;
        const std::string escaped = escapeInvalidUtf8(c.bytes);
        EXPECT_EQ(escaped, c.escaped);
        EXPECT_TRUE(isValidUtf8(escaped)) << c.escaped;
    }
}

TEST(Utf8, WidthCountsCharactersAndCutsWhole) {
    // The text takes 10 bytes, as ã needs two, but widths count characters.
    EXPECT_EQ(utf8Length("São Paulo"), 9u);
    EXPECT_EQ(utf8Left("São Paulo", 3), "São");
    EXPECT_EQ(utf8Left("ação", 2), "aç");
    EXPECT_EQ(utf8Left("€uro", 1), "€");
    EXPECT_EQ(utf8Left("abc", 10), "abc");
    EXPECT_EQ(utf8Left("abc", 0), "");
}

TEST(ShortestDecimal, UsesCommaAndNoExponent) {
    struct Case {
        double v;
        const char* text;
    };
    for (const Case& c : {Case{12.5, "12,5"}, Case{1, "1"}, Case{0.1, "0,1"}, Case{-0.0, "0"}, Case{-3.25, "-3,25"},
                          Case{1e20, "100000000000000000000"}, Case{0.000001, "0,000001"}})
        EXPECT_EQ(shortestDecimal(c.v), c.text) << c.v;
}

// The money fast path must give exactly the shortest round-trip text.
TEST(ShortestDecimal, MatchesShortestRoundTrip) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::int64_t> cents(-100000000000, 100000000000);
    std::uniform_real_distribution<double> any(-2e9, 2e9);
    for (int i = 0; i < 20000; ++i) {
        // Odd i gives money-like values with up to two decimals, or three when i is a multiple of
        // 3; even i divides a random real by a power of two, up to 2^18, for long fractions. So i
        // = 1 divides by 100, i = 3 by 1000 and i = 4 by 16.
        const double v = i % 2 ? double(cents(rng)) / (i % 3 ? 100.0 : 1000.0) : any(rng) / double(1 << (i % 20));
        char buf[400];
        // Without a precision, to_chars writes the fewest digits that read back as the same
        // double, and fixed rules out an exponent.
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        // to_chars would write negative zero as -0, where the expected text is 0.
        std::string expected = v == 0 ? std::string(1, '0') : std::string(buf, res.ptr);
        std::replace(expected.begin(), expected.end(), '.', ',');
        ASSERT_EQ(shortestDecimal(v), expected) << i;
    }
}

TEST(FormatFloat, PtBrSeparators) {
    struct Case {
        const char* fmt;
        double v;
        const char* text;
    };
    // The format uses a point for decimals and a comma for grouping; the output swaps them.
    // Rounding comes before sign and grouping: 999.999 becomes 1.000,00 and -0.001 becomes 0,00
    // without a minus. Sections split by semicolons serve positive, negative and zero values, and
    // the negative one supplies its own sign, so -3 gives (3,00).
    for (const Case& c : {
             Case{"US$ ###,###,##0.00", 1234.5, "US$ 1.234,50"},
             Case{" ###,###,##0.00", 0, " 0,00"},
             Case{" ###,###,##0.00", 1234567.891, " 1.234.567,89"},
             Case{"###,###,##0.00", -1234.5, "-1.234,50"},
             Case{"#,##0.00", 999.999, "1.000,00"},
             Case{"0.00", -0.001, "0,00"},
             Case{"0.##", 2.5, "2,5"},
             Case{"0.##", 2, "2"},
             Case{"000", 7, "007"},
             Case{"#", 0, ""},
             Case{"R$ 0.00;(0.00)", -3, "(3,00)"},
             Case{"0.00;-0.00;'zero'", 0, "zero"},
             Case{"0.0 'kg'", 2.26, "2,3 kg"},
             Case{"##,##0", 123456789, "123.456.789"},
         })
        EXPECT_EQ(formatFloat(c.fmt, c.v), c.text) << c.fmt << " " << c.v;
}

TEST(Dates, RoundTripAndRejectInvalid) {
    const Date d = makeDate(2024, 2, 29);
    EXPECT_EQ(formatDate(d), "29/02/2024");
    EXPECT_EQ(parseDate("29/02/2024"), d);
    EXPECT_EQ(parseDate("1/3/2024"), makeDate(2024, 3, 1));
    // Days count from 1970-01-01, so the 1899 date below has a negative count.
    EXPECT_EQ(makeDate(1970, 1, 1).days, 0);
    EXPECT_EQ(formatDate(makeDate(1899, 12, 30)), "30/12/1899");
    int y, m, day;
    splitDate(makeDate(2000, 12, 31), y, m, day);
    EXPECT_EQ(y * 10000 + m * 100 + day, 20001231);
    Date out;
    // Day and month may have one digit, as in 1/3/2024 above, but a two-digit year is refused, as
    // are days that the month lacks.
    for (const char* bad : {"29/02/2023", "31/04/2024", "00/01/2024", "01/13/2024", "1/1/24", "", "01-01-2024",
                            "01/01/2024x", "aa/bb/cccc", "01/01/0000"})
        EXPECT_FALSE(tryParseDate(bad, out)) << bad;
    EXPECT_THROW(parseDate("32/01/2024"), DataError);
}

TEST(TextConversion, ARefusedTextIsQuotedByItsStartAndNamedByTheFieldsLabel) {
    const FieldDef value{"VRUNITEINVOI", FieldType::Float, 0, "Vr. s/ Imposto"};
    // Has no label, so the message falls back to the field name.
    const FieldDef count{"NRITENS", FieldType::Integer};
    const FieldDef due{"DTVENINVOICE", FieldType::Date, 0, "Data Vencimento"};
    std::string pasted;
    // Makes 10200 characters in 13600 bytes; the message must quote only the first 30 characters,
    // followed by an ellipsis.
    for (int i = 0; i < 3400; ++i) pasted += "12ã";
    const struct {
        const FieldDef& field;
        std::string text;
        std::string message;
    } cases[] = {
        {value, "1e308", "\"1e308\" não é um número válido para o campo Vr. s/ Imposto."},
        {value, pasted, "\"12ã12ã12ã12ã12ã12ã12ã12ã12ã12ã…\" não é um número válido para o campo Vr. s/ Imposto."},
        {count, "7,5", "\"7,5\" não é um inteiro válido para o campo NRITENS."},
        {due, "29/02/2027", "\"29/02/2027\" não é uma data válida (dd/mm/aaaa) para o campo Data Vencimento."},
    };
    for (const auto& c : cases) {
        try {
            convertValue(c.field, c.text);
            // Reached only when the text was converted without an exception; the remaining cases
            // still run.
            ADD_FAILURE() << c.text << " accepted";
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}
