/*
 * Prepares a report designer for a note's XML and reads the note's state from a packet.
 */
#include "host/danfe.h"

#include "platform/data/packet.h"

namespace host {

void setUpDanfe(TReportDesigner& designer, std::string xml, std::string state) {
    designer.ReportName = "DANFE";
    designer.Documents["NFE"] = std::move(xml);
    // The closure owns the state because the event runs after this function has returned; a report
    // without that parameter is left alone.
    designer.BeforeGetQueryParams = [state = std::move(state)](TReportParams& params, bool&) {
        if (ExistParam(params, "P_SITUACAO")) params.ParamByName("P_SITUACAO").SetAsString(state);
    };
}

std::string noteStateOf(const std::string& estadoPayload) {
    const platform::Packet p = platform::Packet::decode(estadoPayload);
    const int column = p.fieldIndex("IDSITUACAONFE");
    if (column < 0 || p.rowCount() == 0) return {};
    return std::string(p.text(static_cast<std::size_t>(column), 0));
}

}  // namespace host
