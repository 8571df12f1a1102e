// Writes valid requests of every remote method as seeds of fuzz_requests, each a method
// and caller byte followed by the request message: request_seed_writer <folder>. The packets and
// deltas are those the screen would send for the demo data of the fuzzer's store.
#include "db/demo/demo_data.h"
#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"
#include "platform/data/text_format.h"
#include "proto/pick_list.h"
#include "rdm_invoice.pb.h"
#include "server/invoice_methods.h"
#include "server/storage/schema.h"

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>
#include <iostream>
#include <memory>

namespace {

using platform::ClientDataSet;

// Target folder of write(); main sets it from the command line before the first seed.
std::string folder;

// Who calls, in the first byte's high bits (fuzz_requests.cc): the store without users, or
// the store with users and no session, a session of every role, one of role consulta, an
// ended one, a forged token.
enum Caller { kNoUsers, kNoSession, kEveryRole, kConsulta, kEnded, kForged };

void write(const std::string& name, int method, const google::protobuf::Message& request, Caller caller = kNoUsers,
           const std::string& forgedToken = {}) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << static_cast<char>(method | caller << 5);
    if (caller == kForged) out << static_cast<char>(forgedToken.size()) << forgedToken;
    out << request.SerializeAsString();
}

// Declares the fields first and loads the packet second, so that the rows arrive in a dataset that
// already has the screen's field definitions.
std::unique_ptr<ClientDataSet> dataset(const std::string& packet, platform::FieldDefs defs) {
    auto ds = std::make_unique<ClientDataSet>();
    ds->setFieldDefs(std::move(defs));
    ds->SetData(packet);
    return ds;
}

