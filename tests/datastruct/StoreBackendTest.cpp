// The template store's behaviour on both backends: an SQLite file and a database on a PostgreSQL server of
// the tests' own (skipped, with the reason, when the server's programs are missing). Then what only a
// server store meets: a wrong address, a refused connection, a wrong password, a server that stops while a
// save waits, and a store object that carries on once the server is back.

#include "datastruct/ByteStream.h"
#include "datastruct/ModelCodec.h"
#include "datastruct/ModelInfo.h"
#include "datastruct/PgTemplateStore.h"
#include "datastruct/SysPara.h"
#include "datastruct/TemplateStore.h"
#include "formats/CodePage.h"
#include "testsupport/PgTestServer.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Backend { SQLite, PostgreSQL };

std::string Bytes(char seed, size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    return s;
}

class StoreBackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::SQLite) {
            m_address = m_dir.File("Templates.db");
            return;
        }
        std::string reason;
        m_server = SharedPgTestServer(reason);
        if (!m_server)
            ZRK_SKIP_WITHOUT_SERVER(reason);
        static int counter = 0;
        const std::string address = m_server->CreateDatabase("t" + std::to_string(getpid()) + "_" +
                                                             std::to_string(++counter));
        ASSERT_FALSE(address.empty());
        m_address = Utf8ToWide(address);
    }
    std::wstring m_address;
    TempDir m_dir;
    CPgTestServer* m_server = nullptr;
};

std::string Name(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, StoreBackendTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), Name);

TEST_P(StoreBackendTest, IsCreatedOnFirstUseAndReopenedWithItsModels) {
    {
        CTemplateStore store;
        ASSERT_TRUE(store.Open(m_address)) << WideToUtf8(store.GetLastError());
        EXPECT_EQ(store.IsOnServer(), GetParam() == Backend::PostgreSQL);
        EXPECT_EQ(store.GetSchemaVersion(), CTemplateStore::kSchemaVersion);
        std::vector<CModelCatalogEntry> models;
        ASSERT_TRUE(store.ListModels(models));
        EXPECT_TRUE(models.empty());
        EXPECT_EQ(store.CreateModel(L"一", L"模板一", "data-one"), 1);
        EXPECT_TRUE(store.CheckIntegrity());
    }
    CTemplateStore again;
    ASSERT_TRUE(again.Open(m_address)) << WideToUtf8(again.GetLastError());
    EXPECT_EQ(again.GetSchemaVersion(), CTemplateStore::kSchemaVersion);
    std::string data;
    bool found = false;
    CModelCatalogEntry entry;
    ASSERT_TRUE(again.LoadModelData(1, data, found, &entry));
    EXPECT_TRUE(found);
    EXPECT_EQ(data, "data-one");
    EXPECT_EQ(entry.m_strTitle, L"模板一");
}

