/*
 * Checks the helpers that clean and judge what a user types, show messages and unpack server
 * replies. Most cases are tables of input and expected output. Ajusta is also run beside
 * rdm::codeForm on the same inputs, because a code the two normalise differently could be stored
 * but not found; a change to one has to be made in both.
 */
#include "host/consiste.h"

#include "platform/data/errors.h"
#include "platform/widgets/mask.h"
#include "platform/widgets/scripted_dialogs_gtest.h"
#include "proto/code_form.h"

#include <gtest/gtest.h>

using namespace host::Consiste;

TEST(Ajusta, BringsCodesToTheStoredForm) {
    // Blanks around the text go first. What is left is padded with zeros if it is all digits ("12"
    // at 4 gives 0012); anything else is only trimmed, and an empty text stays empty instead of
    // becoming zeros.
    struct Case {
        const char* typed;
        int width;
        const char* stored;
    } cases[] = {
        {"12", 4, "0012"}, {"  12 ", 4, "0012"}, {"0012", 4, "0012"},     {"1", 2, "01"},
        {"", 4, ""},       {"   ", 4, ""},       {"AB", 4, "AB"},         {" A1 ", 4, "A1"},
        {"1-2", 4, "1-2"}, {"99", 2, "99"},      {"7", 10, "0000000007"}, {"1234567890", 10, "1234567890"},
    };
    for (const Case& c : cases) EXPECT_EQ(Ajusta(c.typed, c.width), c.stored) << '"' << c.typed << "\" at " << c.width;
}

// A number that is too wide is refused, never cut, since cutting could turn it into another valid
// code. The message repeats what was typed.
TEST(Ajusta, RefusesANumberWiderThanItsWidth) {
    EXPECT_THROW(Ajusta("12345", 4), platform::Error);
    EXPECT_THROW(Ajusta("12345678901", 10), platform::Error);
    try {
        Ajusta("123", 2);
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("123"), std::string::npos) << e.what();
    }
}

// The screen looks codes up and the server stores them in one form: both must give the
// same answer for anything a user may type.
TEST(Ajusta, AgreesWithTheServersCodeFormOnTrickyInputs) {
    // Surplus leading zeros are dropped before the width is judged: 00012 fits 4 as 0012, while
    // 012345 still has five digits and is refused. Only ASCII digits count as a number, so signs,
    // inner blanks and full-width digits leave the text as it is, and letters may exceed the
    // width. Width 0 neither pads nor refuses.
    struct Case {
        const char* typed;
        int width;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"00012", 4, "0012"},
        {"000000", 4, "0000"},
        {"0", 4, "0000"},
        {"012345", 4, nullptr},
        {"\t12\r\n", 4, "0012"},
        {"", 2, ""},
        {" \t ", 2, ""},
        {"+12", 4, "+12"},
        {"-12", 4, "-12"},
        {"1 2", 4, "1 2"},
        {"12A", 4, "12A"},
        {"ABCDEFGH", 4, "ABCDEFGH"},
        {"１２", 4, "１２"},
        {"12", 0, "12"},
        {"000000000007", 10, "0000000007"},
        {"99999999999", 10, nullptr},
    };
    for (const Case& c : cases) {
        const std::string where = std::string("\"") + c.typed + "\" at " + std::to_string(c.width);
        const std::optional<std::string> server = rdm::codeForm(c.typed, c.width);
        if (!c.stored) {
            EXPECT_FALSE(server.has_value()) << where;
            EXPECT_THROW(Ajusta(c.typed, c.width), platform::Error) << where;
            continue;
        }
        EXPECT_EQ(server.value_or("<refused>"), c.stored) << where;
        EXPECT_EQ(Ajusta(c.typed, c.width), c.stored) << where;
    }
}

TEST(EmptyString, BlankAndDatelessTexts) {
    // A date mask left unfilled, with blanks or underscores between its slashes, counts as empty;
    // a lone "-" does not.
    for (const char* empty : {"", " ", "\t  ", "  /  /    ", "__/__/____"}) EXPECT_TRUE(EmptyString(empty)) << empty;
    for (const char* text : {"a", " 0 ", "01/01/2024", "-"}) EXPECT_FALSE(EmptyString(text)) << text;
}

TEST(PictPess, MaskByPersonType) {
    EXPECT_EQ(platform::FormatMaskText(PictPess("J"), "46843485000186"), "46.843.485/0001-86");
    EXPECT_EQ(platform::FormatMaskText(PictPess("F"), "97070868669"), "970.708.686-69");
    // The person type is read without regard to case or surrounding blanks.
    EXPECT_EQ(PictPess(" j "), PictPess("J"));
    EXPECT_EQ(PictPess("E"), "");  // foreign inscription: shown as stored
    EXPECT_EQ(PictPess(""), "");
    EXPECT_EQ(platform::FormatMaskText(PictPess("E"), "US-12-3456"), "US-12-3456");
}

TEST(MensErro, ShowsTheErrorThenAbortsSilently) {
    platform::GTestDialogs dialogs;
    dialogs.expectError("Filial deve ser informada.");
    // With true, the error is shown and then Abort is thrown, which stops the caller without a
    // second message; with false it is only shown.
    EXPECT_THROW(MensErro("Filial deve ser informada.", true), platform::Abort);
    dialogs.verify();

    dialogs.expectError("só aviso");
    EXPECT_NO_THROW(MensErro("só aviso", false));
}

TEST(CheckResultServ, PayloadOrTheServerMessage) {
    EXPECT_EQ(CheckResultServ(host::ServerResult{true, "", "bytes"}, true, 0), "bytes");
    try {
        CheckResultServ(host::ServerResult{false, "Invoice 12 alterada por outro usuário.", ""}, true, 0);
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "Invoice 12 alterada por outro usuário.");
    }
    // With the flag off a failure does not throw, and the payload that came with it is dropped.
    EXPECT_EQ(CheckResultServ(host::ServerResult{false, "x", "ignored"}, false, 0), "");
}
