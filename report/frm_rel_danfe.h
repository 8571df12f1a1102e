// TfrmRelDanfe: the report dialog "COT06003" that previews, prints and saves as PDF the DANFE
// of a note, from the NF-e XML the server returned for it.
#pragma once

#include "host/frm_dados_ger_rel.h"

#include <string>

class TfrmRelDanfe : public host::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelDanfe(QWidget* parent = nullptr);

    // The note's XML (GetXmlNF), its state (GetEstadoNF) and the PDF's suggested name.
    void setNote(std::string xml, std::string state, std::string fileName);
};

// Opens the DANFE dialog of a note modally; it is released when it closes.
void CriaRelDanfe(std::string xml, std::string state, std::string fileName);