TEST_P(StoreBackendTest, CatalogueCreateCopySaveDeleteAndRevisions) {
    CTemplateStore store;
    ASSERT_TRUE(store.Open(m_address)) << WideToUtf8(store.GetLastError());
    const std::string big = Bytes('a', 3 * 1024 * 1024 + 17);  // the size of a large model, NUL bytes included
    EXPECT_EQ(store.CreateModel(L"一", L"模板一", big), 1);
    EXPECT_EQ(store.CreateModel(L"二", L"模板二", ""), 2);
    EXPECT_EQ(store.CopyModel(1, L"三", L"复制"), 3);
    EXPECT_EQ(store.CopyModel(9, L"无", L"无"), -1);  // no such source
    EXPECT_FALSE(store.GetLastError().empty());

    std::vector<CModelCatalogEntry> models;
    ASSERT_TRUE(store.ListModels(models));
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[2].m_strName, L"三");
    EXPECT_EQ(models[2].m_strTitle, L"复制");
    std::string data;
    bool found = false;
    ASSERT_TRUE(store.LoadModelData(3, data, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(data, big);
    ASSERT_TRUE(store.LoadModelData(2, data, found));
    EXPECT_TRUE(found);
    EXPECT_TRUE(data.empty());

    // Every save raises the revision; the stamp names the saved data.
    CModelStamp before, after;
    ASSERT_TRUE(store.GetModelStamp(1, before));
    EXPECT_TRUE(before.m_bExists);
    EXPECT_EQ(before.m_nCrc, Crc32(big));
    ASSERT_TRUE(store.SaveModelData(1, L"一改", L"模板一改", "new"));
    ASSERT_TRUE(store.GetModelStamp(1, after));
    EXPECT_EQ(after.m_nRevision, before.m_nRevision + 1);
    EXPECT_EQ(after.m_nCrc, Crc32("new"));
    // A save of a new identifier creates the model.
    ASSERT_TRUE(store.SaveModelData(7, L"七", L"模板七", "seven"));
    EXPECT_TRUE(store.HasModel(7));
    EXPECT_FALSE(store.SaveModelData(0, L"零", L"零", "x"));

    ASSERT_TRUE(store.DeleteModel(2));
    EXPECT_FALSE(store.HasModel(2));
    EXPECT_FALSE(store.DeleteModel(2));  // already gone
    ASSERT_TRUE(store.LoadModelData(2, data, found));
    EXPECT_FALSE(found);
    ASSERT_TRUE(store.GetModelStamp(2, after));
    EXPECT_FALSE(after.m_bExists);
    // The next identifier follows the largest one.
    EXPECT_EQ(store.CreateModel(L"八", L"模板八", "eight"), 8);
}

TEST_P(StoreBackendTest, NamesAndTextsComeBackExactly) {
    std::wstring control;
    for (wchar_t c = 1; c < 32; ++c)
        control += c;
    const std::vector<std::wstring> texts = {
        L"it's \"quoted\"", L"back\\slash \\\\ '; DROP TABLE model; --", control, std::wstring(10000, L'模'),
        L"$1 $2 ?1 %s", L"😀 emoji outside the basic plane"};
    CTemplateStore store;
    ASSERT_TRUE(store.Open(m_address)) << WideToUtf8(store.GetLastError());
    std::map<std::wstring, std::wstring> values;
    for (size_t i = 0; i < texts.size(); ++i) {
        const int id = store.CreateModel(texts[i], texts[(i + 1) % texts.size()], "x");
        ASSERT_EQ(id, static_cast<int>(i) + 1) << WideToUtf8(store.GetLastError());
        values[texts[i]] = texts[(i + 2) % texts.size()];
    }
    ASSERT_TRUE(store.SaveSystemValues(values));
    std::vector<CModelCatalogEntry> models;
    ASSERT_TRUE(store.ListModels(models));
    ASSERT_EQ(models.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(models[i].m_strName, texts[i]) << i;
        EXPECT_EQ(models[i].m_strTitle, texts[(i + 1) % texts.size()]) << i;
    }
    std::map<std::wstring, std::wstring> back;
    ASSERT_TRUE(store.LoadSystemValues(back));
    EXPECT_EQ(back, values);
    // Replacing the values drops the old ones.
    ASSERT_TRUE(store.SaveSystemValues({{L"ActiveModelID", L"3"}}));
    ASSERT_TRUE(store.LoadSystemValues(back));
    EXPECT_EQ(back, (std::map<std::wstring, std::wstring>{{L"ActiveModelID", L"3"}}));
}

TEST_P(StoreBackendTest, DraftsAreKeptBesideTheModelAndOutliveItsDeletion) {
    CTemplateStore store;
    ASSERT_TRUE(store.Open(m_address)) << WideToUtf8(store.GetLastError());
    ASSERT_EQ(store.CreateModel(L"一", L"模板一", "saved"), 1);
    CModelStamp base;
    ASSERT_TRUE(store.GetModelStamp(1, base));
    std::string data;
    bool found = true;
    CModelStamp read;
    ASSERT_TRUE(store.LoadDraft(1, data, found, read));
    EXPECT_FALSE(found);

    ASSERT_TRUE(store.SaveDraft(1, base, "first"));
    ASSERT_TRUE(store.SaveDraft(1, base, std::string("second\0draft", 12)));  // replaces
    ASSERT_TRUE(store.SaveDraft(5, CModelStamp{}, "a new model's"));
    ASSERT_TRUE(store.LoadDraft(1, data, found, read));
    EXPECT_TRUE(found);
    EXPECT_EQ(data, std::string("second\0draft", 12));
    EXPECT_EQ(read, base);
    ASSERT_TRUE(store.LoadDraft(5, data, found, read));
    EXPECT_FALSE(read.m_bExists);

    // A save leaves the draft alone; deleting the model leaves it too, to be reported.
    ASSERT_TRUE(store.SaveModelData(1, L"一", L"模板一", "saved again"));
    ASSERT_TRUE(store.DeleteModel(1));
    ASSERT_TRUE(store.LoadDraft(1, data, found, read));
    EXPECT_TRUE(found);
    ASSERT_TRUE(store.DeleteDraft(1));
    ASSERT_TRUE(store.DeleteDraft(1));  // none: still true
    ASSERT_TRUE(store.LoadDraft(1, data, found, read));
    EXPECT_FALSE(found);
}

TEST_P(StoreBackendTest, RefusedWritesLeaveTheStoreAsItWas) {
    CTemplateStore store;
    ASSERT_TRUE(store.Open(m_address)) << WideToUtf8(store.GetLastError());
    ASSERT_EQ(store.CreateModel(L"一", L"模板一", "kept"), 1);
    ASSERT_TRUE(store.SaveDraft(1, CModelStamp{}, "draft"));
    ASSERT_TRUE(store.SetQueryOnly(true));
    EXPECT_FALSE(store.SaveModelData(1, L"改", L"改", "lost"));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::ReadOnly) << WideToUtf8(store.GetLastError());
    EXPECT_EQ(store.CreateModel(L"二", L"二", "x"), -1);
    EXPECT_FALSE(store.DeleteModel(1));
    EXPECT_FALSE(store.SaveDraft(1, CModelStamp{}, "other"));
    EXPECT_FALSE(store.SaveSystemValues({{L"k", L"v"}}));
    ASSERT_TRUE(store.SetQueryOnly(false));

    std::string data;
    bool found = false;
    CModelCatalogEntry entry;
    ASSERT_TRUE(store.LoadModelData(1, data, found, &entry));
    EXPECT_EQ(data, "kept");
    EXPECT_EQ(entry.m_strName, L"一");
    CModelStamp base;
    ASSERT_TRUE(store.LoadDraft(1, data, found, base));
    EXPECT_EQ(data, "draft");
    std::vector<CModelCatalogEntry> models;
    ASSERT_TRUE(store.ListModels(models));
    EXPECT_EQ(models.size(), 1u);
    // Writes work again on the same store object.
    EXPECT_TRUE(store.SaveModelData(1, L"改", L"改", "now"));
}

