// The NF-e signature: a signed note is schema-valid and verifies against its certificate;
// any change to what it covers, to its shape or to its key makes it fail; documents that
// cannot be signed are refused.
#include "server/nfe/nfe_signature.h"
#include "server/nfe/self_signed_certificate.h"
#include "tests/server/nfe_sample.h"
#include "tests/server/nfe_test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

namespace {

using server::nfe::signInfNFe;
using server::nfe::verifyNFeSignature;

// Changes only the first occurrence of `from`. When it is missing, a failure is recorded and the
// text comes back unchanged, so a case whose pattern no longer occurs in the sample shows up
// instead of silently testing the unmodified note.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Takes the text between the first `open` and the next `close` after it, and gives an empty string
// when either is missing. `b` copies npos from `a`, so no search starts from npos plus a length.
std::string between(const std::string& text, std::string_view open, std::string_view close) {
    const auto a = text.find(open);
    const auto b = a == std::string::npos ? a : text.find(close, a + open.size());
    if (a == std::string::npos || b == std::string::npos) return {};
    return text.substr(a + open.size(), b - a - open.size());
}

// A second key pair beside the shared test certificate, for checks that need a wrong or a
// different signer. The function-local static makes it once, even with simultaneous first calls.
const server::nfe::Certificate& otherCertificate() {
    static const server::nfe::Certificate other = [] {
        server::nfe::SelfSignedRequest r;
        r.holderName = "Outra Empresa";
        r.cnpj = "18903427000100";
        r.password = "outra";
        // Starts one day (86400 seconds) back, so the certificate is already in force when the
        // test runs.
        r.validFrom = std::time(nullptr) - 86400;
        return server::nfe::Certificate::fromPkcs12(server::nfe::makeSelfSignedPkcs12(r), "outra", "outro", "memória");
    }();
    return other;
}

// Signed once and shared by the tests. They alter it through replaced(), which takes its text by
// value, so no change leaks into another test.
const std::string& signedSample() {
    static const std::string s = signInfNFe(nfetest::kSampleNFe, nfetest::testCertificate());
    return s;
}

TEST(NFeSignature, SignedNoteIsSchemaValidAndVerifies) {
    const std::string& xml = signedSample();
    EXPECT_TRUE(nfetest::isValidNFe(xml));
    const auto check = verifyNFeSignature(xml, nfetest::testCertificate());
    EXPECT_TRUE(check.valid) << check.problem;
    // rfind gives the last place where the signature follows the closing tag and find gives the
    // first closing tag. They are equal only if the signature touches the first </infNFe>, with
    // nothing between.
    EXPECT_EQ(xml.rfind("</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>", xml.size()),
              xml.find("</infNFe>"))
        << "the signature follows infNFe directly, without whitespace:\n"
        << xml;
    EXPECT_TRUE(xml.ends_with("</Signature></NFe>\n"));
    EXPECT_EQ(between(xml, "<Reference URI=\"", "\""), "#" + std::string(nfetest::kSampleNFeId));
    EXPECT_EQ(between(xml, "<X509Certificate>", "</X509Certificate>"), nfetest::testCertificate().derBase64());
    const std::string value = between(xml, "<SignatureValue>", "</SignatureValue>");
    // 2048 bits are 256 bytes; base64 writes them as 86 groups of 4 characters, which is 344. Line
    // breaks inside the value would make it longer.
    EXPECT_EQ(value.size(), 344u) << "RSA-2048 in base64 on one line: " << value;
    EXPECT_NE(xml.find("Exportadora Vale Verde S.A. &amp; Cia &lt;teste&gt;"), std::string::npos)
        << "escaped text comes out as it went in";
}

TEST(NFeSignature, UnsignedNoteIsRefusedBySchemaAndVerification) {
    const auto refused = nfetest::isValidNFe(nfetest::kSampleNFe);
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("Signature"), std::string::npos) << refused.message();
    const auto check = verifyNFeSignature(nfetest::kSampleNFe, nfetest::testCertificate());
    EXPECT_FALSE(check.valid);
    EXPECT_EQ(check.problem, "Assinatura da NF-e inválida: a NF-e não está assinada.");
}

