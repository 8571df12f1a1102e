/*
 * Runs the lookup helpers on an in-memory branch dataset, with a script answering the dialogs in
 * place of a user. A test queues the expected dialog first, then calls the helper, then checks
 * what it left behind: the encoded key list, the dataset's cursor, or the effect of the button's
 * callback.
 */
#include "host/btn_pesquisa.h"
#include "host/pesquisa.h"

#include "platform/data/client_dataset.h"
#include "platform/data/packet.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/scripted_dialogs_gtest.h"
#include "proto/pick_list.h"

#include <gtest/gtest.h>

namespace {

// source points at ds inside the same object, so a Branches must outlive any button that holds its
// source. With no codes the dataset still has its two fields, only no rows.
struct Branches {
    platform::ClientDataSet ds{"adqFilial"};
    platform::DataSource source;
    explicit Branches(std::initializer_list<const char*> codes) {
        platform::FieldDef code, name;
        code.name = "CDFILIAL";
        code.size = 8;
        name.name = "NMFILIAL";
        name.size = 30;
        platform::PacketBuilder b({code, name});
        for (const char* c : codes) {
            b.addRow();
            b.setText(0, c);
            b.setText(1, std::string("Filial ") + c);
        }
        ds.loadPacket(std::move(b).build());
        source.setDataSet(&ds);
    }
};

}  // namespace

TEST(PesquisaLista, WritesThePickedKeysInTheServersListFormat) {
    // The comma inside "0,2" checks that the list format keeps such a key whole instead of
    // splitting it in two.
    Branches b({"0001", "0,2", "0003"});
    platform::GTestDialogs dialogs;
    std::string list = "keep";
    // Rows are picked as 2 then 1, yet the list comes out as "0,2", "0003": dataset order, not
    // pick order.
    dialogs.expectPickMany({2, 1}, false, "Filial");
    EXPECT_TRUE(host::Pesqlista::PesquisaLista(&b.source, "CDFILIAL", "Filial|Não há filial.", false, list));
    EXPECT_EQ(rdm::decodePickList(list), (std::vector<std::string>{"0,2", "0003"}));

    // The next pick starts from the list; cancelled, it keeps the list, or empties it.
    dialogs.expectPickMany({}, true);
    EXPECT_FALSE(host::Pesqlista::PesquisaLista(&b.source, "CDFILIAL", "Filial|x", false, list));
    EXPECT_EQ(dialogs.log().back().startRows, (std::vector<int>{1, 2}));
    EXPECT_EQ(rdm::decodePickList(list), (std::vector<std::string>{"0,2", "0003"}));
    dialogs.expectPickMany({}, true);
    EXPECT_FALSE(host::Pesqlista::PesquisaLista(&b.source, "CDFILIAL", "Filial|x", true, list));
    EXPECT_EQ(list, "");

    list = "not a list";  // a text in another form starts the pick empty
    dialogs.expectPickMany({0});
    EXPECT_TRUE(host::Pesqlista::PesquisaLista(&b.source, "CDFILIAL", "Filial|x", false, list));
    EXPECT_EQ(dialogs.log().back().startRows, std::vector<int>{});
    EXPECT_EQ(rdm::decodePickList(list), std::vector<std::string>{"0001"});

    dialogs.expectPickMany({});  // confirmed with nothing picked
    // The text argument is "title|message for an empty dataset"; here both halves are empty.
    EXPECT_TRUE(host::Pesqlista::PesquisaLista(&b.source, "CDFILIAL", "|", false, list));
    EXPECT_EQ(list, "");
}

TEST(PesquisaLista, EmptyListShowsItsTextAndUnknownKeyIsAnError) {
    Branches empty({});
    platform::GTestDialogs dialogs;
    std::string list = rdm::encodePickList({"0001"});
    // With no rows, only this message is shown: the call returns false and the old list survives,
    // although its key 0001 matches no row.
    dialogs.expectInformation("Não há filial cadastrada");
    EXPECT_FALSE(
        host::Pesqlista::PesquisaLista(&empty.source, "CDFILIAL", "Filial|Não há filial cadastrada", false, list));
    EXPECT_EQ(rdm::decodePickList(list), std::vector<std::string>{"0001"});

    Branches some({"0001"});
    // No pick is scripted, so the unknown field must raise the error before a dialog opens.
    EXPECT_THROW(host::Pesqlista::PesquisaLista(&some.source, "NOPE", "t|e", false, list), platform::DataError);
}

TEST(Pesquisar, PickMovesTheCursorCancelChangesNothing) {
    Branches b({"0001", "0002", "0003"});
    platform::GTestDialogs dialogs;
    dialogs.expectPickOne(2, "Produtos");
    EXPECT_TRUE(host::Pesquisa::Pesquisar(&b.source, "Produtos", false, true));
    EXPECT_EQ(b.ds.FieldByName("CDFILIAL").AsString(), "0003");
    // Row -1 stands for a cancelled pick; the cursor must stay on 0003 from the pick before.
    dialogs.expectPickOne(-1);
    EXPECT_FALSE(host::Pesquisa::Pesquisar(&b.source, "Produtos", false, true));
    EXPECT_EQ(b.ds.FieldByName("CDFILIAL").AsString(), "0003");
}

TEST(TBtnPesquisa, EmptyErrorOrPickThenAfterPesq) {
    Branches empty({});
    platform::GTestDialogs dialogs;
    host::TBtnPesquisa button;
    button.DataSource = &empty.source;
    button.Title = "Filial";
    button.EmptyError = "Não existem filiais cadastradas";
    int afterPicks = 0;
    std::string picked;
    button.OnAfterPesq = [&](host::TBtnPesquisa& sender) {
        ++afterPicks;
        // Reading the field inside the callback proves that the cursor has already moved to the
        // picked row when OnAfterPesq runs.
        picked = sender.DataSource->DataSet()->FieldByName("CDFILIAL").AsString();
    };
    dialogs.expectError("Não existem filiais cadastradas");
    button.Execute();
    EXPECT_EQ(afterPicks, 0);

    Branches b({"0001", "0002"});
    button.DataSource = &b.source;
    // Both answers are queued up front and used in order: the first Execute picks row 1, the
    // second is cancelled.
    dialogs.expectPickOne(1, "Filial").expectPickOne(-1, "Filial");
    button.Execute();
    button.Execute();  // cancelled: no after-pick
    EXPECT_EQ(afterPicks, 1);
    EXPECT_EQ(picked, "0002");
}
