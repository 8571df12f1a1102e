/*
 * Shows client inscriptions and product codes through host masks and turns typed product codes
 * back into stored values. The screen's handlers delegate to the cot functions, which ask the host
 * for the mask on each call. An inscription's mask depends on its row's person type, while product
 * codes share one mask for display and storing.
 */
#include "invoice/display_text.h"

#include "host/consiste.h"
#include "host/velmora.h"
#include "invoice/frm_invoice.h"
#include "platform/widgets/mask.h"

#include <cctype>

namespace cot {

std::string inscriptionMask(std::string_view personType) { return host::Consiste::PictPess(personType); }

std::string inscriptionText(const platform::Field& inscription) {
    const platform::Field& personType = inscription.DataSet().FieldByName("IDTPIJURCLIE");
    return platform::FormatMaskText(inscriptionMask(personType.AsString()), inscription.AsString());
}

std::string productCodeText(const platform::Field& productCode) { return productCodeText(productCode.AsString()); }

std::string productCodeText(std::string_view productCode) {
    return platform::FormatMaskText(host::Velmora::DBPict(0), productCode);
}

std::string unmaskedText(std::string_view mask, std::string_view text) {
    const std::string raw = platform::maskedValue(mask, text);
    // What the mask dropped must be its literals (and blanks), never typed data.
    std::size_t next = 0;
    // Walks the text with `next` marking the first raw character not yet matched: for text
    // "12.345" and raw "12345", the dot is skipped and `next` ends at 5.
    for (const char c : text) {
        if (next < raw.size() && raw[next] == c) {
            ++next;
            continue;
        }
        // Bytes from 0x80 up belong to non-ASCII characters and count as typed data, whatever
        // isalnum says of them.
        if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)))
            return std::string(text);
    }
    // A raw value with characters not found in order in the text is rejected too, keeping the text
    // as typed.
    return next == raw.size() ? raw : std::string(text);
}

}  // namespace cot

// The screen's display handlers: each formats the value of its own row, for display and
// for editing alike.
std::string TfrmInvoice::cdsInvoiceNRINSJURCLIEGetText(const platform::Field& Sender, bool) {
    return cot::inscriptionText(Sender);
}

std::string TfrmInvoice::adqClientesNRINSJURCLIEGetText(const platform::Field& Sender, bool) {
    return cot::inscriptionText(Sender);
}

std::string TfrmInvoice::adqClientesAuxNRINSJURCLIEGetText(const platform::Field& Sender, bool) {
    return cot::inscriptionText(Sender);
}

std::string TfrmInvoice::cdsItensCDPRODUTOGetText(const platform::Field& Sender, bool) {
    return cot::productCodeText(Sender);
}

std::string TfrmInvoice::adqProdutosCDPRODUTOGetText(const platform::Field& Sender, bool) {
    return cot::productCodeText(Sender);
}

std::string TfrmInvoice::adqProdutosAuxCDPRODUTOGetText(const platform::Field& Sender, bool) {
    return cot::productCodeText(Sender);
}

void TfrmInvoice::cdsItensCDPRODUTOSetText(platform::Field& Sender, const std::string& Text) {
    Sender.SetAsString(cot::unmaskedText(host::Velmora::DBPict(0), Text));
}
