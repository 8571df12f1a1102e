// FormatMaskText over Qt's mask language with the stored-literals section.
#include "platform/widgets/mask.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char* mask;
    const char* value;
    const char* shown;
};

// Listed by what each case formats, not as raw bytes.
void PrintTo(const MaskCase& c, std::ostream* out) { *out << '"' << c.mask << "\" <- \"" << c.value << '"'; }

class MaskTable : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskTable, FormatsValue) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(platform::FormatMaskText(c.mask, c.value), c.shown) << c.mask << " <- " << c.value;
}

INSTANTIATE_TEST_SUITE_P(Masks, MaskTable,
                         testing::Values(
                             // CNPJ and CPF, stored without literals and with them.
                             MaskCase{"99.999.999/9999-99;0", "46843485000186", "46.843.485/0001-86"},
                             MaskCase{"99.999.999/9999-99;1", "46.843.485/0001-86", "46.843.485/0001-86"},
                             MaskCase{"999.999.999-99;0", "97070868669", "970.708.686-69"},
                             MaskCase{"999.999.999-99;0;_", "9707086866", "970.708.686-6_"},
                             // Product codes: optional digits, upper-casing letters, an escaped literal.
                             MaskCase{"99.999.99999;0", "0102300045", "01.023.00045"},
                             MaskCase{">AA-9999;0", "ab1234", "AB-1234"}, MaskCase{"\\A99-999;0", "12345", "A12-345"},
                             // Empty value: nothing to show. No mask: the value itself.
                             MaskCase{"99.999.999/9999-99;0", "", ""}, MaskCase{"", "abc", "abc"},
                             // What the mask cannot hold whole is shown unchanged, never cut.
                             MaskCase{"999.999.999-99;0", "ABCDEFGHIJK", "ABCDEFGHIJK"},
                             MaskCase{"999-99;0", "1234567", "1234567"}));

TEST(MaskedValue, StoresWithOrWithoutLiterals) {
    EXPECT_EQ(platform::maskedValue("999.999.999-99;0", "970.708.686-69"), "97070868669");
    EXPECT_EQ(platform::maskedValue("999.999.999-99;1", "970.708.686-69"), "970.708.686-69");
    EXPECT_EQ(platform::maskedValue("999.999.999-99;0", ""), "");
    EXPECT_EQ(platform::qtInputMask("999-99;0;_"), "999-99;_");
}

}  // namespace
