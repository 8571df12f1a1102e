/*
 * Turns a Note into the UTF-8 text of an unsigned NF-e by growing a libxml2 tree from top to
 * bottom. The entry function checks the limits of the whole note, computes the access key, and
 * then calls one helper per group. Each helper appends to the node it is given, so the order of
 * calls is the order of elements in the result and must follow the layout. Values are checked as
 * they are written, and a LayoutError thrown midway discards the unfinished tree. Item amounts are
 * added in integer cents, and that one sum feeds both the totals and the payment.
 */
#include "server/nfe/nfe_xml.h"

#include "server/nfe/access_key.h"
#include "server/nfe/layout_text.h"
#include "server/nfe/operation.h"

#include <libxml/tree.h>

#include <memory>

namespace server::nfe {
namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Children inherit the parent's namespace; xmlNewTextChild escapes the content.
xmlNodePtr add(xmlNodePtr parent, const char* name, const std::string& content) {
    return xmlNewTextChild(parent, nullptr, x(name), x(content.c_str()));
}
xmlNodePtr group(xmlNodePtr parent, const char* name) { return xmlNewChild(parent, nullptr, x(name), nullptr); }

// Pads to two places, 7 to "07" and 12 to "12"; a larger number keeps its digits.
std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string idStrangerText(const std::string& id) {
    // The layout takes 5 to 20 characters without blanks; an empty one says the buyer has none.
    std::string compact;
    // Blanks go before the length is measured: "AB 12 3" becomes "AB123", which just reaches the
    // minimum of 5.
    for (char c : id)
        if (c != ' ' && c != '\t') compact += c;
    // Returned before layoutText, whose minimum of 5 characters is not meant for a buyer without
    // an identification.
    if (compact.empty()) return compact;
    return layoutText(compact, 5, 20, "A identificação do cliente estrangeiro");
}

// Writes the address of either party. `issuer` makes the postal code mandatory, and `who` ("da
// empresa", "do cliente") completes the error messages.
void addAddress(xmlNodePtr parent, const char* name, const Address& a, bool issuer, const std::string& who) {
    xmlNodePtr e = group(parent, name);
    add(e, "xLgr", layoutText(a.street, 2, 60, "O logradouro " + who));
    add(e, "nro", a.number.empty() ? "S/N" : layoutText(a.number, 1, 60, "O número do endereço " + who));
    if (!a.complement.empty()) add(e, "xCpl", layoutText(a.complement, 1, 60, "O complemento " + who));
    add(e, "xBairro", layoutText(a.district, 2, 60, "O bairro " + who));
    // Comparing the code with its own digits refuses other characters: "35-5030" has 7 characters
    // but only 6 digits.
    if (a.municipalityCode.size() != 7 || digitsOf(a.municipalityCode) != a.municipalityCode)
        throw LayoutError("O código IBGE do município " + who + " (\"" + a.municipalityCode + "\") não tem 7 dígitos.");
    add(e, "cMun", a.municipalityCode);
    add(e, "xMun", layoutText(a.municipality, 2, 60, "O município " + who));
    add(e, "UF", a.state);
    // A client without a postal code gets no CEP element, which is how a foreign address passes;
    // one that is present must have 8 characters.
    if (issuer || !a.postalCode.empty()) {
        if (a.postalCode.size() != 8) throw LayoutError("O CEP " + who + " não tem 8 dígitos.");
        add(e, "CEP", a.postalCode);
    }
    const std::string country = digitsOf(a.countryCode);
    // Accepts "1058"; refuses an empty code, "10580" for its length and "BR1" for its letters.
    if (country.empty() || country.size() > 4 || country != a.countryCode)
        throw LayoutError("O código do país " + who + " (\"" + a.countryCode + "\") não é um código de até 4 dígitos.");
    add(e, "cPais", country);
    add(e, "xPais", layoutText(a.country, 2, 60, "O nome do país " + who));
}

void addIde(xmlNodePtr inf, const Note& n, const Operation& op, const std::string& key) {
    xmlNodePtr ide = group(inf, "ide");
    add(ide, "cUF", twoDigits(n.stateCode));
    add(ide, "cNF", n.randomCode);
    add(ide, "natOp", op.natOp);
    add(ide, "mod", "55");
    add(ide, "serie", std::to_string(n.series));
    add(ide, "nNF", std::to_string(n.number));
    // The year needs no padding because buildNFeXml admits only 2000 to 2099. March 7, 2025 gives
    // "2025-03-07T", followed by the issue time as it was received.
    add(ide, "dhEmi", std::to_string(n.year) + "-" + twoDigits(n.month) + "-" + twoDigits(n.day) + "T" + n.issueTime);
    add(ide, "tpNF", "1");
    add(ide, "idDest", std::to_string(op.idDest));
    add(ide, "cMunFG", n.issuer.address.municipalityCode);
    add(ide, "tpImp", "1");
    add(ide, "tpEmis", std::to_string(n.emissionType));
    // The access key has 44 digits, so position 43 is the last one, its check digit.
    add(ide, "cDV", key.substr(43));
    add(ide, "tpAmb", n.production ? "1" : "2");
    add(ide, "finNFe", "1");
    add(ide, "indFinal", "0");
    add(ide, "indPres", "9");
    add(ide, "procEmi", "0");
    add(ide, "verProc", "COT06000 4.00");
    // Type 1 is normal emission; any other is a contingency and must state when it began and why,
    // in 15 to 256 characters.
    if (n.emissionType != 1) {
        add(ide, "dhCont", n.contingencyStart);
        add(ide, "xJust", layoutText(n.contingencyReason, 15, 256, "A justificativa da contingência"));
    }
}

void addEmit(xmlNodePtr inf, const Issuer& e) {
    xmlNodePtr emit = group(inf, "emit");
    add(emit, "CNPJ", e.cnpj);
    add(emit, "xNome", layoutText(e.name, 2, 60, "O nome da empresa"));
    addAddress(emit, "enderEmit", e.address, true, "da empresa");
    // "ISENTO" is kept as a word and anything else is reduced to digits, so "123.456.789" becomes
    // "123456789". The comparison is exact: "isento" leaves no digits and is refused below.
    const std::string ie = e.stateInscription == "ISENTO" ? e.stateInscription : digitsOf(e.stateInscription);
    if (ie != "ISENTO" && (ie.size() < 2 || ie.size() > 14))
        throw LayoutError("A inscrição estadual da empresa (\"" + e.stateInscription +
                          "\") não está cadastrada ou não tem de 2 a 14 dígitos.");
    add(emit, "IE", ie);
    // The length is tested first, so an empty regime is refused before its first character is
    // read.
    if (e.taxRegime.size() != 1 || e.taxRegime[0] < '1' || e.taxRegime[0] > '4')
        throw LayoutError("O regime tributário da empresa (\"" + e.taxRegime + "\") não é um de 1 a 4.");
    add(emit, "CRT", e.taxRegime);
}

void addDest(xmlNodePtr inf, const Recipient& r, bool production) {
    xmlNodePtr dest = group(inf, "dest");
    // Exactly one identification is written, chosen by kind. A recipient from readRecipient
    // already has 14 digits for a company or 11 for a person.
    switch (r.kind) {
    case RecipientKind::Foreign: add(dest, "idEstrangeiro", idStrangerText(r.id)); break;
    case RecipientKind::Company: add(dest, "CNPJ", r.id); break;
    case RecipientKind::Person: add(dest, "CPF", r.id); break;
    }
    // In homologation the authority accepts only its fixed recipient name; the client's own
    // is checked all the same, so a name production would refuse is found there first.
    const std::string name = layoutText(r.name, 2, 60, "O nome do cliente");
    add(dest, "xNome", production ? name : std::string(kHomologationRecipient));
    addAddress(dest, "enderDest", r.address, false, "do cliente");
    // A company is an ICMS taxpayer with its inscription (1) or exempt from it (2); abroad, 9.
    if (r.kind != RecipientKind::Company) {
        // Persons and foreign clients stop here: an inscription is neither checked nor written for
        // them.
        add(dest, "indIEDest", "9");
    } else if (r.stateInscription == "ISENTO") {
        add(dest, "indIEDest", "2");
    } else {
        // "ISENTO" was dealt with above, so what is left has to be digits only.
        if (r.stateInscription.size() < 2 || r.stateInscription.size() > 14 ||
            digitsOf(r.stateInscription) != r.stateInscription)
            throw LayoutError("A inscrição estadual do cliente (\"" + r.stateInscription +
                              "\") não tem de 2 a 14 dígitos.");
        add(dest, "indIEDest", "1");
        add(dest, "IE", r.stateInscription);
    }
}

// `index` counts from 1 and serves both as nItem and in the error messages.
void addItem(xmlNodePtr inf, const Item& it, const Operation& op, std::size_t index) {
    const std::string which = "do item " + std::to_string(index);
    xmlNodePtr det = group(inf, "det");
    xmlNewProp(det, x("nItem"), x(std::to_string(index).c_str()));
    xmlNodePtr prod = group(det, "prod");
    add(prod, "cProd", layoutText(it.code, 1, 60, "O código do produto " + which));
    add(prod, "cEAN", "SEM GTIN");
    add(prod, "xProd", layoutText(it.name, 1, 120, "O nome do produto " + which));
    if (it.ncm.size() != 8 || digitsOf(it.ncm) != it.ncm)
        throw LayoutError("O NCM do produto " + it.code + " (\"" + it.ncm + "\") não está cadastrado com 8 dígitos.");
    add(prod, "NCM", it.ncm);
    add(prod, "CFOP", itemCfop(it, op));
    const std::string unit = layoutText(it.unit, 1, 6, "A unidade do produto " + it.code);
    // The quantity is fixed at 1, so one text serves as unit price and as product value, and the
    // two cannot differ by rounding. Another quantity would need a value of its own.
    const std::string value = centsText(it.cents);
    add(prod, "uCom", unit);
    add(prod, "qCom", "1");
    add(prod, "vUnCom", value);
    add(prod, "vProd", value);
    add(prod, "cEANTrib", "SEM GTIN");
    add(prod, "uTrib", unit);
    add(prod, "qTrib", "1");
    add(prod, "vUnTrib", value);
    // Marks the item as part of the note's total, in step with the sum in buildNFeXml, which takes
    // in every item.
    add(prod, "indTot", "1");

    // Export, and the sale with the specific purpose of export alike: ICMS not levied (41),
    // IPI not levied on the way out (53), PIS and COFINS without incidence (08).
    xmlNodePtr tax = group(det, "imposto");
    // group returns the node it creates, so nested calls build from the outside in: ICMS first,
    // then ICMS40 inside it.
    xmlNodePtr icms = group(group(tax, "ICMS"), "ICMS40");
    add(icms, "orig", "0");
    add(icms, "CST", "41");
    xmlNodePtr ipi = group(tax, "IPI");
    add(ipi, "cEnq", "999");
    add(group(ipi, "IPINT"), "CST", "53");
    add(group(group(tax, "PIS"), "PISNT"), "CST", "08");
    add(group(group(tax, "COFINS"), "COFINSNT"), "CST", "08");
}

// With the taxes, freight and discounts at zero, the note's value equals that of its products:
// items of 1000 and 2550 cents give 3550 for both. The zero fields come in two loops because vProd
// stands between them in the layout.
void addTotal(xmlNodePtr inf, std::int64_t cents) {
    xmlNodePtr t = group(group(inf, "total"), "ICMSTot");
    for (const char* zero : {"vBC", "vICMS", "vICMSDeson", "vFCP", "vBCST", "vST", "vFCPST", "vFCPSTRet"})
        add(t, zero, "0.00");
    add(t, "vProd", centsText(cents));
    for (const char* zero : {"vFrete", "vSeg", "vDesc", "vII", "vIPI", "vIPIDevol", "vPIS", "vCOFINS", "vOutro"})
        add(t, zero, "0.00");
    add(t, "vNF", centsText(cents));
}

// Declares the whole total as a single payment; code 99 stands for "other", hence the description
// in xPag.
void addPayment(xmlNodePtr inf, std::int64_t cents) {
    xmlNodePtr pay = group(group(inf, "pag"), "detPag");
    add(pay, "indPag", "1");
    add(pay, "tPag", "99");
    add(pay, "xPag", "Câmbio de exportação");
    add(pay, "vPag", centsText(cents));
}

void addMessages(xmlNodePtr inf, const std::vector<std::string>& messages) {
    std::string joined;
    for (const std::string& m : messages) {
        // The minimum of 0 lets a blank message through, to be skipped on the next line instead of
        // stopping the note.
        const std::string line = layoutText(m, 0, 5000, "Uma mensagem da Nota Fiscal");
        if (line.empty()) continue;
        // The separator goes only between lines that were kept: "A", "" and "B" give "A | B".
        if (!joined.empty()) joined += " | ";
        joined += line;
    }
    if (joined.empty()) return;
    // Measured again after joining, since messages that each fit may together, with their
    // separators, pass 5000 characters.
    add(group(inf, "infAdic"), "infCpl", layoutText(joined, 1, 5000, "O conjunto das mensagens da Nota Fiscal"));
}

}  // namespace