// Copies the pending changes without clearing them. A caller that wants the next delta to stand
// alone must call CancelUpdates in between.
cot06000::DeltaRequest deltaOf(const ClientDataSet& ds) {
    cot06000::DeltaRequest r;
    r.set_delta(ds.Delta());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: request_seed_writer <pasta>\n";
        return 2;
    }
    folder = argv[1];
    const std::filesystem::path store = std::filesystem::temp_directory_path() / "request_seed_writer.db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store.string() + suffix);
    auto db = server::openDatabase(store.string());
    server::migrateSchema(*db);
    demo::loadDemoData(*db, platform::makeDate(2026, 12, 18));
    server::CallStats stats;

    cot06000::GetInvoiceRequest list;
    list.set_id_t_cliente("T");
    list.set_id_t_filial("T");
    write("list_all", 0, list);
    list.set_id_ger_nf("N");
    list.set_id_t_filial("");
    list.set_lista_fil(rdm::encodePickList({"0001", "0002"}));
    list.mutable_dt_venc_ini()->set_days(platform::makeDate(2026, 1, 1).days);
    list.mutable_dt_venc_fim()->set_days(platform::makeDate(2027, 6, 30).days);
    write("list_filtered", 0, list);

    cot06000::GetMaxRequest max;
    max.set_cd_filial("0001");
    write("max", 1, max);

    cot06000::FilialKey branch;
    branch.set_cd_filial("0001");
    write("aviso_certificado", 16, branch);

    // An invoice of branch 0001 with items and without a note: read, changed, noted.
    server::InvoiceFilter open{"N", "", "T", rdm::encodePickList({"0001"}), "", std::nullopt, std::nullopt};
    auto headers = dataset(server::getInvoice(*db, nullptr, open, stats, {}), invoice::headerFields());
    std::unique_ptr<ClientDataSet> items, messages;
    for (headers->First(); !headers->Eof(); headers->Next()) {
        items = dataset(server::getItens(*db, "0001", headers->FieldByName("NRINVOICE").AsString(), stats),
                        invoice::itemFields());
        if (items->RecordCount() > 1) break;
    }
    const std::string number = headers->FieldByName("NRINVOICE").AsString();
    messages = dataset(server::getDadosAdi(*db, "0001", number, stats), invoice::messageFields());
    cot06000::InvoiceKey key;
    key.set_cd_filial("0001");
    key.set_nr_invoice(number);
    write("items", 2, key);
    write("messages", 3, key);
    write("resend", 22, key);

    // The events of that invoice (its note not authorized here) and a voiding.
    cot06000::CancelarNFRequest cancel;
    cancel.set_cd_filial("0001");
    cancel.set_nr_invoice(number);
    cancel.set_justificativa("Operação desfeita a pedido do importador.");
    write("cancel", 23, cancel);
    cot06000::CartaCorrecaoNFRequest letter;
    letter.set_cd_filial("0001");
    letter.set_nr_invoice(number);
    letter.set_texto("Onde se lê porto de Santos, leia-se porto de Itajaí.");
    write("correction_letter", 24, letter);
    cot06000::InutilizarNumerosNFRequest voiding;
    voiding.set_cd_filial("0001");
    voiding.set_serie(1);
    voiding.set_nr_inicial(900);
    voiding.set_nr_final(905);
    voiding.set_justificativa("Numeração pulada por falha do sistema.");
    write("voiding", 25, voiding);
    write("events", 26, key);
    cot06000::ContingenciaNFRequest contingency;
    contingency.set_contingencia("SVC");
    contingency.set_justificativa("Autorizador da UF fora do ar desde as 8h");
    contingency.set_inicio("2026-12-18T08:00:00-03:00");
    write("contingency_on", 27, contingency);
    write("contingency_on_every_role", 27, contingency, kEveryRole);
    contingency.Clear();
    contingency.set_contingencia("nao");
    write("contingency_off", 27, contingency);

    cot06000::GetMovIndiceRequest index;
    index.set_cd_indice(headers->FieldByName("CDINDICE").AsString());
    index.set_cd_tp_indice(headers->FieldByName("CDTPINDICE").AsString());
    index.set_id_per_valor(headers->FieldByName("IDPERVALOR").AsString());
    index.set_dt_venc(platform::formatDate(headers->FieldByName("DTVENINVOICE").AsDate()));
    write("index", 7, index);

    cot06000::GeraNFRequest note;
    note.set_header_data(headers->Data());
    note.set_item_data(items->Data());
    note.set_message_data(messages->Data());
    note.set_fili_proc("0001");
    note.mutable_data_proc()->set_days(platform::makeDate(2026, 12, 18).days);
    note.set_vr_indice(5.2);
    write("note", 8, note);

    headers->Edit();
    headers->FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Itajaí – cais 3");
    headers->FieldByName("VRPEACRINVOI").SetAsFloat(12.5);
    headers->Post();
    const cot06000::DeltaRequest changedHeader = deltaOf(*headers);
    write("invoice_change", 4, changedHeader);
    headers->CancelUpdates();
    headers->Delete();
    write("invoice_delete", 4, deltaOf(*headers));
    headers->CancelUpdates();
    // A new invoice with the codes and due date of the first, as the screen would post it.
    std::vector<std::pair<const char*, platform::Value>> copied;
    for (const char* f : {"CDCLIENTE", "CDINDICE", "CDTPBAIXAREC", "DTINVOICE", "DTVENINVOICE"})
        copied.emplace_back(f, headers->FieldByName(f).value());
    headers->Append();
    headers->FieldByName("CDFILIAL").SetAsString("0001");
    headers->FieldByName("NRINVOICE").SetAsString("0000090001");
    for (const auto& [f, v] : copied) headers->FieldByName(f).setValue(v);
    headers->FieldByName("IDGERNFINVOI").SetAsString("N");
    headers->FieldByName("VRPEACRINVOI").SetAsFloat(3);
    headers->Post();
    write("invoice_new", 4, deltaOf(*headers));

    items->First();
    items->Edit();
    items->FieldByName("VRUNITEINVOI").SetAsFloat(1234.5);
    items->FieldByName("VRITEM").SetAsFloat(1296.225);
    items->Post();
    items->Last();
    items->Delete();
    items->Append();
    items->FieldByName("CDFILIAL").SetAsString("0001");
    items->FieldByName("NRINVOICE").SetAsString(number);
    items->FieldByName("NRSEQITINVOI").SetAsString("99");
    items->FieldByName("CDPRODUTO").SetAsString(items->FieldByName("CDPRODUTO").AsString());
    items->FieldByName("VRUNITEINVOI").SetAsFloat(10);
    items->FieldByName("VRITEM").SetAsFloat(11);
    items->Post();
    const cot06000::DeltaRequest changedItems = deltaOf(*items);
    write("items_changes", 5, changedItems);

    messages->Append();
    messages->FieldByName("CDMENSAGEM").SetAsString("001");
    messages->FieldByName("DSDADOADIINV").SetAsString("Mercadoria destinada à exportação.");
    messages->FieldByName("NRINVOICE").SetAsString(number);
    messages->FieldByName("NRDADOADIINV").SetAsString("9");
    messages->FieldByName("CDFILIAL").SetAsString("0001");
    messages->Post();
    write("message_new", 6, deltaOf(*messages));

    write("ping", 9, cot06000::Empty());
    cot06000::LoginRequest login;
    login.set_usuario("maria");
    login.set_senha("senha-de-teste");
    write("login", 10, login);
    cot06000::TrocarSenhaRequest change;
    change.set_usuario("maria");
    change.set_senha_atual("senha-de-teste");
    change.set_senha_nova("outra-senha-longa");
    write("change_password", 11, change);
    write("session", 12, cot06000::Empty());

    // The note's life, an invoice's own header, the store, the history, the note's XML: of
    // an invoice with a note when the demo has one.
    server::InvoiceFilter noted{"S", "", "T", "", "T", std::nullopt, std::nullopt};
    auto withNote = dataset(server::getInvoice(*db, nullptr, noted, stats, {}), invoice::headerFields());
    cot06000::InvoiceKey notedKey = key;
    if (withNote->RecordCount() > 0) {
        withNote->First();
        notedKey.set_cd_filial(withNote->FieldByName("CDFILIAL").AsString());
        notedKey.set_nr_invoice(withNote->FieldByName("NRINVOICE").AsString());
    }
    write("estado_nf", 13, notedKey);
    write("chamadas_nf", 14, notedKey);
    write("transmitir_nf", 15, notedKey);
    write("invoice_row", 17, key);
    write("store_identity", 18, cot06000::Empty());
    write("history", 19, key);
    write("xml_nf", 20, notedKey);
    write("logout", 21, cot06000::Empty());

    // The store with users: logins, sessions of each kind on reads, writes and a note.
    write("login_with_users", 10, login, kNoSession);
    write("change_password_with_users", 11, change, kNoSession);
    write("session_every_role", 12, cot06000::Empty(), kEveryRole);
    write("session_consulta", 12, cot06000::Empty(), kConsulta);
    write("list_no_session", 0, list, kNoSession);
    write("list_consulta", 0, list, kConsulta);
    write("items_ended_session", 2, key, kEnded);
    write("xml_consulta", 20, notedKey, kConsulta);
    write("logout_every_role", 21, cot06000::Empty(), kEveryRole);
    write("logout_no_session", 21, cot06000::Empty(), kNoSession);
    write("note_every_role", 8, note, kEveryRole);
    write("note_consulta", 8, note, kConsulta);
    write("note_forged", 8, note, kForged, "Zm9yamFkby1wb3ItdW0taW50cnVzby1uYS1yZWRlLWxvY2Fs");
    write("invoice_change_forged", 4, changedHeader, kForged, "x");
    write("invoice_change_every_role", 4, changedHeader, kEveryRole);
    write("items_change_consulta", 5, changedItems, kConsulta);
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store.string() + suffix);
    return 0;
}
