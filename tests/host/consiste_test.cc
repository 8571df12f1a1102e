#include "host/consiste.h"

#include "platform/data/errors.h"
#include "platform/widgets/mask.h"
#include "platform/widgets/scripted_dialogs_gtest.h"

#include <gtest/gtest.h>

using namespace host::Consiste;

TEST(Ajusta, BringsCodesToTheStoredForm) {
    struct Case {
        const char* typed;
        int width;
        const char* stored;
    } cases[] = {
        {"12", 4, "0012"},      {"  12 ", 4, "0012"},  {"0012", 4, "0012"}, {"1", 2, "01"},
        {"", 4, ""},            {"   ", 4, ""},        {"AB", 4, "AB"},     {" A1 ", 4, "A1"},
        {"1-2", 4, "1-2"},      {"99", 2, "99"},       {"7", 10, "0000000007"},
        {"1234567890", 10, "1234567890"},
    };
    for (const Case& c : cases) EXPECT_EQ(Ajusta(c.typed, c.width), c.stored) << '"' << c.typed << "\" at " << c.width;
}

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

TEST(EmptyString, BlankAndDatelessTexts) {
    for (const char* empty : {"", " ", "\t  ", "  /  /    ", "__/__/____"}) EXPECT_TRUE(EmptyString(empty)) << empty;
    for (const char* text : {"a", " 0 ", "01/01/2024", "-"}) EXPECT_FALSE(EmptyString(text)) << text;
}

TEST(PictPess, MaskByPersonType) {
    EXPECT_EQ(platform::FormatMaskText(PictPess("J"), "46843485000186"), "46.843.485/0001-86");
    EXPECT_EQ(platform::FormatMaskText(PictPess("F"), "97070868669"), "970.708.686-69");
    EXPECT_EQ(PictPess(" j "), PictPess("J"));
    EXPECT_EQ(PictPess("E"), "");   // foreign inscription: shown as stored
    EXPECT_EQ(PictPess(""), "");
    EXPECT_EQ(platform::FormatMaskText(PictPess("E"), "US-12-3456"), "US-12-3456");
}

TEST(MensErro, ShowsTheErrorThenAbortsSilently) {
    platform::GTestDialogs dialogs;
    dialogs.expectError("Filial deve ser informada.");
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
    EXPECT_EQ(CheckResultServ(host::ServerResult{false, "x", "ignored"}, false, 0), "");
}