BuiltNFe buildNFeXml(const Note& n) {
    // The limits of the whole note are checked before the key and the tree, both of which rely on
    // these ranges.
    if (n.items.empty()) throw LayoutError("A Nota Fiscal não tem itens.");
    if (n.items.size() > 990)
        throw LayoutError("A NF-e aceita até 990 itens; esta Invoice tem " + std::to_string(n.items.size()) + ".");
    if (n.number < 1 || n.number > 999999999)
        throw LayoutError("O número da Nota Fiscal (" + std::to_string(n.number) + ") passa de 9 dígitos.");
    if (n.series < 0 || n.series > 999) throw LayoutError("A série da Nota Fiscal passa de 3 dígitos.");
    // The access key holds only two digits of the year, so 2025 and 2125 could not be told apart
    // in it.
    if (n.year < 2000 || n.year > 2099) throw LayoutError("A data de emissão está fora do século da NF-e.");
    const std::string issuerCnpj = n.issuer.cnpj;
    if (issuerCnpj.size() != 14 || digitsOf(issuerCnpj) != issuerCnpj)
        throw LayoutError("O CNPJ da empresa (\"" + issuerCnpj + "\") não tem 14 dígitos.");

    BuiltNFe out;
    // Computed before the tree because both the Id of infNFe and the check digit in ide come from
    // it.
    out.accessKey =
        accessKey({n.stateCode, n.year, n.month, n.issuer.cnpj, 55, n.series, n.number, n.emissionType, n.randomCode});

    // The smart pointer frees the whole tree when a helper throws.
    Doc doc(xmlNewDoc(x("1.0")), xmlFreeDoc);
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, x("NFe"), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    // Must come before the first child: group and add copy the parent's namespace when a node is
    // created, not later.
    xmlSetNs(root, xmlNewNs(root, x(kNFeNamespace), nullptr));
    xmlNodePtr inf = group(root, "infNFe");
    xmlNewProp(inf, x("versao"), x("4.00"));
    xmlNewProp(inf, x("Id"), x(("NFe" + out.accessKey).c_str()));

    const Operation op = operationOf(n);
    addIde(inf, n, op, out.accessKey);
    addEmit(inf, n.issuer);
    addDest(inf, n.recipient, n.production);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < n.items.size(); ++i) {
        // Zero is accepted. The message counts items from 1, as nItem does.
        if (n.items[i].cents < 0)
            throw LayoutError("O item " + std::to_string(i + 1) + " tem valor negativo; a NF-e não o aceita.");
        addItem(inf, n.items[i], op, i + 1);
        total += n.items[i].cents;
    }
    addTotal(inf, total);
    add(group(inf, "transp"), "modFrete", "9");
    addPayment(inf, total);
    addMessages(inf, n.messages);
    // The place of exit is written only for an operation abroad, and it comes after infAdic in the
    // layout's order.
    if (op.abroad()) {
        xmlNodePtr exporta = group(inf, "exporta");
        add(exporta, "UFSaidaPais", n.shipmentState);
        add(exporta, "xLocExporta", layoutText(n.shipmentPlace, 1, 60, "O local de embarque"));
    }

    // libxml2 allocates this buffer and leaves it null on failure; it must be released with
    // xmlFree once copied.
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &bytes, &size, "UTF-8");
    if (!bytes) throw LayoutError("O XML da Nota Fiscal não pôde ser escrito.");
    out.xml.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    xmlFree(bytes);
    return out;
}

}  // namespace server::nfe
