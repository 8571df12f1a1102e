// The invoice datasets' field definitions: counts, order and a sample of each table.
#include "db/fields/invoice_fields.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Compares the invoice field definitions with hand-written samples, so that a field added,
// dropped, moved or altered at a sampled place shows up. Each test passes a definition list, its
// expected length and some entries to expectFields, which checks them by position. Fields outside
// the samples are covered by the count alone, apart from the check for repeated names at the end.
struct Expected {
    int position;  // 1-based, as declared
    const char* name;
    FieldType type;
    int size;
    const char* label;
    bool hidden;
    const char* origin;
};

// A wrong count returns at once, since the positions would then mean little; the calling test
// still goes on to its next list.
void expectFields(const FieldDefs& defs, std::size_t count, std::initializer_list<Expected> sample) {
    ASSERT_EQ(defs.size(), count);
    for (const Expected& e : sample) {
        SCOPED_TRACE(e.name);
        // Positions start at 1, so 47 reads index 46; at() throws if a sample lies beyond the
        // list.
        const FieldDef& f = defs.at(std::size_t(e.position - 1));
        EXPECT_EQ(f.name, e.name);
        EXPECT_EQ(f.type, e.type);
        EXPECT_EQ(f.size, e.size);
        EXPECT_EQ(f.label, e.label);
        EXPECT_EQ(f.hidden, e.hidden);
        EXPECT_EQ(f.origin, e.origin);
    }
}
constexpr auto T = FieldType::Text, F = FieldType::Float, D = FieldType::Date;
}  // namespace

TEST(InvoiceFields, Header) {
    expectFields(invoice::headerFields(), 47,
                 {{1, "CDFILIAL", T, 4, "Filial", false, "DBVELMORA.INVOICE.CDFILIAL"},
                  {2, "IDTPIJURCLIE", T, 1, "", true, ""},
                  {4, "CDCLIENTE", T, 21, "", true, ""},
                  {13, "DSLOCAEMBARQ", T, 100, "", true, ""},
                  {27, "DSCOMPENDCLI", T, 200, "", true, ""},
                  {30, "VRTOTAL", F, 0, "", true, ""},
                  {31, "NRLANCTONF", T, 10, "Nº Nota Fiscal", false, "DBVELMORA.INVOICE.NRLANCTONF"},
                  {32, "NRINVOICE", T, 10, "Nº Invoice", false, "DBVELMORA.INVOICE.NRINVOICE"},
                  {35, "DTINVOICE", D, 0, "Data Emissão", false, "DBVELMORA.INVOICE.DTINVOICE"},
                  {36, "NMFANTCLIE", T, 50, "Cliente", false, "DBVELMORA.CLIENTE.NMFANTCLIE"},
                  {38, "VRPEACRINVOI", F, 0, "% de Imposto", false, ""},
                  {46, "IDPERVALOR", T, 1, "", true, ""},
                  {47, "IDSITUACAONFE", T, 20, "Situação NF-e", false, ""}});
}

TEST(InvoiceFields, ItemsMessagesAndWorkFields) {
    expectFields(invoice::itemFields(), 9,
                 {{1, "CDFILIAL", T, 4, "", false, ""},
                  {3, "NRSEQITINVOI", T, 4, "", false, ""},
                  {5, "CDPRODUTO", T, 10, "Produto", false, ""},
                  {7, "VRUNITEINVOI", F, 0, "Vr. s/ Imposto", false, ""},
                  {8, "SGINDICE", T, 5, "", true, ""},
                  {9, "VRITEM", F, 0, "Vr. c/ Imposto", false, ""}});
    expectFields(invoice::messageFields(), 5,
                 {{1, "CDMENSAGEM", T, 3, "Código", false, "DBVELMORA.DADOSADICINV.CDMENSAGEM"},
                  {2, "DSDADOADIINV", T, 120, "Descrição", false, "DBVELMORA.DADOSADICINV.DSDADOADIINV"},
                  {4, "NRDADOADIINV", T, 3, "", true, "DBVELMORA.DADOSADICINV.NRDADOADIINV"},
                  {5, "CDFILIAL", T, 4, "", true, "DBVELMORA.DADOSADICINV.CDFILIAL"}});
    expectFields(invoice::maxFields(), 1, {{1, "MAX", T, 10, "", false, ""}});
    // Expected has no read-only flag, so this one is checked apart.
    EXPECT_TRUE(invoice::maxFields()[0].readOnly);
    expectFields(invoice::movIndiceFields(), 1, {{1, "VRINDICE", F, 0, "", false, ""}});
}

// Fields are looked up by name, so a repeated one would leave a field out of reach. Two fields
// sharing a name get the same index from findFieldIndex, which cannot match both positions. The
// one-field lists need no such check.
TEST(InvoiceFields, NamesAreUniqueWithinEachDataset) {
    for (const FieldDefs& defs : {invoice::headerFields(), invoice::itemFields(), invoice::messageFields()})
        for (std::size_t i = 0; i < defs.size(); ++i)
            EXPECT_EQ(findFieldIndex(defs, defs[i].name), int(i)) << defs[i].name;
}