TEST_P(StoreBackendTest, TwoStationsCreatingAtOnceGetDifferentIdentifiers) {
    {
        CTemplateStore first;  // the schema exists before the stations start
        ASSERT_TRUE(first.Open(m_address)) << WideToUtf8(first.GetLastError());
    }
    constexpr int kPerStation = 15;
    auto station = [this](int which) {
        CTemplateStore store;
        std::vector<int> ids;
        if (!store.Open(m_address))
            return ids;
        for (int i = 0; i < kPerStation; ++i)
            ids.push_back(store.CreateModel(L"站" + std::to_wstring(which), L"模板", Bytes('a' + which, 2000)));
        return ids;
    };
    auto a = std::async(std::launch::async, station, 1);
    auto b = std::async(std::launch::async, station, 2);
    std::set<int> ids;
    for (auto* f : {&a, &b})
        for (int id : f->get()) {
            EXPECT_GE(id, 1);
            ids.insert(id);
        }
    EXPECT_EQ(ids.size(), 2u * kPerStation);
    CTemplateStore store;
    ASSERT_TRUE(store.Open(m_address));
    std::vector<CModelCatalogEntry> models;
    ASSERT_TRUE(store.ListModels(models));
    EXPECT_EQ(models.size(), 2u * kPerStation);
}

TEST_P(StoreBackendTest, TheDataLibraryWorksThroughTheAddress) {
    CSysPara sys;
    sys.SetStorePath(m_address);
    ASSERT_TRUE(sys.Begin()) << WideToUtf8(sys.GetLastError());
    const int id = sys.CreateModel(L"新", L"新模板");
    ASSERT_EQ(id, 1) << WideToUtf8(sys.GetLastError());
    sys.m_nActiveModelID = id;
    sys.m_values[L"Station"] = L"A'1";
    ASSERT_TRUE(sys.SaveParameters());
    sys.SelectModel(id);
    CModelInfo* model = sys.GetModel();
    ASSERT_TRUE(model->Load(id)) << WideToUtf8(model->GetLastError());
    model->m_strTitle = L"改过的标题";
    ASSERT_TRUE(model->Save()) << WideToUtf8(model->GetLastError());
    EXPECT_EQ(sys.CopyModel(id, L"复", L"复制的"), 2);
    sys.End();

    CSysPara other;
    other.SetStorePath(m_address);
    ASSERT_TRUE(other.Load()) << WideToUtf8(other.GetLastError());
    EXPECT_EQ(other.m_nActiveModelID, id);
    EXPECT_EQ(other.m_values[L"Station"], L"A'1");
    ASSERT_EQ(other.GetCatalogue().size(), 2u);
    EXPECT_EQ(other.GetCatalogue()[0].m_strTitle, L"改过的标题");
    EXPECT_TRUE(other.DeleteModel(2));
    EXPECT_EQ(other.GetCatalogue().size(), 1u);
}

