// The two message lists, looked up the way the forms look them up.
#include "filter/filter_messages.h"
#include "host/messages.h"
#include "invoice/invoice_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// Pairs a key, spelled as the calling code spells it, with the exact text the list must return.
// The tests walk whole tables of these rows, so a new message needs a row here and a higher count
// in the matching expectWellFormed call.
struct Lookup {
    const char* askedAs;
    const char* text;
};

// Every key as the code asks for it, with the text it must yield.
const Lookup kInvoiceLookups[] = {
    {"Indice_inf", "Índice deve ser informado."},
    {"Filial_inf", "Filial deve ser informada."},
    {"Cliente_inf", "Cliente deve ser informado."},
    {"Indice_cad", "Indíce não cadastrado."},
    {"Cliente_cad", "Cliente não cadastrado."},
    {"Filial_cad", "Filial não cadastrada."},
    {"DtEmiss_inf", "Data de emissão deve ser informada."},
    {"DtReceb_inf", "Data de Recebimento deve ser informada."},
    {"DtVenc_inf", "Data de vencimento deve ser informada."},
    {"DtVenc_mai", "Data de Vencimento deve ser maior ou igual a data de emissão."},
    {"Canc", "Cancelar operação?"},
    {"Prod_inf", "No mínimo 1 (um) produto deve ser informado."},
    {"prod_inf_s", "O produto deve ser informado."},
    {"prod_Cad", "Produto não cadastrado."},
    {"msg_cad", "Mensagem não cadastrada."},
    {"msg_inf", "Mensagem deve ser informada."},
    {"bai_inf", "Tipo de Baixa deve ser informada."},
    {"bai_cad", "Tipo de Baixa não cadastrada."},
    {"vlr_inf", "O valor deve ser informado."},
    {"dtreceb", "Data de Recebimento deve ser igual ou maior do que a Data de Emissão."},
    {"SetInvoice", "Atualizando registros no servidor..."},
    {"inf_imposto", "% de Imposto deve ser Informado."},
    {"inf_imposto_err", "Imposto deve ser maior ou igual a zero."},
    {"ng", "Nota Fiscal gerada com sucesso!"},
    {"dt_receb_nf", "A Data de Recebimento deve ser informada."},
    {"ndolar", "Não existe valor do índice para a data cadastrada."},
    // Held although no routine asks for them.
    {"MENSAGEM_INF", "A mensagem da NF deve ser informada."},
    {"del", "Confirma exclusão?"},
};

const Lookup kFilterLookups[] = {
    {"dtfim", "O vencimento final deve ser informado."},
    {"dtini", "O vencimento inicial deve ser informado."},
    {"not_fil", "Filial não cadastrada."},
    {"dterr", "O vencimento inicial deve ser menor ou igual ao vencimento final."},
    {"lst_cli", "Cliente deve ser informado."},
    {"lst_fil", "Filial deve ser informada."},
};

// Cuts the line at its first bar and lowers what stands before it: "Prod_inf|No mínimo..." gives
// "prod_inf". A line without a bar comes back whole in lower case.
std::string lowerKey(const std::string& line) {
    std::string key = line.substr(0, line.find('|'));
    // tolower is undefined for negative values, so each character goes through unsigned char
    // first; accented bytes may be negative as plain char.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// Checks the raw lines before their texts are looked up: the expected number of lines, one bar in
// each, no key twice. A line without a bar ends this helper at once, but the calling test still
// goes on to its lookups.
void expectWellFormed(const std::vector<std::string>& lines, std::size_t count) {
    EXPECT_EQ(lines.size(), count);
    std::set<std::string> keys;
    for (const std::string& line : lines) {
        const auto bar = line.find('|');
        ASSERT_NE(bar, std::string::npos) << line;
        EXPECT_EQ(line.find('|', bar + 1), std::string::npos) << "text holds a bar: " << line;
        // insert reports false when the set already holds the key, so "CANC|..." after "Canc|..."
        // would fail here.
        EXPECT_TRUE(keys.insert(lowerKey(line)).second) << "key repeated ignoring case: " << line;
    }
}

TEST(MessageCatalogue, InvoiceScreenKeysResolveAsAsked) {
    const host::TMessages msg(cot::invoiceMessageLines());
    // 28 is also the number of rows in kInvoiceLookups, so a message added to the list without a
    // row there fails on the count.
    expectWellFormed(msg.Messages, 28);
    for (const Lookup& l : kInvoiceLookups) EXPECT_EQ(msg.Msg(l.askedAs), l.text) << l.askedAs;
}

TEST(MessageCatalogue, FilterDialogKeysResolveAsAsked) {
    const host::TMessages msg(cot::filterMessageLines());
    // As on the screen's side, 6 matches the rows of kFilterLookups.
    expectWellFormed(msg.Messages, 6);
    for (const Lookup& l : kFilterLookups) EXPECT_EQ(msg.Msg(l.askedAs), l.text) << l.askedAs;
}

TEST(MessageCatalogue, EachFormFindsOnlyItsOwnWholeKeys) {
    const host::TMessages screen(cot::invoiceMessageLines());
    const host::TMessages filter(cot::filterMessageLines());
    // The filter's entries are not the screen's, and the reverse.
    EXPECT_FALSE(screen.HasKey("dtini"));
    // Both lists hold the text "Filial deve ser informada.", but under different keys: the
    // filter's is lst_fil.
    EXPECT_FALSE(filter.HasKey("Filial_inf"));
    // A key is never matched as a prefix of a longer one, nor the reverse.
    EXPECT_FALSE(screen.HasKey("Prod"));
    // This key lies between two held ones: it extends inf_imposto and is cut short from
    // inf_imposto_err, so a match by prefix in either direction would show here.
    EXPECT_FALSE(screen.HasKey("inf_imposto_e"));
    // The trailing space counts as part of the key, so a lookup that trimmed its argument would
    // fail.
    EXPECT_FALSE(screen.HasKey("Canc "));
    // Keys the filter asks for but does not hold.
    for (const char* key : {"Filial", "Cliente", "not_cli"}) EXPECT_FALSE(filter.HasKey(key)) << key;
}

// The module's own texts: a list of their own beside the catalogue, which they leave as it
// is; each value goes where its mark stands, and a value holding a mark is not read again.
TEST(ModuleMessages, AListBesideTheCatalogueWithTheValuesPutInPlace) {
    const host::TMessages& module = cot::moduleMessages();
    expectWellFormed(module.Messages, module.Messages.size());
    const host::TMessages screen(cot::invoiceMessageLines());
    for (const std::string& line : module.Messages) {
        EXPECT_FALSE(screen.HasKey(line.substr(0, line.find('|')))) << "a catalogued key: " << line;
        EXPECT_GT(line.size(), line.find('|') + 1) << "no text: " << line;
    }
    EXPECT_EQ(cot::moduleText("hist_vazio", {"0001", "0000000085"}),
              "A Invoice 0001/0000000085 não tem alterações registradas.");
    EXPECT_EQ(cot::moduleText("numero_usado", {"85", "0002"}),
              "O número 85 da filial 0002 já foi usado por outra tela. Confirme de novo: a invoice receberá o próximo "
              "número livre da filial.");
    EXPECT_EQ(cot::moduleText("xml_gravado", {"%2", "/tmp/a%1.xml"}),
              "XML da NF-e da Nota Fiscal %2 gravado em \"/tmp/a%1.xml\".");
    EXPECT_EQ(cot::moduleText("inscricao_sem_cliente"), "Nenhum cliente cadastrado tem a inscrição %1.")
        << "a mark without its value stays";
}

}  // namespace
