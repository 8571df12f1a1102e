/*
 * Lets the user pick one row or several from a dataset through the platform's modal dialogs. Both
 * entry points resolve the dataset first, raising an error when there is none, and return false
 * without opening the list when it is closed or has no rows. The single pick returns only the
 * dialog's answer, while the multi pick also translates between the caller's encoded list of keys
 * and the row numbers the dialog works with.
 */
#include "host/pesquisa.h"

#include "host/adoib_query.h"
#include "platform/data/errors.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/dialogs.h"
#include "proto/pick_list.h"

#include <algorithm>

namespace host {
namespace {

constexpr const char* kNoRows = "Nenhum registro encontrado.";
constexpr const char* kDefaultTitle = "Pesquisa";

platform::ClientDataSet& dataSetOf(platform::DataSource* source) {
    platform::ClientDataSet* ds = source ? source->DataSet() : nullptr;
    if (!ds) throw platform::Error("A pesquisa não tem dados associados.");
    return *ds;
}

bool hasRows(const platform::ClientDataSet& ds) { return ds.Active() && ds.rowCountShown() > 0; }

}  // namespace

bool Pesquisa::Pesquisar(platform::DataSource* dataSource, const std::string& title, bool reopen, bool emptyMessage) {
    platform::ClientDataSet& ds = dataSetOf(dataSource);
    if (reopen) {
        // A dataset with no TADOIBQuery behind it is not reopened and is listed as it stands.
        if (TADOIBQuery* q = TADOIBQuery::FromDataSet(&ds)) q->Open();
    }
    if (!hasRows(ds)) {
        if (emptyMessage) platform::dialogs().information(kNoRows);
        return false;
    }
    return platform::dialogs().pickOne(platform::PickRequest{&ds, title.empty() ? kDefaultTitle : title});
}

bool Pesqlista::PesquisaLista(platform::DataSource* dataSource, std::string_view keyField, const std::string& titles,
                              bool clearOnCancel, std::string& list) {
    platform::ClientDataSet& ds = dataSetOf(dataSource);
    // "Clientes|Nada" gives the title "Clientes" and the empty text "Nada"; without a bar the
    // whole text is the title.
    const std::size_t bar = titles.find('|');
    std::string title = titles.substr(0, bar);
    std::string emptyText = bar == std::string::npos ? std::string() : titles.substr(bar + 1);
    if (title.empty()) title = kDefaultTitle;
    if (emptyText.empty()) emptyText = kNoRows;

    if (!hasRows(ds)) {
        platform::dialogs().information(emptyText);
        return false;
    }
    const int key = ds.FieldByName(keyField).index();  // raises naming a missing field
    auto keyAt = [&](int row) {
        std::string v;
        ds.withRow(row, [&] { v = ds.field(key).AsString(); });
        return v;
    };

    std::vector<int> rows;
    if (!list.empty()) {
        std::vector<std::string> kept;
        try {
            kept = rdm::decodePickList(list);
        } catch (const rdm::PickListError&) {
            kept.clear();  // a list in another form starts the pick empty
        }
        // binary_search below needs the keys sorted; the decoded list may come in another order.
        std::sort(kept.begin(), kept.end());
        for (int r = 0; r < ds.rowCountShown(); ++r)
            if (std::binary_search(kept.begin(), kept.end(), keyAt(r))) rows.push_back(r);
    }
    // rows goes in as the initial picks and comes back as the user's choice.
    if (!platform::dialogs().pickMany(platform::PickRequest{&ds, title}, rows)) {
        if (clearOnCancel) list.clear();
        return false;
    }

    // Puts the picks in row order whatever order the dialog left them in: 4, 1 becomes 1, 4.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> codes;
    codes.reserve(rows.size());
    for (int r : rows) codes.push_back(keyAt(r));
    list = rdm::encodePickList(codes);
    return true;
}

}  // namespace host