// ---- what only a store on a server meets ----

class ServerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        m_server = SharedPgTestServer(reason);
        if (!m_server)
            ZRK_SKIP_WITHOUT_SERVER(reason);
        ASSERT_TRUE(m_server->IsRunning());
        static int counter = 0;
        m_database = "s" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        ASSERT_FALSE(m_server->CreateDatabase(m_database).empty());
    }
    void TearDown() override {
        if (m_server && !m_server->IsRunning())
            m_server->Start();  // a test that stopped the server leaves it running for the next
    }
    std::wstring Address(const std::string& password = CPgTestServer::kPassword) const {
        return Utf8ToWide(m_server->Address(m_database, password));
    }
    CPgTestServer* m_server = nullptr;
    std::string m_database;
};

TEST(ServerAddress, PasswordsAreLeftOutOfShownAddresses) {
    EXPECT_EQ(CPgTemplateStore::ShownAddress(L"postgresql://zrk:secret@host:5432/db"), L"postgresql://zrk@host:5432/db");
    EXPECT_EQ(CPgTemplateStore::ShownAddress(L"postgresql://zrk@host/db"), L"postgresql://zrk@host/db");
    EXPECT_EQ(CPgTemplateStore::ShownAddress(L"postgresql://host/db?x=a@b"), L"postgresql://host/db?x=a@b");
    EXPECT_TRUE(IsServerStoreAddress(L"postgres://h/d"));
    EXPECT_FALSE(IsServerStoreAddress(L"/var/postgresql://x.db"));
}

TEST_F(ServerStoreTest, BadAddressesRefusedConnectionsAndWrongPasswordsAreToldApart) {
    CTemplateStore store;
    EXPECT_FALSE(store.Open(L"postgresql://zrk@127.0.0.1:notaport/db"));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::Other);
    EXPECT_NE(store.GetLastError().find(L"地址无效"), std::wstring::npos) << WideToUtf8(store.GetLastError());
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.Open(L"postgresql://zrk@127.0.0.1/db?no_such_option=1"));
    EXPECT_NE(store.GetLastError().find(L"地址无效"), std::wstring::npos) << WideToUtf8(store.GetLastError());

    const auto start = std::chrono::steady_clock::now();
    // A port nobody listens on: refused at once, not after a hang.
    const int closedPort = m_server->Port() == 1 ? 2 : 1;
    EXPECT_FALSE(store.Open(L"postgresql://zrk:x@127.0.0.1:" + std::to_wstring(closedPort) + L"/db"));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::Unreachable) << WideToUtf8(store.GetLastError());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    EXPECT_FALSE(store.Open(Address("wrong-password")));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::Refused) << WideToUtf8(store.GetLastError());
    EXPECT_EQ(store.GetLastError().find(L"wrong-password"), std::wstring::npos);
    // No database of that name.
    EXPECT_FALSE(store.Open(Utf8ToWide(m_server->Address("no_such_database"))));
    EXPECT_NE(store.GetLastFailure(), StoreFailure::None);
    EXPECT_TRUE(store.Open(Address())) << WideToUtf8(store.GetLastError());
}

TEST_F(ServerStoreTest, ADatabaseOfOtherTablesOrANewerSchemaIsRefusedUntouched) {
    PGconn* conn = PQconnectdb(m_server->Address(m_database).c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
    PQclear(PQexec(conn, "CREATE TABLE invoices(id int)"));
    CTemplateStore store;
    EXPECT_FALSE(store.Open(Address()));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::Damaged);
    PGresult* r = PQexec(conn, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
    EXPECT_STREQ(PQgetvalue(r, 0, 0), "1");  // nothing created beside it
    PQclear(r);

    PQclear(PQexec(conn, "DROP TABLE invoices"));
    ASSERT_TRUE(store.Open(Address())) << WideToUtf8(store.GetLastError());
    store.Close();
    PQclear(PQexec(conn, "UPDATE zrk_store SET value = '99' WHERE key = 'schema_version'"));
    EXPECT_FALSE(store.Open(Address()));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::Damaged);
    EXPECT_NE(store.GetLastError().find(L"99"), std::wstring::npos);
    PQfinish(conn);
}