TEST(NFeSignature, AnyChangeAfterSigningFailsVerification) {
    const std::string& xml = signedSample();
    const std::string signature = between(xml, "<SignatureValue>", "</SignatureValue>");
    const std::string digest = between(xml, "<DigestValue>", "</DigestValue>");
    std::string flipped = signature;
    // Exchanges one character for another of the base64 alphabet, so the value keeps its length
    // and form and only the signature's bytes differ.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const std::string sigStart = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";
    // between() leaves out the opening tag, so it is put back. The copy is identical to the first
    // signature, which means the refusal must come from the count and not from a bad value.
    const std::string wholeSignature = sigStart + between(xml, sigStart, "</NFe>");
    // `problem` is a fragment of the expected message, so a case passes only when the intended
    // check refuses it. Changing the Id together with its reference, for example, still leaves the
    // reference pointing at infNFe, but the Id is part of the signed element and the digest no
    // longer matches.
    struct Case {
        const char* what;
        std::string xml;
        const char* problem;
    } cases[] = {
        {"an item value", replaced(xml, "<vProd>1234.56</vProd>", "<vProd>1234.57</vProd>"), "alterado"},
        {"a name's accent", replaced(xml, "Müller", "Muller"), "alterado"},
        {"whitespace inside infNFe", replaced(xml, "<ide>", "<ide> "), "alterado"},
        {"an element added to infNFe", replaced(xml, "</exporta>", "</exporta><infRespTec/>"), "alterado"},
        {"the signature value", replaced(xml, signature, flipped), "valor da assinatura"},
        {"the digest value", replaced(xml, digest, std::string(digest.size() - 1, 'A') + "="), "inválida"},
        {"the Id and the reference together",
         replaced(replaced(xml, "Id=\"NFe3526", "Id=\"NFe3527"), "URI=\"#NFe3526", "URI=\"#NFe3527"), "alterado"},
        {"a reference to another Id", replaced(xml, "URI=\"#NFe3526", "URI=\"#NFe3527"), "não se refere"},
        {"an xpointer reference", replaced(xml, "URI=\"#NFe", "URI=\"#xpointer(/)\" Type=\"NFe"), "não se refere"},
        {"another signature method", replaced(xml, "xmldsig#rsa-sha1", "xmldsig-more#rsa-sha256"), "RSA-SHA1"},
        {"a transform added",
         replaced(xml, "</Transforms>",
                  "<Transform Algorithm=\"http://www.w3.org/2000/10/xmldsig-filter2\"/></Transforms>"),
         "transformações"},
        {"a second signature", replaced(xml, "</NFe>", wholeSignature + "</NFe>"), "mais de uma"},
        {"a DTD declaring the Id", replaced(xml, "<NFe ", "<!DOCTYPE NFe [<!ATTLIST infNFe Id ID #IMPLIED>]><NFe "),
         "DTD"},
        {"not XML", xml.substr(0, xml.size() / 2), "mal formado"},
    };
    for (const Case& c : cases) {
        const auto check = verifyNFeSignature(c.xml, nfetest::testCertificate());
        EXPECT_FALSE(check.valid) << c.what;
        EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.what << ": " << check.problem;
    }
}

TEST(NFeSignature, OnlyTheExpectedCertificatesKeyVerifies) {
    const auto wrongCertificate = verifyNFeSignature(signedSample(), otherCertificate());
    EXPECT_FALSE(wrongCertificate.valid);
    EXPECT_NE(wrongCertificate.problem.find("não é o certificado esperado"), std::string::npos)
        << wrongCertificate.problem;

    // Signed by another key but carrying the expected certificate: the key decides.
    const std::string byOther = signInfNFe(nfetest::kSampleNFe, otherCertificate());
    // The embedded certificate is swapped after signing, so the comparison with the expected
    // certificate passes and the refusal has to come from checking the signature value with that
    // certificate's key.
    const std::string disguised =
        replaced(byOther, otherCertificate().derBase64(), nfetest::testCertificate().derBase64());
    const auto check = verifyNFeSignature(disguised, nfetest::testCertificate());
    EXPECT_FALSE(check.valid);
    EXPECT_NE(check.problem.find("valor da assinatura não confere"), std::string::npos) << check.problem;
}

// The server signs the notes of simultaneous calls on several threads.
TEST(NFeSignature, NotesSignedOnSeveralThreadsAtOnceAllVerify) {
    const auto& certificate = nfetest::testCertificate();
    // Both certificates are obtained before any thread starts, so the threads only sign and
    // verify.
    const auto& other = otherCertificate();
    // Sized in advance and indexed by thread: each thread writes its own element, so no lock is
    // needed, and the results are read only after the joins.
    std::vector<std::string> problems(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < problems.size(); ++t)
        threads.emplace_back([&, t] {
            // Odd threads sign with the test certificate and even ones with the other, so two keys
            // are in use at the same time.
            const auto& signer = t % 2 ? certificate : other;
            for (int i = 0; i < 5; ++i) {
                // Gives every note its own number: thread 3 in pass 2 signs number 302. A result
                // mixed up between threads would therefore not match its note.
                const std::string note = replaced(std::string(nfetest::kSampleNFe), "<nNF>123</nNF>",
                                                  "<nNF>" + std::to_string(100 * t + i) + "</nNF>");
                const auto check = verifyNFeSignature(signInfNFe(note, signer), signer);
                if (!check.valid) problems[t] = check.problem;
            }
        });
    for (auto& t : threads) t.join();
    for (const std::string& p : problems) EXPECT_EQ(p, "");
}

TEST(NFeSignature, RefusesDocumentsItCannotSign) {
    const std::string sample(nfetest::kSampleNFe);
    // The fragment in `message` tells the refusals apart. The pattern in the Id case begins with a
    // blank, so it renames the attribute itself, and the second infNFe is inserted as a further
    // child of the same NFe.
    struct Case {
        const char* what;
        std::string xml;
        const char* message;
    } cases[] = {
        {"not XML", "<NFe", "não é um XML válido"},
        {"empty", "", "não é um XML válido"},
        {"another root", "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", "não é uma NF-e"},
        {"NFe outside its namespace", "<NFe><infNFe Id=\"NFe1\"/></NFe>", "não é uma NF-e"},
        {"no infNFe", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", "não tem o elemento infNFe"},
        {"no Id", replaced(sample, " Id=\"", " x=\""), "não tem o atributo Id"},
        {"two infNFe", replaced(sample, "</NFe>", "<infNFe Id=\"NFe2\"/></NFe>"), "mais de um infNFe"},
        {"already signed", signedSample(), "já está assinado"},
    };
    for (const Case& c : cases) {
        try {
            signInfNFe(c.xml, nfetest::testCertificate());
            // Reached only when signing returns normally. An exception of another type is not
            // caught here and fails the test through the framework.
            ADD_FAILURE() << c.what << " was signed";
        } catch (const server::nfe::SignatureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

}  // namespace
