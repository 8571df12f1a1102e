/*
 * Turns the command's argument list into a CliOptions and holds the help text that documents it.
 * parseCli walks the arguments once, left to right: the first plain word becomes the method and
 * later ones its arguments, while options may stand before, between or after them. It checks
 * option names, missing values and the deadline, but not the method name or the number of
 * arguments. Options not given stay empty or 0. Bad input raises UsageError; the server text is
 * checked only when splitServer takes it apart.
 */
#include "tools/cli_options.h"

#include <charconv>
#include <set>

namespace tools {

namespace {

// Options whose value is the path of a data file. The lookup is exact, so "--delta=x" is not found
// and ends as an unknown option. A name added here is accepted by parseCli at once and stored in
// `files` under that same name.
const std::set<std::string>& fileOptions() {
    static const std::set<std::string> names = {"--delta-json", "--delta", "--header-json",   "--header",
                                                "--items-json", "--items", "--messages-json", "--messages"};
    return names;
}

// Reads a decimal from 1 to the largest int. from_chars skips no spaces and takes no plus sign, so
// " 80" and "+80" are refused, as is empty text. `what` opens the error message.
int parsePositiveInt(const std::string& text, const std::string& what) {
    int value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // `ec` catches missing digits and overflow, `ptr` short of the end catches trailing text such
    // as "80a", and the last test catches "0" and "-5".
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value <= 0)
        throw UsageError(what + " inválido: \"" + text + "\".");
    return value;
}

}  // namespace

CliOptions parseCli(const std::vector<std::string>& args) {
    CliOptions o;
    // Set by "--"; from then on words that start with a dash are plain arguments, which is how a
    // value such as "-5" can be passed.
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves the loop's `i` past it, so the
        // value is not read again as an option or method. Call it once per option. The value is
        // not inspected: "--out --help" stores "--help" as the file. `a` stays bound to the
        // option's own element, so it still names the option after `i` moves.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError("Falta o valor de " + a + ".");
            return args[++i];
        };
        // The empty string and "-" count as plain words, so after the method an empty argument
        // keeps its place in the order.
        if (onlyPositional || a.size() < 2 || a[0] != '-' || a == "-") {
            if (o.method.empty()) o.method = a;
            else o.positional.push_back(a);
        } else if (a == "--") {
            onlyPositional = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--server") {
            o.server = value();
        } else if (a == "--tls-ca") {
            o.tlsCa = value();
        } else if (a == "--cert") {
            o.cert = value();
        } else if (a == "--key") {
            o.key = value();
        } else if (a == "--session") {
            o.session = value();
        } else if (a == "--deadline-ms") {
            // Zero is refused here, so 0 in deadlineMs can only mean that the option was not
            // given.
            o.deadlineMs = parsePositiveInt(value(), "Prazo");
        } else if (a == "--out") {
            o.outFile = value();
        } else if (fileOptions().count(a)) {
            // Keyed by option name, so --delta and --delta-json are kept apart; a repeated option
            // keeps its last path.
            o.files[a] = value();
        } else {
            throw UsageError("Opção desconhecida: " + a + " (veja --help).");
        }
    }
    return o;
}

// The host is written before the port is checked, so after a UsageError the output parameters may
// already have changed.
void splitServer(const std::string& server, std::string& host, int& port) {
    // The last colon marks the port because an IPv6 host has colons of its own: "[::1]:47060"
    // splits into "[::1]" and "47060", and the host is then reduced to "::1".
    const auto colon = server.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError("Endereço do servidor inválido: \"" + server + "\" (use HOST:PORTA).");
    host = server.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // An empty port, as in "host:", fails here; 70000 gets through and is stopped by the range
    // check that follows.
    port = parsePositiveInt(server.substr(colon + 1), "Porta");
    if (port > 65535) throw UsageError("Porta inválida: \"" + server.substr(colon + 1) + "\".");
}

