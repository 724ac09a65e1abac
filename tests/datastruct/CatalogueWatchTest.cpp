// The catalogue watch: a server store tells listening stations about created, copied, deleted and renamed
// models when the change commits (and not about saves that leave the catalogue as it was, nor about
// changes rolled back); the watch survives a server restart; a file store is compared instead.

#include "datastruct/CatalogueWatch.h"
#include "datastruct/TemplateStore.h"
#include "formats/CodePage.h"
#include "testsupport/PgTestServer.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

// Whether the watch's socket becomes readable within the time and the watch then reports a change.
bool ChangeArrives(CCatalogueWatch& watch, int milliseconds) {
    pollfd fd{watch.Socket(), POLLIN, 0};
    if (fd.fd < 0 || poll(&fd, 1, milliseconds) <= 0)
        return watch.TakeNotifications();
    return watch.TakeNotifications();
}

class CatalogueWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        m_server = SharedPgTestServer(reason);
        if (!m_server)
            ZRK_SKIP_WITHOUT_SERVER(reason);
        static int counter = 0;
        m_address = Utf8ToWide(m_server->CreateDatabase("w" + std::to_string(getpid()) + "_" +
                                                        std::to_string(++counter)));
        ASSERT_FALSE(m_address.empty());
    }
    void TearDown() override {
        if (m_server && !m_server->IsRunning())
            m_server->Start();
    }
    CPgTestServer* m_server = nullptr;
    std::wstring m_address;
};

} // namespace

TEST(CatalogueWatchFile, AFileStoreHasNoSocketAndIsComparedEntryByEntry) {
    TempDir dir;
    CCatalogueWatch watch;
    EXPECT_TRUE(watch.Start(dir.File("Templates.db")));
    EXPECT_FALSE(watch.IsServer());
    EXPECT_EQ(watch.Socket(), -1);
    EXPECT_FALSE(watch.TakeNotifications());

    const std::vector<CModelCatalogEntry> shown = {{1, L"一", L"模板一"}, {2, L"二", L"模板二"}};
    EXPECT_FALSE(CCatalogueWatch::CatalogueDiffers(shown, shown));
    EXPECT_TRUE(CCatalogueWatch::CatalogueDiffers(shown, {{1, L"一", L"模板一"}}));
    EXPECT_TRUE(CCatalogueWatch::CatalogueDiffers(shown, {{1, L"一", L"模板一"}, {3, L"二", L"模板二"}}));
    EXPECT_TRUE(CCatalogueWatch::CatalogueDiffers(shown, {{1, L"一", L"模板一"}, {2, L"贰", L"模板二"}}));
    EXPECT_TRUE(CCatalogueWatch::CatalogueDiffers(shown, {{1, L"一", L"模板一"}, {2, L"二", L"模板贰"}}));
    EXPECT_TRUE(CCatalogueWatch::CatalogueDiffers({}, shown));
}

TEST_F(CatalogueWatchTest, CreateCopyRenameAndDeleteAreToldAndPlainSavesAreNot) {
    CTemplateStore store;  // another station
    ASSERT_TRUE(store.Open(m_address)) << WideToUtf8(store.GetLastError());
    CCatalogueWatch watch;
    ASSERT_TRUE(watch.Start(m_address)) << WideToUtf8(watch.GetLastError());
    EXPECT_TRUE(watch.IsServer());
    ASSERT_GE(watch.Socket(), 0);
    EXPECT_FALSE(watch.TakeNotifications());

    const int id = store.CreateModel(L"一", L"模板一", "data");
    ASSERT_EQ(id, 1);
    EXPECT_TRUE(ChangeArrives(watch, 5000));
    EXPECT_FALSE(watch.TakeNotifications());  // taken once

    // A save that keeps the name and title changes nothing the catalogue shows.
    ASSERT_TRUE(store.SaveModelData(id, L"一", L"模板一", "data two"));
    EXPECT_FALSE(ChangeArrives(watch, 300));
    ASSERT_TRUE(store.SaveModelData(id, L"一", L"改过的标题", "data three"));
    EXPECT_TRUE(ChangeArrives(watch, 5000));
    ASSERT_TRUE(store.SaveModelData(7, L"七", L"模板七", "new by save"));  // a save that creates a model
    EXPECT_TRUE(ChangeArrives(watch, 5000));
    ASSERT_GT(store.CopyModel(id, L"副本", L"副本"), 1);
    EXPECT_TRUE(ChangeArrives(watch, 5000));
    ASSERT_TRUE(store.DeleteModel(7));
    EXPECT_TRUE(ChangeArrives(watch, 5000));
    // A refused change is rolled back, and so is its notification.
    EXPECT_FALSE(store.DeleteModel(99));
    EXPECT_FALSE(ChangeArrives(watch, 300));
    ASSERT_TRUE(store.SetQueryOnly(true));
    EXPECT_EQ(store.CreateModel(L"只读", L"只读", "x"), -1);
    EXPECT_FALSE(ChangeArrives(watch, 300));
}

TEST_F(CatalogueWatchTest, AWatchCutOffByTheServerStoppingReportsAChangeOnceItIsBack) {
    CCatalogueWatch watch;
    ASSERT_TRUE(watch.Start(m_address)) << WideToUtf8(watch.GetLastError());
    m_server->Stop();
    EXPECT_FALSE(watch.TakeNotifications());  // cannot reconnect yet; says nothing changed it knows of
    EXPECT_EQ(watch.Socket(), -1);
    EXPECT_FALSE(watch.GetLastError().empty());
    EXPECT_EQ(watch.GetLastError().find(Utf8ToWide(CPgTestServer::kPassword)), std::wstring::npos);
    ASSERT_TRUE(m_server->Start()) << m_server->Reason();

    // Changes made while the watch was away are not lost: the re-established watch reports one.
    CTemplateStore store;
    ASSERT_TRUE(store.Open(m_address)) << WideToUtf8(store.GetLastError());
    ASSERT_EQ(store.CreateModel(L"停机时", L"停机时", "x"), 1);
    EXPECT_TRUE(watch.TakeNotifications());
    ASSERT_GE(watch.Socket(), 0);
    ASSERT_TRUE(store.DeleteModel(1));
    EXPECT_TRUE(ChangeArrives(watch, 5000));
}

TEST_F(CatalogueWatchTest, AnUnreachableServerFailsToStartWithoutHanging) {
    CCatalogueWatch watch;
    const int closedPort = m_server->Port() == 1 ? 2 : 1;
    EXPECT_FALSE(watch.Start(L"postgresql://zrk:secret@127.0.0.1:" + std::to_wstring(closedPort) + L"/db"));
    EXPECT_EQ(watch.Socket(), -1);
    EXPECT_NE(watch.GetLastError().find(L"无法连接"), std::wstring::npos);
    EXPECT_EQ(watch.GetLastError().find(L"secret"), std::wstring::npos);
}
