// Field definitions of the invoice screen's datasets, shared by the screen and the server.
#pragma once

#include "db/fields/fields_export.h"

#include "platform/data/field_def.h"

namespace invoice {

INVOICE_FIELDS_EXPORT platform::FieldDefs headerFields();  // cdsInvoice, 47 fields
INVOICE_FIELDS_EXPORT platform::FieldDefs itemFields();  // cdsItens, 9 fields
INVOICE_FIELDS_EXPORT platform::FieldDefs messageFields();  // cdsDadosAdi, 5 fields
INVOICE_FIELDS_EXPORT platform::FieldDefs maxFields();  // cdsMax: MAX
INVOICE_FIELDS_EXPORT platform::FieldDefs movIndiceFields();  // cdsMovIndice: VRINDICE
// The note of an invoice with the tax authority: its state (GetEstadoNF, one row; the
// screen's cdsEstadoNF) and the calls made for it (GetChamadasNF).
INVOICE_FIELDS_EXPORT platform::FieldDefs noteStateFields();
INVOICE_FIELDS_EXPORT platform::FieldDefs noteCallFields();
// The events of the notes an invoice had (GetEventosNF), and one voiding of numbers
// (InutilizarNumerosNF).
INVOICE_FIELDS_EXPORT platform::FieldDefs eventFields();
INVOICE_FIELDS_EXPORT platform::FieldDefs voidingFields();
// The NF-e contingency as switched last (ContingenciaNF): IDCONTINGENCIA "SVC" or "nao".
INVOICE_FIELDS_EXPORT platform::FieldDefs contingencyFields();

// Stored tables behind the datasets, named to the host's local-cache refresh.
inline constexpr const char* kHeaderTable = "INVOICE";
inline constexpr const char* kItemTable = "ITEMINVOICE";
inline constexpr const char* kMessageTable = "DADOSADICINV";

}  // namespace invoice