const char* cliHelpText() {
    // The raw string ends at the first closing parenthesis followed directly by a double quote, so
    // the text must not contain that pair. The option list is written by hand: a change in
    // parseCli or fileOptions needs the same change here.
    return R"(Uso: invoice_cli [--server HOST:PORTA] [--tls-ca ARQUIVO] [--cert ARQUIVO --key ARQUIVO]
                   [--session SESSÃO] [--deadline-ms MS] MÉTODO [ARGUMENTOS]

Chama um método do servidor de aplicação COT06000.rdmInvoice e escreve a resposta em JSON
na saída padrão. Num servidor cujo armazenamento tem usuários, toda chamada leva a sessão
que Login devolve (--session, ou a variável INVOICE_SESSION).

Opções:
  --server HOST:PORTA   servidor (padrão: variável INVOICE_SERVER, senão 127.0.0.1:47060)
  --deadline-ms MS      prazo de cada chamada em milissegundos (padrão 30000)
  --tls-ca ARQUIVO      certificados (PEM) que assinam o do servidor: conexão com TLS;
                        sem TLS só se conecta a um servidor local (127.0.0.1, localhost)
  --cert ARQUIVO --key ARQUIVO
                        certificado (PEM) desta estação e sua chave, para um servidor que
                        exige o certificado das estações
  --session SESSÃO      a sessão de Login (padrão: variável INVOICE_SESSION)
  --help                esta ajuda

Métodos, com os argumentos na ordem do contrato:
  Ping
  Login USUÁRIO         a senha vem numa linha da entrada padrão; a resposta traz "token"
                        (a sessão), "usuario", "papeis", "metodos" e "trocar_senha"
  TrocarSenha USUÁRIO   entrada padrão: a senha atual numa linha, a nova na seguinte
  Logout                encerra a sessão
  GetSessao             o usuário, os papéis e os métodos da sessão
  GetInvoice [IDGERNF LISTACLIE IDTCLIENTE LISTAFIL IDTFILIAL DTVENCINI DTVENCFIM]
                        sem argumentos: cinco textos vazios e a data de hoje duas vezes
  GetMax CDFILIAL
  GetItens CDFILIAL NRINVOICE
  GetDadosAdi CDFILIAL NRINVOICE
  GetXmlNF CDFILIAL NRINVOICE --out ARQUIVO
                        grava em ARQUIVO ("-": saída padrão) o XML assinado da NF-e da
                        Invoice; a resposta diz o arquivo e o tamanho em bytes
  danfe CDFILIAL NRINVOICE --out ARQUIVO.pdf
                        grava em ARQUIVO.pdf o DANFE da NF-e da Invoice, feito do XML
                        que o servidor devolve; a resposta diz o arquivo e as folhas
  GetEstadoNF CDFILIAL NRINVOICE   a situação da NF-e da Invoice no autorizador (IDSITUACAONFE,
                        CDMOTIVONFE, DSMOTIVONFE, NRPROTOCOLONFE, DTPROTOCOLONFE, NRRECIBONFE)
  GetChamadasNF CDFILIAL NRINVOICE cada chamada feita ao autorizador pela NF-e (DTHRCHAMADA em
                        UTC, NMSERVICO, NMSERVIDOR, IDRESULTADO R respondida, N não enviada,
                        I incerta, CDSTATUS, DSMOTIVO, NRRECIBO, NRPROTOCOLO)
  TransmitirNF CDFILIAL NRINVOICE  envia agora a NF-e pendente (ou consulta a incerta) e
                        responde a sua situação
  ReenviarNF CDFILIAL NRINVOICE    refaz a NF-e rejeitada com os cadastros de agora (mesmo
                        número, nova assinatura), envia-a e responde a sua situação
  CancelarNF CDFILIAL NRINVOICE JUSTIFICATIVA  cancela a NF-e autorizada da Invoice (até 24
                        horas depois da autorização; justificativa de 15 a 255 caracteres) e
                        responde a sua situação; a Invoice fica livre para uma nova NF
  CartaCorrecaoNF CDFILIAL NRINVOICE TEXTO  envia a próxima carta de correção (1 a 20; texto de
                        15 a 1.000 caracteres) e responde os eventos da Invoice
  InutilizarNumerosNF CDFILIAL SERIE NRINICIAL NRFINAL JUSTIFICATIVA  inutiliza os números da
                        série da filial (sem nota, ou de NF-e rejeitada, cuja Invoice fica livre)
  GetEventosNF CDFILIAL NRINVOICE  os eventos de cada NF-e que a Invoice teve (TPEVENTO 110111
                        cancelamento, 110110 carta de correção, NRSEQEVENTO, IDSITUACAOEVENTO,
                        NRPROTOCOLO, DSXMLPROC o procEventoNFe)
  ContingenciaNF SVC JUSTIFICATIVA INICIO | ContingenciaNF nao  liga (justificativa de 15 a
                        256 caracteres, início como 2027-01-03T08:00:00-03:00, não no futuro)
                        ou desliga a contingência SVC para as NF-e feitas daqui em diante (as
                        já feitas não mudam; vale depois de reiniciar) e responde a situação
  GetAvisoCertificado CDFILIAL  o aviso sobre o certificado da NF-e da empresa da filial
                        (vence em até 30 dias) em "aviso"; vazio quando não há
  SetInvoice | SetItens | SetDadosAdi  (--delta-json ARQUIVO | --delta ARQUIVO)
  GetMovIndice CDINDICE CDTPINDICE IDPERVALOR DTVENC
  GeraNF (--header-json A | --header A) (--items-json A | --items A)
         (--messages-json A | --messages A) FILIPROC DATAPROC VRINDICE
  history CDFILIAL NRINVOICE   (ou GetHistorico) o histórico da Invoice: cada alteração
                        gravada, uma linha por campo (DTHRAUDITORIA em UTC, NMUSUARIO,
                        NMESTACAO, NMMETODO, NMTABELA, DSCHAVE, IDOPERACAO I/A/E,
                        NMCAMPO, DSVALORANTES, DSVALORDEPOIS), da mais antiga à mais nova

Datas: aaaa-mm-dd ou dd/mm/aaaa (DTVENC de GetMovIndice vai como escrita). ARQUIVO "-" é a
entrada padrão. As opções sem -json leem o pacote ou o delta já codificado (binário).

JSON de um pacote:
  {"fields": [{"name": "CDFILIAL", "type": "Text", "size": 4}, ...],
   "rows": [{"CDFILIAL": "0001", ...}, ...]}
  tipos Text, Float, Integer, Date; valores texto, número, "aaaa-mm-dd" ou null; um campo
  ausente de uma linha é null.
JSON de um delta (--delta-json):
  {"fields": [...], "rows": [{"kind": "insert", "after": {...}},
                             {"kind": "modify", "before": {...}, "after": {...}},
                             {"kind": "delete", "before": {...}}]}
  num modify, um campo ausente de "after" mantém o valor de "before".

Resposta:
  {"ok": true, "message": "", "packet": PACOTE ou null}   (GetInvoice traz também "args")
  GeraNF: {"ok": true, "nr_nota": "...", "vr_indice": N}
  Ping: {"ok": true}

Saída: 0 sucesso; 1 recusado pelo servidor (JSON com "ok": false e a mensagem);
2 servidor indisponível ou prazo esgotado; 3 uso ou entrada inválidos.
)";
}

}  // namespace tools
