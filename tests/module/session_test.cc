// The host on a server whose store has users: the login dialog before any screen, the
// commands the user's roles do not allow disabled, a first login that changes the password,
// and a session that ends while the screen has pending changes: they stay, the password is
// asked again, and the interrupted send goes on.
#include "host/user_session.h"
#include "platform/widgets/controls.h"
#include "server/access/password_hash.h"
#include "server/access/user_store.h"
#include "server/storage/database.h"
#include "tests/module/demo_env.h"
#include "tests/module/screen_fixture.h"

#include <algorithm>

namespace {

using Record = platform::ScriptedDialogs::Record;

class SessionTest : public cottest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        store_ = server::openDatabase(cottest::demoDatabase());
    }
    void TearDown() override {
        ScreenFixture::TearDown();
        host::logOut();
    }

    void addUser(const std::string& name, server::RoleSet roles, const std::string& password, bool mustChange = false) {
        server::StoredUser u;
        u.name = name;
        u.passwordHash = server::hashPassword(password, server::PasswordCost::minimum());
        u.roles = roles;
        u.mustChangePassword = mustChange;
        server::addUser(*store_, u);
    }

    std::string stored(const std::string& sql) {
        auto st = store_->prepare(sql);
        return st->step() ? std::string(st->columnText(0)) : "<nenhuma linha>";
    }

    std::unique_ptr<server::Database> store_;
};

TEST_F(SessionTest, TheLoginComesFirstAndTheUsersRolesDecideTheCommands) {
    addUser("ana", server::roles(server::Role::Consulta), "senha-da-ana");
    dialogs_.expectLogin({"ana", "errada"}).expectLogin({"ana", "senha-da-ana"}, false, "Usuário ou senha inválidos.");
    ASSERT_TRUE(host::logIn());
    EXPECT_EQ(host::loggedUser(), "ana");
    EXPECT_EQ(dialogs_.log().back().user, "ana") << "the name typed stays filled in";

    TfrmInvoice* f = openScreen();
    ASSERT_NE(f, nullptr);
    EXPECT_GT(f->cdsInvoice.RecordCount(), 0) << "a reader reads";
    EXPECT_FALSE(f->sbtIncluir->isEnabled());
    EXPECT_FALSE(f->mnuIncluir->isEnabled());
    EXPECT_FALSE(f->sbtExcluir->isEnabled());
    EXPECT_FALSE(f->btnGerarNF->isEnabled());
    f->ShowPage(f->tshFormulario);
    EXPECT_TRUE(f->sbtHistorico->isEnabled());
    closeScreen();
    host::logOut();  // what "Sair" does before the host ends
    EXPECT_EQ(stored("SELECT IDREVOGADA FROM SESSAO WHERE NMUSUARIO = 'ana'"), "S") << "the session lives on";

    // A first login changes the password, then the screen allows what billing may do.
    addUser("bia", server::Role::Consulta | server::Role::Faturamento, "temporaria", true);
    dialogs_.expectLogin({"bia", "temporaria"})
        .expectLogin({"bia", "temporaria", "nova-senha-da-bia"}, false, "Troque a senha");
    ASSERT_TRUE(host::logIn());
    const Record change = dialogs_.log().back();
    ASSERT_EQ(change.step, platform::ScriptedDialogs::Step::Login);
    EXPECT_TRUE(change.changePassword);
    EXPECT_TRUE(change.userFixed);
    EXPECT_EQ(stored("SELECT IDTROCASENHA FROM USUARIO WHERE NMUSUARIO = 'bia'"), "N");
    f = openScreen();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->sbtIncluir->isEnabled());
    EXPECT_FALSE(f->btnGerarNF->isEnabled()) << "no fiscal role";
    closeScreen();

    host::logOut();
    dialogs_.expectLogin({}, true);
    EXPECT_FALSE(host::logIn()) << "cancelled";
}

TEST_F(SessionTest, ASessionThatEndsWithPendingChangesKeepsThemAndTheSendGoesOnAfterThePassword) {
    addUser("maria", server::kEveryRole, "senha-da-maria");
    dialogs_.expectLogin({"maria", "senha-da-maria"});
    ASSERT_TRUE(host::logIn());
    TfrmInvoice* f = openScreen();
    ASSERT_NE(f, nullptr);
    f->ShowPage(f->tshFormulario);
    const std::string branch = std::string(f->cdsInvoice.FieldByName("CDFILIAL").AsString());
    const std::string number = std::string(f->cdsInvoice.FieldByName("NRINVOICE").AsString());
    f->cdsInvoice.Edit();
    f->cdsInvoice.FieldByName("DSLOCAEMBARQ").SetAsString("Porto de Itajaí");
    store_->exec("UPDATE SESSAO SET DTHREXPIRA = 1");

    // Given up: the change stays pending and the user is told why.
    dialogs_.expectLogin({}, true, "A sessão expirou").expectError("A sessão expirou");
    f->sbtConfirmar->Click();
    EXPECT_TRUE(f->Editando());
    EXPECT_EQ(std::string(f->cdsInvoice.FieldByName("DSLOCAEMBARQ").AsString()), "Porto de Itajaí");

    // The password again: the same send goes on and stores the change, in maria's name.
    dialogs_.expectLogin({"maria", "senha-da-maria"}, false, "A sessão expirou");
    f->sbtConfirmar->Click();
    const auto asked = *std::find_if(dialogs_.log().rbegin(), dialogs_.log().rend(),
                                     [](const Record& r) { return r.step == platform::ScriptedDialogs::Step::Login; });
    EXPECT_TRUE(asked.userFixed);
    EXPECT_EQ(asked.user, "maria");
    EXPECT_FALSE(f->Editando());
    const std::string key = "CDFILIAL = '" + branch + "' AND NRINVOICE = '" + number + "'";
    EXPECT_EQ(stored("SELECT DSLOCAEMBARQ FROM INVOICE WHERE " + key), "Porto de Itajaí");
    EXPECT_EQ(stored("SELECT NMUSUARIO FROM AUDITORIA WHERE " + key), "maria");
}

}  // namespace
