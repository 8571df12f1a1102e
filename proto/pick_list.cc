/*
 * Turns a list of codes into one length-prefixed text and back; the decoder moves one position
 * forward through the text and refuses whatever the encoder could not have written.
 */
#include "proto/pick_list.h"

namespace rdm {

std::string encodePickList(const std::vector<std::string>& codes) {
    std::string out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(codes[i].size());
        out += ':';
        out += codes[i];
    }
    return out;
}

std::vector<std::string> decodePickList(std::string_view text) {
    std::vector<std::string> codes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!codes.empty()) {
            if (text[pos] != ',') throw PickListError("lista de códigos mal formada: falta a vírgula");
            ++pos;
        }
        const std::size_t start = pos;
        std::size_t length = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // At most nine digits, so the length cannot overflow before it is compared with the
            // text.
            if (pos - start >= 9) throw PickListError("lista de códigos mal formada: tamanho grande demais");
            length = length * 10 + static_cast<std::size_t>(text[pos] - '0');
            ++pos;
        }
        // Also refuses a trailing comma: after "1:a," no digit follows, so pos is still start.
        if (pos == start || (text[start] == '0' && pos - start > 1))
            throw PickListError("lista de códigos mal formada: tamanho inválido");
        if (pos >= text.size() || text[pos] != ':') throw PickListError("lista de códigos mal formada: falta ':'");
        ++pos;
        // pos is at most the size here, so the subtraction cannot wrap, and substr below gets the
        // full length.
        if (length > text.size() - pos) throw PickListError("lista de códigos mal formada: código incompleto");
        codes.emplace_back(text.substr(pos, length));
        pos += length;
    }
    return codes;
}

}  // namespace rdm
