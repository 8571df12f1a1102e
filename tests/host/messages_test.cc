/*
 * Checks the lookup of screen messages held as "key|text" entries, and the dialogs shown from
 * them. A TMessages object is built from a list, Msg returns the text for a key and ShowMsg passes
 * that text to a dialog. The dialogs are scripted: each expectation is queued before the call that
 * consumes it, and its answer decides the value ShowMsg returns.
 */
#include "host/messages.h"

#include "platform/widgets/scripted_dialogs_gtest.h"

#include <gtest/gtest.h>

namespace {

// The last two entries are edge cases: one has no bar and so defines no key, the other has a key
// with nothing after the bar.
host::TMessages screenList() {
    return host::TMessages({"Filial_Inf|Filial deve ser informada.", "Indice_Cad|Indíce não cadastrado.",
                            "Prod_Inf|No mínimo 1 (um) produto deve ser informado.",
                            "Prod_inf_s|O produto deve ser informado.", "Prod_cad|Produto não cadastrado.",
                            "Bai_inf|Tipo de Baixa deve ser informada.", "Inf_Imposto|% de Imposto deve ser Informado.",
                            "inf_imposto_err|Imposto deve ser maior ou igual a zero.", "Canc|Cancelar operação?",
                            "not an entry", "Vazio|"});
}

}  // namespace

// Msg gives an empty text both for an absent key and for "Vazio", whose text is empty. HasKey
// tells the two apart, since it finds "vazio" but not "dtini".
TEST(TMessages, WholeKeyIgnoringCase) {
    const host::TMessages msg = screenList();
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"Filial_inf", "Filial deve ser informada."},
        {"FILIAL_INF", "Filial deve ser informada."},
        {"prod_Cad", "Produto não cadastrado."},
        {"bai_inf", "Tipo de Baixa deve ser informada."},
        {"inf_imposto", "% de Imposto deve ser Informado."},
        {"inf_imposto_err", "Imposto deve ser maior ou igual a zero."},
        {"Prod_inf", "No mínimo 1 (um) produto deve ser informado."},
        {"prod_inf_s", "O produto deve ser informado."},
        {"Indice_Cad", "Indíce não cadastrado."},
        {"Vazio", ""},
        // Not in the list: a prefix, a longer key, another list's key, no key at all.
        {"Prod", ""},
        {"Filial_Inf_x", ""},
        {"dtini", ""},
        {"", ""},
        {"not an entry", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(msg.Msg(c.key), c.text) << c.key;
    EXPECT_TRUE(msg.HasKey("vazio"));
    EXPECT_FALSE(msg.HasKey("dtini"));
}

TEST(TMessages, TextKeepsEverythingAfterTheFirstBar) {
    const host::TMessages msg({"k|a|b"});
    EXPECT_EQ(msg.Msg("K"), "a|b");
}

TEST(TMessages, ShowMsgReturnsTheButtonPressed) {
    const host::TMessages msg = screenList();
    platform::GTestDialogs dialogs;
    // The two answers are used in order: yes for the first call, which returns 6, and no for the
    // second, which returns mrNo.
    dialogs.expectConfirmation(true, "Cancelar operação?").expectConfirmation(false, "Cancelar operação?");
    EXPECT_EQ(msg.ShowMsg("Canc", host::mtConfirmation, host::mbYes | host::mbNo, 0), 6);
    EXPECT_EQ(msg.ShowMsg("canc", host::mtConfirmation, host::mbYes | host::mbNo, 0), host::mrNo);
    dialogs.expectInformation("Filial deve ser informada.");
    EXPECT_EQ(msg.ShowMsg("filial_inf", host::mtInformation, host::mbOK, 0), host::mrOk);
}

// The list's own text wins over a fallback with the same key, as not_fil shows. HasKey looks at
// the list alone, so "Filial" has a text through Fallbacks and still counts as not held.
TEST(TMessages, FallbacksAnswerOnlyForKeysTheListDoesNotHold) {
    host::TMessages msg({"not_fil|Filial não cadastrada."});
    msg.Fallbacks = {"Filial|Filial", "not_fil|outro texto", "not_cli|Não há cliente cadastrado."};
    EXPECT_EQ(msg.Msg("not_fil"), "Filial não cadastrada.");
    EXPECT_EQ(msg.Msg("FILIAL"), "Filial");
    EXPECT_EQ(msg.Msg("not_cli"), "Não há cliente cadastrado.");
    EXPECT_EQ(msg.Msg("Cliente"), "");
    EXPECT_FALSE(msg.HasKey("Filial"));
}
