// The host application on its embedded defaults, with the invoice screen open, when its
// embedded server is killed: the server is started again and the screen works again.
#include "app/host_session.h"
#include "host/application.h"
#include "host/frm_padrao.h"
#include "host/settings.h"
#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/scripted_dialogs_gtest.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

namespace {

#ifdef INVOICE_SERVER_PATH
// A data and configuration folder of the test's own, and the globals the session sets
// put back afterwards.
class HostOnEmbeddedDefaults : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        savedData_ = qgetenv("XDG_DATA_HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        savedSettings_ = host::currentSettings();
    }
    void TearDown() override {
        host::Application::setMainForm(nullptr, nullptr);
        host::setCurrentSettings(savedSettings_);
        qputenv("XDG_DATA_HOME", savedData_);
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    QTemporaryDir home_;
    QByteArray savedData_, savedConfig_;
    host::HostSettings savedSettings_;
    platform::GTestDialogs dialogs_;
};

TEST_F(HostOnEmbeddedDefaults, AScreenOpenWhenTheServerIsKilledWorksAgainOnTheUsersRepeat) {
    app::StartOptions options;
    options.openAtStart = QStringLiteral("COT06000");
    app::HostSession session(host::HostSettings{}, options);
    session.start();
    QMdiArea* mdi = session.window().mdiArea();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mdi->subWindowList().isEmpty(); }, 30000));
    auto* screen = qobject_cast<host::TfrmPadrao*>(mdi->subWindowList().first()->widget());
    ASSERT_NE(screen, nullptr);
    platform::ClientDataSet& list = *screen->dtsPadrao->DataSet();
    auto* items = screen->findChild<platform::TDBGrid*>(QStringLiteral("dbgItens"));
    ASSERT_NE(items, nullptr);
    ASSERT_GT(list.RecordCount(), 2);

    const app::EmbeddedServer& server = session.embeddedServer();
    const qint64 killed = server.processId();
    // The host reaches its server on the socket in its data folder, and the new server
    // takes the same socket.
    const std::string address = host::currentSettings().serverHost;
    EXPECT_TRUE(address.starts_with("unix:" + qEnvironmentVariable("XDG_DATA_HOME").toStdString() + "/")) << address;
    EXPECT_TRUE(address.ends_with("/servidor/invoice.sock")) << address;
    ASSERT_EQ(address, server.host().toStdString());
    ::kill(pid_t(killed), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.running() && server.processId() != killed; }, 30000));
    EXPECT_EQ(host::currentSettings().serverHost, address);

    // The user moves to the next invoice: the call may meet the dead server's connection
    // (then it fails in Portuguese only), and the repeat reaches the new one.
    try {
        list.Next();
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Servidor de aplicação indisponível em " + address + ". Verifique se ele está em execução.");
    }
    list.Next();
    EXPECT_GT(items->model()->rowCount(), 0) << "the invoice's items did not load";

    session.shutdown();
    EXPECT_FALSE(server.running());
}
#endif

}  // namespace
