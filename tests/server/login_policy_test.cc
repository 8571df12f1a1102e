// The login's defences, on AccessControl itself with a clock of the test's own: slowing per
// user name and per workstation, lockout until an administrator enables the user, no answer
// (text or time) that tells an existing user from a missing one; and the administration
// command that creates and manages users.
#include "server/access/access_control.h"
#include "server/access/user_admin.h"
#include "server/access/user_store.h"
#include "tests/server/server_fixture.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace servertest {
namespace {

class LoginPolicyTest : public ServerTest {
protected:
    server::AccessPolicy quick() {
        server::AccessPolicy p;
        p.failedAnswerFloor = {};
        p.cost = server::PasswordCost::minimum();
        return p;
    }
    std::int64_t now_ = 1'800'000'000;
    server::AccessControl::Clock clock() {
        return [this] { return now_; };
    }
};

TEST_P(LoginPolicyTest, FailuresAreSlowedPerUserAndPerWorkstation) {
    addUser("ana", server::kEveryRole);
    addUser("beto", server::kEveryRole);
    server::AccessControl access(server_->pool(), quick(), clock());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(access.login("ana", "errada", "ws-1").message, "Usuário ou senha inválidos.");
    // The right password from anywhere now waits for the minute to pass; so does another
    // user's from the same workstation.
    const server::LoginOutcome held = access.login("ana", "senha-de-teste", "ws-2");
    EXPECT_EQ(held.status, server::LoginStatus::Invalid);
    EXPECT_EQ(held.message, "Muitas tentativas de entrada sem sucesso; aguarde um minuto e tente de novo.");
    EXPECT_EQ(access.login("beto", "senha-de-teste", "ws-1").status, server::LoginStatus::Invalid);
    EXPECT_EQ(access.login("beto", "senha-de-teste", "ws-2").status, server::LoginStatus::Ok);
    // A missing user's name is slowed the same way.
    for (int i = 0; i < 5; ++i) access.login("ninguem", "x", "ws-" + std::to_string(10 + i));
    EXPECT_EQ(access.login("ninguem", "x", "ws-3").message, held.message);
    now_ += 61;
    EXPECT_EQ(access.login("ana", "senha-de-teste", "ws-1").status, server::LoginStatus::Ok);
}

TEST_P(LoginPolicyTest, RepeatedFailuresDisableTheUserUntilAnAdministratorEnablesThem) {
    addUser("ana", server::kEveryRole);
    server::AccessPolicy p = quick();
    p.failuresPerMinute = 0;
    p.lockoutFailures = 3;
    server::AccessControl access(server_->pool(), p, clock());
    const server::LoginOutcome first = access.login("ana", "senha-de-teste", "ws");
    ASSERT_EQ(first.status, server::LoginStatus::Ok);
    for (int i = 0; i < 3; ++i) access.login("ana", "errada", "ws");
    EXPECT_FALSE(server::findUser(*db_, "ana")->active);
    EXPECT_EQ(access.permit("GetInvoice", first.token, "ws").verdict, server::CallVerdict::Unauthenticated)
        << "its sessions end with it";
    EXPECT_EQ(access.login("ana", "errada", "ws").message, "Usuário ou senha inválidos.");
    EXPECT_EQ(access.login("ana", "senha-de-teste", "ws").status, server::LoginStatus::Disabled);
    server::setActive(*db_, "ana", true);
    EXPECT_EQ(access.login("ana", "senha-de-teste", "ws").status, server::LoginStatus::Ok);
    EXPECT_EQ(server::findUser(*db_, "ana")->failedLogins, 0);
}

TEST_P(LoginPolicyTest, SessionsEndAtTheirLifetimeAndWhenIdle) {
    addUser("ana", server::roles(server::Role::Consulta));
    server::AccessPolicy p = quick();
    p.session = {3600, 600};
    server::AccessControl access(server_->pool(), p, clock());
    const std::string token = access.login("ana", "senha-de-teste", "ws").token;
    for (int i = 0; i < 5; ++i) {  // used every 9 minutes: alive past the idle limit
        now_ += 540;
        EXPECT_EQ(access.permit("GetInvoice", token, "ws").verdict, server::CallVerdict::Allowed) << i;
    }
    now_ += 601;
    EXPECT_EQ(access.permit("GetInvoice", token, "ws").verdict, server::CallVerdict::Unauthenticated) << "idle";
    const std::string other = access.login("ana", "senha-de-teste", "ws").token;
    now_ += 3600;
    EXPECT_EQ(access.permit("GetInvoice", other, "ws").verdict, server::CallVerdict::Unauthenticated) << "lifetime";
}

// Answer times of failed logins of an existing and of a missing user, interleaved so that
// the machine's load falls on both alike. Their work differs (the existing user's failure
// is counted in the store, a write); the floor every failure waits for hides it. The floor
// is well above that work even on a loaded machine, whose stalls push single answers past
// it: medians are compared, within a tenth of the floor. The hash is cheap to match.
TEST_P(LoginPolicyTest, AnswersDoNotTellWhetherTheUserExistsByTextOrTime) {
    const server::PasswordCost cost{1, 4UL * 1024 * 1024};
    server::StoredUser u;
    u.name = "ana";
    u.passwordHash = server::hashPassword("senha-de-teste", cost);
    u.roles = server::kEveryRole;
    server::addUser(*db_, u);
    server::AccessPolicy p = quick();
    p.cost = cost;
    p.failuresPerMinute = 0;
    p.lockoutFailures = 0;
    p.failedAnswerFloor = std::chrono::milliseconds(200);
    server::AccessControl access(server_->pool(), p, clock());
    std::vector<double> existing, missing;
    std::set<std::string> texts;
    for (int i = 0; i < 25; ++i)
        for (const auto& [name, times] : {std::pair{"ana", &existing}, std::pair{"ninguem", &missing}}) {
            const auto start = std::chrono::steady_clock::now();
            const server::LoginOutcome o = access.login(name, "errada", "ws");
            times->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            texts.insert(o.message);
        }
    EXPECT_EQ(texts, std::set<std::string>{"Usuário ou senha inválidos."});
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double a = median(existing), b = median(missing);
    EXPECT_LT(std::abs(a - b), 20.0) << "medians: " << a << " ms (existing) vs " << b << " ms (missing)";
}

TEST_P(LoginPolicyTest, EveryFailureTakesAtLeastTheFloor) {
    server::AccessPolicy p = quick();
    p.failedAnswerFloor = std::chrono::milliseconds(150);
    server::AccessControl access(server_->pool(), p, clock());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(access.login("ninguem", "x", "ws").status, server::LoginStatus::Invalid);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_P(LoginPolicyTest, UsersCommandManagesTheStoresUsers) {
    auto users = [&](std::vector<std::string> args, const std::string& input, std::string* output = nullptr) {
        args.push_back("--db");
        args.push_back(location_);
        std::istringstream in(input);
        std::ostringstream out, err;
        const int code = server::runUsersCommand(args, in, false, out, err);
        if (output) *output = out.str() + err.str();
        return code;
    };
    std::string said;
    EXPECT_EQ(users({"add", "Maria", "--roles", "consulta,fiscal"}, "uma-senha-boa\n", &said), 0) << said;
    EXPECT_NE(said.find("exige entrada"), std::string::npos) << "the first user turns logins on";
    EXPECT_EQ(said.find("uma-senha-boa"), std::string::npos) << "never echoed";
    const auto maria = server::findUser(*db_, "maria");
    ASSERT_TRUE(maria);
    EXPECT_EQ(maria->roles, server::Role::Consulta | server::Role::Fiscal);
    EXPECT_TRUE(maria->mustChangePassword);
    EXPECT_TRUE(server::verifyPassword(maria->passwordHash, "uma-senha-boa"));

    EXPECT_EQ(users({"add", "maria", "--roles", "consulta"}, "outra-senha\n", &said), 1);
    EXPECT_NE(said.find("já existe"), std::string::npos) << said;
    EXPECT_EQ(users({"add", "joao", "--roles", "gerente"}, "outra-senha\n", &said), 1);
    EXPECT_NE(said.find("papel desconhecido"), std::string::npos) << said;
    EXPECT_EQ(users({"add", "joao", "--roles", "consulta"}, "curta\n", &said), 1);
    EXPECT_EQ(users({"add", "joao"}, "", &said), 2) << "roles required";
    EXPECT_FALSE(server::findUser(*db_, "joao"));

    EXPECT_EQ(users({"roles", "maria", "faturamento"}, ""), 0);
    EXPECT_EQ(users({"disable", "maria"}, ""), 0);
    EXPECT_EQ(users({"list"}, "", &said), 0);
    EXPECT_EQ(said, "maria\tfaturamento\tdesativado\ttrocar senha\n");
    EXPECT_EQ(users({"enable", "maria"}, ""), 0);
    EXPECT_EQ(users({"passwd", "maria"}, "senha-nova-dela\r\n"), 0);
    EXPECT_TRUE(server::verifyPassword(server::findUser(*db_, "maria")->passwordHash, "senha-nova-dela"));
    EXPECT_EQ(users({"enable", "ninguem"}, "", &said), 1);
    EXPECT_NE(said.find("não existe"), std::string::npos) << said;
}

INSTANTIATE_ENGINES(LoginPolicyTest);

}  // namespace
}  // namespace servertest