TEST_F(ServerStoreTest, ASaveCutOffByTheServerStoppingKeepsThePreviousVersionAndALaterSaveSucceeds) {
    CTemplateStore store;
    ASSERT_TRUE(store.Open(Address())) << WideToUtf8(store.GetLastError());
    ASSERT_EQ(store.CreateModel(L"一", L"模板一", "version one"), 1);

    // Another station holds the model's row, so the save waits inside its transaction; then the server
    // stops under it.
    const int oldTimeout = CTemplateStore::GetBusyTimeout();
    CTemplateStore::SetBusyTimeout(60000);
    CTemplateStore waiting;
    ASSERT_TRUE(waiting.Open(Address()));
    CTemplateStore::SetBusyTimeout(oldTimeout);
    PGconn* holder = PQconnectdb(m_server->Address(m_database).c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN"));
    PQclear(PQexec(holder, "SELECT * FROM model WHERE id = 1 FOR UPDATE"));
    auto save = std::async(std::launch::async, [&] {
        return waiting.SaveModelData(1, L"一", L"模板一", std::string(100000, 'x'));
    });
    EXPECT_EQ(save.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);  // it waits
    m_server->Stop();
    ASSERT_EQ(save.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(save.get());
    EXPECT_EQ(waiting.GetLastFailure(), StoreFailure::Unreachable) << WideToUtf8(waiting.GetLastError());
    PQfinish(holder);

    // While the server is down every operation fails with the same kind, and nothing hangs.
    std::vector<CModelCatalogEntry> models;
    EXPECT_FALSE(store.ListModels(models));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::Unreachable);
    EXPECT_FALSE(store.SaveModelData(1, L"一", L"模板一", "version two"));
    EXPECT_EQ(store.GetLastFailure(), StoreFailure::Unreachable);

    ASSERT_TRUE(m_server->Start()) << m_server->Reason();
    std::string data;
    bool found = false;
    ASSERT_TRUE(store.LoadModelData(1, data, found)) << WideToUtf8(store.GetLastError());
    EXPECT_EQ(data, "version one");  // nothing of the cut-off save
    EXPECT_TRUE(waiting.SaveModelData(1, L"一", L"模板一", "version two")) << WideToUtf8(waiting.GetLastError());
    ASSERT_TRUE(store.LoadModelData(1, data, found));
    EXPECT_EQ(data, "version two");
}

TEST_F(ServerStoreTest, AStoreIdleWhileTheServerRestartedSavesAtTheFirstAttempt) {
    CTemplateStore store;
    ASSERT_TRUE(store.Open(Address())) << WideToUtf8(store.GetLastError());
    ASSERT_EQ(store.CreateModel(L"一", L"模板一", "version one"), 1);
    m_server->Stop();
    ASSERT_TRUE(m_server->Start()) << m_server->Reason();
    // Nothing was asked of the store while the server was away: its first save must not be the one that
    // finds the connection gone.
    EXPECT_TRUE(store.SaveModelData(1, L"一", L"模板一", "version two")) << WideToUtf8(store.GetLastError());
    std::string data;
    bool found = false;
    ASSERT_TRUE(store.LoadModelData(1, data, found));
    EXPECT_EQ(data, "version two");
}

// A closed store's connection serves the next opening of its address in this process; it must behave as a
// fresh one would, whatever happened to the server or to the process meanwhile.
TEST_F(ServerStoreTest, KeptConnectionsSurviveARestartAndAreNotSharedWithAForkedProcess) {
    {
        CTemplateStore store;
        ASSERT_TRUE(store.Open(Address())) << WideToUtf8(store.GetLastError());
        ASSERT_EQ(store.CreateModel(L"甲", L"", "first"), 1);
    }  // the connection is kept
    m_server->Stop();
    ASSERT_TRUE(m_server->Start()) << m_server->Reason();
    {
        CTemplateStore store;
        ASSERT_TRUE(store.Open(Address())) << WideToUtf8(store.GetLastError());
        std::string data;
        bool found = false;
        ASSERT_TRUE(store.LoadModelData(1, data, found)) << WideToUtf8(store.GetLastError());
        EXPECT_TRUE(found);
        EXPECT_EQ(data, "first");
    }
    // A child process saving through the same address while the parent keeps a connection: each talks on a
    // session of its own (on a shared one the replies would cross and the parent's next use fail).
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CTemplateStore store;
            const bool saved = store.Open(Address()) &&
                               store.SaveModelData(2, L"子进程", L"", "child " + std::to_string(round));
            _exit(saved ? 0 : 1);
        }
        CTemplateStore store;
        ASSERT_TRUE(store.Open(Address())) << WideToUtf8(store.GetLastError());
        ASSERT_TRUE(store.SaveModelData(1, L"甲", L"", "parent " + std::to_string(round)))
            << WideToUtf8(store.GetLastError());
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        std::string data;
        bool found = false;
        ASSERT_TRUE(store.LoadModelData(2, data, found));
        EXPECT_EQ(data, "child " + std::to_string(round));
    }
}
