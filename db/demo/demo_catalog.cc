/*
 * Builds the fixed demo data set in memory: companies, fiscal series, branches, clients, currency
 * indexes, settlement types, products and invoice messages. Short lists are written out in full,
 * while clients and products are expanded from compact seeds that get their codes, check digits,
 * street numbers and units computed here. The lists refer to each other only through code strings,
 * such as the company code in series and branches, and nothing here checks that they match.
 * Everything is built once, on the first call to catalog(), and then shared as constant data.
 */
#include "db/demo/demo_catalog.h"

#include "db/demo/check_digits.h"

#include <string_view>

namespace demo {
namespace {

// Client codes are sequence numbers filled with zeros to this width, so the first client's code is
// twenty zeros and a 1.
constexpr int kClientCodeWidth = 21;
// Country codes are text of four characters, because several of the foreign ones below start with
// a zero that a number would lose.
constexpr const char* kBrazil = "1058";

// Pads on the left: 7 with width 5 gives "00007". A number longer than the width is kept whole, so
// 123456 with width 5 stays "123456". The comparison comes before the subtraction because the
// sizes are unsigned and a negative difference would wrap to a huge length. Meant for numbers from
// zero up, since a minus sign would end up after the zeros.
std::string zeroFilled(int number, std::size_t width) {
    std::string digits = std::to_string(number);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// The parameters come in a different order from the fields of the result: the municipality code is
// passed first but stored after the state code. All of them are strings, so the compiler won't
// notice a swap, and a change to the field order of Place has to be repeated here and in abroad().
Place brazilian(std::string municipalityCode, std::string municipality, std::string stateCode, std::string state,
                std::string ibge) {
    return {kBrazil,  std::move(stateCode), std::move(municipalityCode), std::move(municipality), std::move(state),
            "Brasil", std::move(ibge)};
}

// Foreign addresses carry the state "EX" (exterior) and the municipality code "9999".
Place abroad(std::string countryCode, std::string city, std::string country) {
    // The last field, which holds the IBGE code of a Brazilian municipality, stays empty for a
    // foreign place.
    return {std::move(countryCode), "EX", "9999", std::move(city), "Exterior", std::move(country), ""};
}

// The codes "01" and "02" are what series() and branches() refer to, so renaming one means
// changing it there as well. The tax number is given as twelve base digits and completed with its
// two check digits. The street number appears twice, inside the address and again as a field of
// its own, and here both are typed by hand, unlike for clients, so they must be edited together.
std::vector<Company> companies() {
    return {
        {"01", "Exportadora Vale Verde S.A.", "Av. Paulista, 1842 – 15º andar", "01310-200",
         cnpjWithCheckDigits("473521860001"), brazilian("0001", "São Paulo", "SP", "São Paulo", "3550308"),
         "110042490114", "3", "1842", "Bela Vista"},
        {"02", "Vale Verde Agroindustrial Ltda.", "Av. Ayrton Senna da Silva, 500", "83203-000",
         cnpjWithCheckDigits("189034270001"), brazilian("0003", "Paranaguá", "PR", "Paraná", "4118204"), "9054321876",
         "3", "500", "Vila Guarani"},
    };
}

// A series is identified by company and series code together: "001" exists for both companies, so
// a lookup by series code alone would be ambiguous.
std::vector<FiscalSeries> series() {
    return {
        {"01", "001", "Série 1 – Matriz"},
        {"01", "002", "Série 2 – Santos"},
        {"01", "003", "Série 3 – Reserva"},
        {"02", "001", "Série 1 – Paranaguá"},
    };
}

// Itajaí issues in series "003", which only company 01 registered: the branch is left out
// wherever a branch must have a registered series.
std::vector<Branch> branches() {
    // The second value is the company and the last one the series. The first three branches find
    // their pair in series(), for example "01" with "002" for Santos. The last one asks for "02"
    // with "003", which has no entry there. Adding that pair to series() would remove the one case
    // of a branch without a registered series.
    return {
        {"0001", "01", "Matriz – São Paulo", "001"},
        {"0002", "01", "Filial Santos", "002"},
        {"0003", "02", "Filial Paranaguá", "001"},
        {kBranchWithoutSeries, "02", "Filial Itajaí", "003"},
    };
}

// Holds only what can't be computed; clients() derives the code, the full inscription, the street
// number and the state inscription. The views don't own their text, which works because the seeds
// are filled from string literals that live as long as the program.
struct ClientSeed {
    PersonType type;
    std::string_view idBase;  // CNPJ (12) or CPF (9) base digits, or the foreign inscription
    std::string_view tradeName, corporateName, address, complement, district, postalCode;
    Place place;
};

std::vector<Client> clients() {
    using P = PersonType;
    // The position in this list decides the client code, so a seed inserted in the middle
    // renumbers all that follow; append new ones at the end to keep existing codes. Values are
    // matched to fields by position, so a missing complement must stay as an empty string, or the
    // district and postal code would move up into the wrong fields. The type must agree with the
    // length of the base digits: twelve for a company, nine for a person.
    const ClientSeed seeds[] = {
        {P::Company, "281947650001", "Atlântico Trading", "Atlântico Comercial Exportadora Ltda.", "Av. Ana Costa, 433",
         "Sala 1207", "Gonzaga", "11060-003", brazilian("0002", "Santos", "SP", "São Paulo", "3548500")},
        {P::Company, "094518270001", "Cerealista Planalto", "Cerealista Planalto Ltda.", "Rodovia BR-163, km 12",
         "Galpão 3", "Distrito Industrial", "78890-000", brazilian("0010", "Sorriso", "MT", "Mato Grosso", "5107925")},
        {P::Company, "763102540001", "Coop. Vale do Ivaí", "Cooperativa Agroindustrial Vale do Ivaí",
         "Rua Paraná, 1500", "", "Centro", "86870-000", brazilian("0011", "Ivaiporã", "PR", "Paraná", "4111506")},
        {P::Company, "518273640001", "Sul Grãos", "Sul Grãos Comércio de Cereais S.A.", "Av. Presidente Vargas, 2100",
         "Bloco B", "Centro", "99010-000", brazilian("0012", "Passo Fundo", "RS", "Rio Grande do Sul", "4314100")},
        {P::Company, "330918450001", "Mineira Cafés Especiais", "Mineira Cafés Especiais Ltda.",
         "Rua Coronel Pedro Alves, 85", "", "Centro", "37002-000",
         brazilian("0013", "Varginha", "MG", "Minas Gerais", "3170701")},
        {P::Company, "129384750001", "Nordeste Frutas", "Nordeste Frutas Tropicais Ltda.", "Rodovia BR-428, km 4",
         "Lote 17", "Zona Rural", "56300-000", brazilian("0014", "Petrolina", "PE", "Pernambuco", "2611101")},
        {P::Company, "847561230001", "Bahia Cacau", "Bahia Cacau e Derivados S.A.", "Av. Itabuna, 980", "", "Centro",
         "45653-000", brazilian("0015", "Ilhéus", "BA", "Bahia", "2913606")},
        {P::Company, "401928370001", "Goiás Agro Trading", "Goiás Agro Trading Ltda.", "Av. T-63, 1200", "Conjunto 804",
         "Setor Bueno", "74230-100", brazilian("0016", "Goiânia", "GO", "Goiás", "5208707")},
        {P::Company, "675849300001", "Porto Seco Campinas", "Porto Seco Campinas Logística Ltda.",
         "Rodovia Santos Dumont, km 66", "", "Jardim Itatinga", "13052-970",
         brazilian("0017", "Campinas", "SP", "São Paulo", "3509502")},
        {P::Company, "213948560001", "Amazônia Castanhas", "Amazônia Castanhas do Brasil Ltda.",
         "Av. Eduardo Ribeiro, 520", "3º andar", "Centro", "69010-001",
         brazilian("0018", "Manaus", "AM", "Amazonas", "1302603")},
        {P::Company, "582931740001", "Frigorífico Catarinense", "Frigorífico Catarinense S.A.", "Rua XV de Novembro, 3000",
         "", "Centro", "89801-000", brazilian("0019", "Chapecó", "SC", "Santa Catarina", "4204202")},
        {P::Company, "904817260001", "Mate Gaúcho", "Ervateira Mate Gaúcho Ltda.", "Rua Sete de Setembro, 455", "",
         "Centro", "98700-000", brazilian("0020", "Ijuí", "RS", "Rio Grande do Sul", "4310207")},
        {P::Person, "318274659", "João Batista Ferreira", "João Batista Ferreira", "Estrada Municipal FRA-020, s/n",
         "Sítio Boa Esperança", "Zona Rural", "14400-000", brazilian("0021", "Franca", "SP", "São Paulo", "3516200")},
        {P::Person, "204918736", "Maria Aparecida Gonçalves", "Maria Aparecida Gonçalves", "Rua Sergipe, 1120",
         "Apto. 52", "Centro", "86010-360", brazilian("0022", "Londrina", "PR", "Paraná", "4113700")},
        {P::Person, "527384910", "Antônio Carlos Ribeiro", "Antônio Carlos Ribeiro", "Av. Rondon Pacheco, 4600",
         "Casa 2", "Tibery", "38405-142", brazilian("0023", "Uberlândia", "MG", "Minas Gerais", "3170206")},
        {P::Person, "639201847", "Luíza Helena Araújo", "Luíza Helena Araújo", "Rua da Matriz, 77", "", "Centro",
         "48903-000", brazilian("0024", "Juazeiro", "BA", "Bahia", "2918407")},
        {P::Person, "472039185", "José Raimundo Conceição", "José Raimundo da Conceição", "Travessa Dom Romualdo, 310",
         "", "Nazaré", "66035-160", brazilian("0025", "Belém", "PA", "Pará", "1501402")},
        {P::Person, "815263047", "Fernanda Lúcia Monteiro", "Fernanda Lúcia Monteiro", "Rua Bocaiúva, 2468", "Sala 3",
         "Centro", "88015-530", brazilian("0026", "Florianópolis", "SC", "Santa Catarina", "4205407")},
        {P::Foreign, "DE813456789", "Hamburg Kaffee Import", "Hamburger Kaffee-Import GmbH", "Am Sandtorkai 54", "",
         "HafenCity", "20457", abroad("0230", "Hamburgo", "Alemanha")},
        {P::Foreign, "NL854321987B01", "Rotterdam Agri Trade", "Rotterdam Agri Trade B.V.", "Wilhelminakade 91",
         "7e verdieping", "Kop van Zuid", "3072 AP", abroad("5738", "Roterdã", "Países Baixos")},
        {P::Foreign, "EIN 76-1234567", "Gulf Coast Foods", "Gulf Coast Foods Inc.", "1200 Port Boulevard", "Suite 400",
         "Harrisburg", "TX 77002", abroad("2496", "Houston", "Estados Unidos")},
        {P::Foreign, "EIN 11-3456789", "Brooklyn Roasters", "Brooklyn Coffee Roasters LLC", "88 Water Street", "",
         "DUMBO", "NY 11201", abroad("2496", "Nova York", "Estados Unidos")},
        {P::Foreign, "USCC 91310115MA1K3", "Shanghai Oriental Grain", "Shanghai Oriental Grain Co., Ltd.",
         "1288 Pudong Avenue", "Floor 21", "Pudong", "200120", abroad("1600", "Xangai", "China")},
        {P::Foreign, "JP 0104-01-123456", "Tokyo Shokuhin", "Tokyo Shokuhin Trading K.K.", "2-7-1 Marunouchi", "",
         "Chiyoda", "100-0005", abroad("3999", "Tóquio", "Japão")},
        {P::Foreign, "CUIT 30-71234567-8", "Alimentos del Plata", "Alimentos del Plata S.A.", "Av. Corrientes 1234",
         "Piso 8", "San Nicolás", "C1043", abroad("0639", "Buenos Aires", "Argentina")},
        {P::Foreign, "RUT 76.123.456-7", "Importadora Andina", "Importadora Andina SpA", "Av. Apoquindo 3000",
         "Oficina 1101", "Las Condes", "7550000", abroad("1589", "Santiago", "Chile")},
        {P::Foreign, "RUT 217654320018", "Montevideo Trading", "Montevideo Trading S.R.L.", "Rambla 25 de Agosto 580",
         "", "Ciudad Vieja", "11000", abroad("8451", "Montevidéu", "Uruguai")},
        {P::Foreign, "PT 509876543", "Mercearia Fina de Lisboa", "Mercearia Fina de Lisboa, Lda.", "Rua Augusta, 210",
         "2º Esq.", "Baixa", "1100-053", abroad("6076", "Lisboa", "Portugal")},
        {P::Foreign, "ES B87654321", "Cafés Castellanos", "Cafés Castellanos S.L.", "Calle de Alcalá, 95", "",
         "Salamanca", "28009", abroad("2453", "Madri", "Espanha")},
        {P::Foreign, "FR 40 123456789", "Épicerie Fine de Paris", "Épicerie Fine de Paris SARL",
         "12 rue du Faubourg Saint-Honoré", "", "8e arrondissement", "75008", abroad("2755", "Paris", "França")},
        {P::Foreign, "IT 12345678901", "Torrefazione Milanese", "Torrefazione Milanese S.p.A.", "Via Torino, 61", "",
         "Centro Storico", "20123", abroad("3867", "Milão", "Itália")},
        {P::Foreign, "GB 123 4567 89", "London Tea & Coffee", "London Tea & Coffee Merchants Ltd", "44 Tooley Street",
         "Unit 5", "Southwark", "SE1 2SZ", abroad("6289", "Londres", "Reino Unido")},
        {P::Foreign, "BE 0456.789.123", "Antwerp Cocoa Traders", "Antwerp Cocoa Traders NV", "Kattendijkdok 12", "",
         "Eilandje", "2000", abroad("0876", "Antuérpia", "Bélgica")},
        {P::Foreign, "BN 123456789RT0001", "Toronto Fine Foods", "Toronto Fine Foods Ltd.", "250 Front Street West", "",
         "Entertainment District", "M5V 3G5", abroad("1490", "Toronto", "Canadá")},
        {P::Foreign, "RFC GGO010203AB1", "Granos del Golfo", "Granos del Golfo S.A. de C.V.", "Av. Independencia 1020",
         "", "Centro", "91700", abroad("4936", "Veracruz", "México")},
        {P::Foreign, "KR 123-45-67890", "Hanbit Food Trading", "Hanbit Food Trading Co.", "100 Sejong-daero", "",
         "Jung-gu", "04524", abroad("1902", "Seul", "Coreia do Sul")},
        {P::Foreign, "TRN 100123456700003", "Gulf Star Trading", "Gulf Star General Trading LLC", "Al Maktoum Road",
         "Office 1402", "Deira", "PO Box 4512", abroad("2445", "Dubai", "Emirados Árabes Unidos")},
        {P::Foreign, "INN 7701234567", "Prodimport", "Prodimport OOO", "Tverskaya ulitsa, 18", "", "Tverskoy", "125009",
         abroad("6769", "Moscou", "Rússia")},
        {P::Foreign, "CHE-123.456.789", "Zürcher Kaffeerösterei", "Zürcher Kaffeerösterei AG", "Bahnhofstrasse 70", "",
         "City", "8001", abroad("7676", "Zurique", "Suíça")},
        {P::Foreign, "TIN 123-456-789", "Nile Sugar Trading", "Nile Sugar Trading Co.", "15 Tahrir Square", "",
         "Downtown", "11511", abroad("2402", "Cairo", "Egito")},
    };
    std::vector<Client> out;
    int number = 0;
    for (const ClientSeed& s : seeds) {
        Client c;
        // The counter is raised before use, so codes start at 1 and zero is never given out.
        c.code = zeroFilled(++number, kClientCodeWidth);
        c.type = s.type;
        // A company's twelve digits become fourteen and a person's nine become eleven. A foreign
        // inscription is kept as written, with its letters, spaces and punctuation, because the
        // Brazilian check digits don't apply to it.
        c.inscription = s.type == P::Company  ? cnpjWithCheckDigits(s.idBase)
                        : s.type == P::Person ? cpfWithCheckDigits(s.idBase)
                                              : std::string(s.idBase);
        c.tradeName = s.tradeName;
        c.corporateName = s.corporateName;
        c.address = s.address;
        c.complement = s.complement;
        c.district = s.district;
        c.postalCode = s.postalCode;
        c.place = s.place;
        // The street number is whatever follows the last comma, so an address ending in ", 433"
        // gives "433" and one ending in ", km 12" gives "km 12". Without a comma the result is
        // "S/N", even if the address contains a number, as many of the foreign ones do.
        const std::size_t comma = s.address.rfind(',');
        // Adding 2 skips the comma and the space after it, so a seed address needs both. Without
        // the space the first character of the number would be cut off, and with a comma as the
        // very last character substr would throw std::out_of_range.
        c.streetNumber = comma == std::string_view::npos ? "S/N" : std::string(s.address.substr(comma + 2));
        // The state inscription of a company reuses the twelve base digits, without check digits.
        // Persons and foreign clients don't get one assigned.
        if (s.type == P::Company) c.stateInscription = std::string(s.idBase);
        out.push_back(std::move(c));
    }
    return out;
}

// The letter and the kind go together: both exchange rates have "M" with CurrencyRate, and the
// percentage has "P" with Percentage. A new index should keep the two in step, as nothing derives
// one from the other.
std::vector<CurrencyIndex> indexes() {
    return {
        {"0001", "Dólar americano – venda", "US$", "M", IndexKind::CurrencyRate},
        {"0002", "Euro – venda", "€", "M", IndexKind::CurrencyRate},
        {"0003", "IGP-M – variação mensal (%)", "%", "P", IndexKind::Percentage},
    };
}

// Each entry carries its own code, so the order here doesn't affect the codes and an entry can be
// added without renumbering the others.
std::vector<SettlementType> settlements() {
    return {
        {"01", "Depósito bancário"},       {"02", "Carta de crédito irrevogável"}, {"03", "Cobrança documentária"},
        {"04", "Pagamento antecipado"},    {"05", "Remessa direta sem saque"},     {"06", "Câmbio à vista"},
        {"07", "Compensação de créditos"},
    };
}

// One entry stands for a whole group of products: products() combines every name with every
// packing, and all of them share the NCM and CFOP given here. The tree code must keep its exact
// form, because it is cut at fixed positions.
struct ProductFamily {
    std::string_view tree;  // group and subgroup, "GG.SSS"
    std::vector<std::string_view> names;
    std::vector<std::string_view> packings;
    std::string_view ncm, cfop;  // one NCM per family; 7101 made here, 7102 bought for resale
};

// The commercial unit of a packing, by its first word.
std::string unitOfPacking(std::string_view packing) {
    // The first match wins, so a longer start has to come before a shorter one that it contains.
    // "granel (m³)" stands before "granel" for that reason: the other way round, ethanol in bulk
    // would be sold by the ton instead of by the cubic metre. Matching is by exact bytes, so upper
    // case or a different spelling of "m³" would not be found.
    static const std::pair<std::string_view, std::string_view> units[] = {
        {"saca", "SC"},    {"saco", "SC"},    {"big", "BAG"},       {"bag", "BAG"},    {"granel (m³)", "M3"},
        {"granel", "TON"}, {"pacote", "PCT"}, {"cx.", "CX"},        {"caixa", "CX"},   {"pote", "POTE"},
        {"tambor", "TB"},  {"pallet", "PLT"}, {"reefer", "CONT"},   {"inteiro", "UN"}, {"meio", "UN"},
        {"fardo", "FD"},   {"lata", "LT"},    {"isotanque", "ISO"},
    };
    // substr stops at the end of the text, so a packing shorter than the start it is compared with
    // simply doesn't match. "cx. 10 × 500 g" gives CX, and "big bag 1 t" gives BAG through its
    // first word.
    for (const auto& [start, unit] : units)
        if (packing.substr(0, start.size()) == start) return std::string(unit);
    // Each packing listed in products() matches one of the starts above. The fallback takes effect
    // for a new packing whose first word isn't in the table, which then silently counts as single
    // units.
    return "UN";
}

// Every name of a family in every packing; the code is group, subgroup and a sequence.
std::vector<Product> products() {
    // A family yields names times packings: the first has 6 names and 3 packings, which makes 18
    // products, and all families together make 196. The packing texts also decide the unit, so a
    // new one should begin with a word that unitOfPacking knows.
    const ProductFamily families[] = {
        {"01.001",
         {"Café arábica tipo 2 peneira 17/18", "Café arábica tipo 4 peneira 15/16", "Café arábica natural fino",
          "Café arábica cereja descascado", "Café conilon tipo 7", "Café robusta amazônico"},
         {"saca 60 kg", "big bag 1 t", "granel"},
         "09011110",
         "7102"},
        {"01.002",
         {"Café torrado em grão gourmet", "Café torrado e moído tradicional", "Café torrado e moído extraforte",
          "Café torrado descafeinado"},
         {"pacote 250 g", "pacote 500 g", "pacote 1 kg", "cx. 10 × 500 g"},
         "09012100",
         "7101"},
        {"01.003",
         {"Café solúvel liofilizado", "Café solúvel em pó", "Café solúvel aglomerado"},
         {"pote 100 g", "pote 200 g", "caixa 25 kg"},
         "21011110",
         "7101"},
        {"02.001",
         {"Açúcar VHP", "Açúcar cristal tipo 1", "Açúcar refinado granulado", "Açúcar demerara orgânico", "Açúcar mascavo"},
         {"saco 50 kg", "big bag 1.200 kg", "granel"},
         "17011400",
         "7102"},
        {"03.001",
         {"Soja em grão tipo exportação", "Farelo de soja 46% proteína", "Farelo de soja peletizado"},
         {"granel", "big bag 1 t", "saco 50 kg"},
         "12019000",
         "7102"},
        {"03.002",
         {"Milho amarelo em grão", "Milho branco em grão", "Milho pipoca tipo 1"},
         {"granel", "big bag 1 t", "saco 25 kg"},
         "10059010",
         "7102"},
        {"03.003",
         {"Feijão carioca tipo 1", "Feijão preto tipo 1", "Feijão-caupi (fradinho)", "Gergelim branco",
          "Amendoim em grão 38/42"},
         {"saco 25 kg", "saco 50 kg", "big bag 1 t"},
         "07133399",
         "7102"},
        {"04.001",
         {"Suco de laranja FCOJ 66° Brix", "Suco de laranja NFC", "Suco de maracujá concentrado",
          "Polpa de açaí congelada", "Suco de limão concentrado"},
         {"tambor 250 kg", "bag asséptico 1 t"},
         "20091100",
         "7101"},
        {"04.002",
         {"Manga Tommy Atkins", "Manga Palmer", "Uva Vitória sem semente", "Melão amarelo", "Mamão Formosa",
          "Limão Tahiti", "Abacate Hass"},
         {"caixa 4 kg", "caixa 6 kg", "pallet refrigerado"},
         "08045020",
         "7102"},
        {"05.001",
         {"Carne bovina desossada congelada", "Filé de peito de frango congelado", "Coxa e sobrecoxa de frango",
          "Lombo suíno congelado", "Miúdos bovinos congelados"},
         {"caixa 20 kg", "reefer 27 t"},
         "02023000",
         "7101"},
        {"05.002",
         {"Couro bovino wet blue", "Couro bovino semiacabado", "Couro bovino acabado"},
         {"inteiro", "meio (grupão)", "fardo 500 kg"},
         "41041114",
         "7101"},
        {"06.001",
         {"Amêndoa de cacau fermentada", "Manteiga de cacau", "Liquor de cacau", "Cacau em pó alcalino"},
         {"saco 60 kg", "caixa 25 kg"},
         "18010000",
         "7102"},
        {"06.002",
         {"Castanha-do-brasil com casca", "Castanha-do-brasil descascada", "Castanha de caju W320",
          "Castanha de caju W240"},
         {"caixa 10 kg", "saco 20 kg", "lata 11,34 kg"},
         "08012200",
         "7102"},
        {"06.003",
         {"Pimenta-do-reino preta ASTA", "Pimenta-do-reino branca", "Cravo-da-índia", "Gengibre fresco"},
         {"saco 25 kg", "saco 50 kg"},
         "09041100",
         "7102"},
        {"07.001",
         {"Mel silvestre", "Mel de eucalipto", "Mel orgânico de laranjeira", "Própolis verde"},
         {"tambor 300 kg", "pote 500 g", "caixa 24 × 300 g"},
         "04090000",
         "7102"},
        {"07.002",
         {"Erva-mate tradicional", "Erva-mate moída grossa", "Chá mate tostado"},
         {"pacote 500 g", "pacote 1 kg", "fardo 25 kg"},
         "09030090",
         "7101"},
        {"07.003",
         {"Etanol anidro", "Etanol hidratado", "Álcool neutro"},
         {"granel (m³)", "isotanque 20 m³"},
         "22071000",
         "7101"},
    };
    std::vector<Product> out;
    for (const ProductFamily& f : families) {
        // Drops the dot: "01.001" gives "01" and "001", joined to "01001". Two families with the
        // same tree code would produce the same product codes.
        const std::string prefix = std::string(f.tree.substr(0, 2)) + std::string(f.tree.substr(3, 3));
        // The sequence restarts for each family, and the packings run inside the names. With three
        // packings, the first name takes 1 to 3 and the second starts at 4, so its first product
        // in family "01.001" is "0100100004". Adding a packing therefore shifts the codes of every
        // later name in that family, while a name added at the end leaves the existing codes
        // alone.
        int sequence = 0;
        for (std::string_view name : f.names)
            for (std::string_view packing : f.packings)
                out.push_back({prefix + zeroFilled(++sequence, 5), std::string(f.tree),
                               std::string(name) + " – " + std::string(packing), std::string(f.ncm),
                               unitOfPacking(packing), std::string(f.cfop)});
    }
    return out;
}

// Each text is complete as it stands, with no parts to be filled in. Some exclude each other, such
// as the two ports in "004" and "005" or the FOB and CIF terms in "007" and "008", so whoever
// attaches several to one invoice has to choose between them.
std::vector<NfMessage> messages() {
    return {
        {"001", "Operação de exportação imune do ICMS – art. 155, § 2º, X, \"a\", da Constituição Federal."},
        {"002", "Saída com não incidência do IPI – produto destinado ao exterior."},
        {"003", "Receita de exportação com suspensão de PIS e COFINS."},
        {"004", "Mercadoria embarcada pelo Porto de Santos – SP."},
        {"005", "Mercadoria embarcada pelo Porto de Paranaguá – PR."},
        {"006", "Registro de Exportação vinculado a esta Nota Fiscal."},
        {"007", "Condição de venda (Incoterm): FOB – livre a bordo."},
        {"008", "Condição de venda (Incoterm): CIF – custo, seguro e frete."},
        {"009", "Pagamento por carta de crédito irrevogável e confirmada."},
        {"010", "Valores convertidos pela taxa de câmbio do dia do vencimento."},
        {"011", "Produto de origem brasileira – certificado de origem em anexo."},
        {"012", "Transporte internacional contratado pelo importador."},
    };
}

// The lists fill the fields of Catalog by position, so the order of the calls must follow the
// order of its members. The functions don't use each other's results, so codes shared between
// lists have to be kept equal by hand.
Catalog build() {
    return {companies(), series(), branches(), clients(), indexes(), settlements(), products(), messages()};
}

}  // namespace

// The local static is built on the first call, and the language guarantees that this happens only
// once even if several threads arrive together. Later calls return the same object, so references
// into it stay valid until the program shuts down. If building throws, nothing is kept and the
// next call tries again.
const Catalog& catalog() {
    static const Catalog c = build();
    return c;
}

}  // namespace demo
