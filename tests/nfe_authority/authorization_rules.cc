// Lots of NF-e: each note judged by its signature, its issuer against the
// certificates, its access key against its fields, the base's notes and voided
// numbers, the homologation recipient's name and its issue time; answered at
// once (104 with the protNFe) or by a receipt (103, then 105 for a while, then
// 104).
#include "tests/nfe_authority/authority.h"

#include "tests/nfe_authority/authority_support.h"
#include "tests/nfe_authority/signature_check.h"
#include "tests/nfe_authority/xml_support.h"

#include <cstdio>

namespace standin {
namespace {

constexpr const char* kHomologationName = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

struct Verdict {
    std::string status, reason;
};

// cUF AAMM CNPJ mod serie nNF tpEmis cNF cDV of the note's own fields.
std::string keyOfFields(xmlNode* inf) {
    const std::string dhEmi = textAt(inf, {"ide", "dhEmi"});
    // A date too short to hold year and month gives an empty result, which can't equal the
    // 44-character key, so judgeNote refuses with 502.
    if (dhEmi.size() < 7) return {};
    // Three digits or nine, plus the terminating zero. Padding turns series 1 into "001" and
    // number 123 into "000000123".
    char serie[4], nNF[10];
    try {
        std::snprintf(serie, sizeof serie, "%03d", std::stoi(textAt(inf, {"ide", "serie"})));
        std::snprintf(nNF, sizeof nNF, "%09lld", std::stoll(textAt(inf, {"ide", "nNF"})));
    } catch (const std::exception&) {
        return {};
    }
    // The year and month come from fixed places: "2025-03-07T10:00:00-03:00" gives "25" and "03".
    // With fields of the usual width the parts add up to 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 + 1 = 44
    // characters. The last one is the cDV field as given, not a calculated digit.
    return textAt(inf, {"ide", "cUF"}) + dhEmi.substr(2, 2) + dhEmi.substr(5, 2) + textAt(inf, {"emit", "CNPJ"}) +
           textAt(inf, {"ide", "mod"}) + serie + nNF + textAt(inf, {"ide", "tpEmis"}) + textAt(inf, {"ide", "cNF"}) +
           textAt(inf, {"ide", "cDV"});
}

std::string digestValue(xmlNode* nfe) {
    xmlNode* signature = child(nfe, "Signature", kDsigNs);
    xmlNode* signedInfo = child(signature, "SignedInfo", kDsigNs);
    xmlNode* reference = child(signedInfo, "Reference", kDsigNs);
    xmlNode* digest = child(reference, "DigestValue", kDsigNs);
    if (!digest) return {};
    // xmlNodeGetContent hands over an allocated copy, so the text is copied into the string and
    // then freed here.
    xmlChar* text = xmlNodeGetContent(digest);
    std::string value = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return value;
}

std::string duplicityDetail(const NoteRecord& n) { return "[nProt:" + n.protocol + "][dhAut: " + n.received + "]"; }

}  // namespace

NoteOutcome Authority::judgeNote(const Request& r, xmlNode* nfe) {
    xmlNode* inf = child(nfe, "infNFe");
    const std::string id = attribute(inf, "Id");
    NoteOutcome result;
    // The Id is "NFe" plus the 44 digits, 47 in all, so dropping three characters leaves the key.
    // Any other length is answered with 44 zeros, which keeps the key's width.
    result.key = id.size() == 47 ? id.substr(3) : std::string(44, '0');
    result.received = brasiliaTime(r.now);
    const std::string cnpj = textAt(inf, {"emit", "CNPJ"});
    const std::string environment = textAt(inf, {"ide", "tpAmb"});
    // std::stoi and std::stoll throw on text without a number, so this needs the schema check that
    // authorization makes before it calls judgeNote.
    const int model = std::stoi(textAt(inf, {"ide", "mod"}));
    const int series = std::stoi(textAt(inf, {"ide", "serie"}));
    const std::int64_t number = std::stoll(textAt(inf, {"ide", "nNF"}));
    auto refuse = [&](const char* status, std::string reason) {
        result.status = status;
        result.reason = std::move(reason);
        return result;
    };

    const SignatureVerdict signature = checkSignature(r.message, nfe, inf);
    if (signature.result == SignatureVerdict::Result::WrongForm)
        return refuse("298", "Rejeição: Assinatura difere do padrão do Sistema");
    if (signature.result == SignatureVerdict::Result::WrongValue)
        return refuse("297", "Rejeição: Assinatura difere do calculado");
    if (r.clientCnpj.empty()) return refuse("280", "Rejeição: Certificado Transmissor inválido");
    if (!sameCnpjBase(signature.signerCnpj, cnpj) || !sameCnpjBase(r.clientCnpj, cnpj))
        return refuse("213",
                      "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base "
                      "do Certificado Digital");
    if (environment != config_.environment)
        return refuse("252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento");
    if (!validAccessKey(result.key)) return refuse("236", "Rejeição: Chave de Acesso com dígito verificador inválido");
    // The key is compared with the fields before the base is searched, so a note whose key and
    // contents disagree is not counted as a duplicate.
    if (keyOfFields(inf) != result.key)
        return refuse("502",
                      "Rejeição: Chave de Acesso difere da concatenação dos "
                      "campos correspondentes");

    // The duplicate lot is counted even though the note is refused. The pointer stays valid for
    // the message, because countLot only raises a counter in the note held in the map.
    if (const NoteRecord* same = base_.noteByKey(result.key)) {
        base_.countLot(result.key);
        return refuse("204", "Rejeição: Duplicidade de NF-e " + duplicityDetail(*same));
    }
    // Reached only when the key is new, so a match means that another key took the same number,
    // for example one with a different cNF.
    if (const NoteRecord* other = base_.noteByNumber(cnpj, model, series, number, environment))
        return refuse("539",
                      "Rejeição: Duplicidade de NF-e, com diferença na "
                      "Chave de Acesso [chNFe: " +
                          other->key + "]" + duplicityDetail(*other));
    if (base_.voidingOf(cnpj, model, series, number, environment))
        return refuse("206", "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ");

    if (environment == "2" && child(inf, "dest") && textAt(inf, {"dest", "xNome"}) != kHomologationName)
        return refuse("598", std::string("Rejeição: NF-e emitida em ambiente de "
                                         "homologação com Razão Social do "
                                         "destinatário diferente de ") +
                                 kHomologationName);
    const std::int64_t issued = parseDateTime(textAt(inf, {"ide", "dhEmi"}));
    // The limit itself is allowed: with a tolerance of 300 seconds, a note issued 300 seconds
    // ahead passes and one 301 ahead is refused.
    if (issued > r.now + config_.futureToleranceSeconds)
        return refuse("703", "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento");
    // Widening to 64 bits before multiplying keeps a large number of days from overflowing an int;
    // 30 days make 2592000 seconds.
    if (issued < r.now - std::int64_t(config_.oldestIssueDays) * 86400)
        return refuse("228", "Rejeição: Data de Emissão muito atrasada");

    NoteRecord note;
    note.key = result.key;
    note.cnpj = cnpj;
    note.environment = environment;
    note.model = model;
    note.series = series;
    note.number = number;
    // The protocol is drawn after the last refusal, so refused notes use up no number. The key's
    // first two digits are the state code.
    note.protocol = base_.nextNumber(result.key.substr(0, 2), '1');
    note.received = result.received;
    note.receivedAt = r.now;
    note.digest = digestValue(nfe);
    base_.addNote(note);
    result.status = "100";
    result.reason = "Autorizado o uso da NF-e";
    result.protocol = note.protocol;
    result.digest = note.digest;
    return result;
}

Answer Authority::authorization(const Request& r, int forced) {
    xmlNode* root = xmlDocGetRootElement(r.message);
    std::vector<xmlNode*> notes;
    for (xmlNode* c : elementChildren(root))
        if (isElement(c, "NFe")) notes.push_back(c);
    // Every answer carries a state, even a forced one or one for a lot that fails its schema, so
    // this comes first and falls back to 35 when there is no note.
    const std::string uf = stateCodeOr35(notes.empty() ? "" : textAt(child(notes[0], "infNFe"), {"ide", "cUF"}));
    std::string code, reason, tail;
    // A lambda because code and reason are filled in below; it reads them by reference when called
    // at the end.
    auto head = [&] {
        return "<retEnviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
               "versao=\"4.00\">" +
               element("tpAmb", config_.environment) + element("verAplic", config_.verAplic) + element("cStat", code) +
               element("xMotivo", reason) + element("cUF", uf) + element("dhRecbto", brasiliaTime(r.now));
    };
    if (forced) {
        code = std::to_string(forced);
        reason = unavailableReason(forced);
    } else if (!schemas_.problems("enviNFe_v4.00.xsd", r.message).empty()) {
        code = "225";
        reason = "Rejeição: Falha no Schema XML do lote de NFe";
    } else if (textAt(root, {"indSinc"}) == "1" && notes.size() > 1) {
        code = "452";
        reason =
            "Rejeição: Solicitada resposta síncrona para Lote com mais de uma "
            "NF-e (indSinc=1)";
    } else {
        std::vector<NoteOutcome> results;
        results.reserve(notes.size());
        // Notes are judged in document order, and an accepted one is in the base before the next
        // is looked at. A valid new note sent twice in one lot thus gives 100 and then 204.
        for (xmlNode* nfe : notes) results.push_back(judgeNote(r, nfe));
        if (textAt(root, {"indSinc"}) == "1" && !r.asynchronous) {
            code = "104";
            reason = "Lote processado";
            // This needs at least one outcome; a synchronous lot with more than one note has
            // already been answered 452.
            tail = protNFe(results.front());
        } else {
            code = "103";
            reason = "Lote recebido com sucesso";
            // The judging is already done and only its result is held back: the receipt keeps the
            // outcomes, and receiptPolls sets how many queries have to wait for them.
            const std::string nRec = base_.nextNumber(uf, '9');
            base_.addReceipt({nRec, config_.environment, uf, results, r.receiptPolls});
            tail = "<infRec>" + element("nRec", nRec) + element("tMed", "1") + "</infRec>";
        }
    }
    return {head() + tail + "</retEnviNFe>", "retEnviNFe_v4.00.xsd"};
}

}  // namespace standin
