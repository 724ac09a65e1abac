// zrk-store run as a program: usage errors exit with 2 and say what is wrong, --help per command, the list
// and a model's history, export and import (refusing damaged, truncated and newer files with status 1), copy
// run twice, verify finding a revision changed behind its back, backup, a missing store (3) and a missing
// file (4); nothing but the report on standard output and no progress line when standard error is no
// terminal.

#include "datastruct/TemplateStore.h"
#include "formats/CodePage.h"
#include "testsupport/PgTestServer.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& s) {
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class StoreCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The default store is the deployment's: a temporary one, never the build's.
        fs::create_directories(m_deploy.Path() / "Home");
        m_env = std::make_unique<ScopedEnv>("ZRK_EXE_FOLDER", m_deploy.Path().string());
        CTemplateStore::SetStationName(L"工位-乙");
    }
    void TearDown() override { CTemplateStore::SetStationName(L""); }

    Outcome Run(const std::vector<std::string>& args) {
        std::string command = Quote(ZRK_STORE);
        for (const std::string& a : args)
            command += " " + Quote(a);
        const std::string errFile = (m_dir.Path() / "stderr.txt").string();
        command += " 2>" + Quote(errFile);
        Outcome run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return run;
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            run.out.append(buffer.data(), n);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = m_dir.ReadBytes("stderr.txt");
        return run;
    }

    std::string File(const std::string& name) const { return (m_dir.Path() / name).string(); }

    // A store with model 1 "甲" (3 saves) and model 2 "乙" (1 save).
    std::string MakeStore(const std::string& name) {
        const std::string path = File(name);
        CTemplateStore store;
        EXPECT_TRUE(store.Open(Utf8ToWide(path)));
        for (int s = 1; s <= 3; ++s) {
            store.SetSaveSummary(L"第 " + std::to_wstring(s) + L" 次\t保存");
            EXPECT_TRUE(store.SaveModelData(1, L"甲", L"标题甲", std::string(1000 + s, 'a')));
        }
        store.SetSaveSummary(L"新建");
        EXPECT_TRUE(store.SaveModelData(2, L"乙", L"标题乙", std::string(500, 'b')));
        return path;
    }

    void Sql(const std::string& path, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    TempDir m_dir, m_deploy;
    std::unique_ptr<ScopedEnv> m_env;
};

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST_F(StoreCli, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"history"}, "history needs MODEL"},
        {{"export", "1"}, "export needs MODEL and FILE"},
        {{"import"}, "import needs FILE"},
        {{"backup"}, "backup needs FILE"},
        {{"copy"}, "copy needs --to ADDRESS"},
        {{"list", "--bogus"}, "unknown option --bogus"},
        {{"--store", "a.db", "--store", "b.db", "list"}, "--store is given twice"},
        {{"list", "extra"}, "list takes no argument"},
        {{"verify", "more"}, "verify takes no argument"},
        {{"import", "f.zrkx", "--rename", "x", "--suffix", "y"}, "do not go together"},
        {{"copy", "--to", "x.db", "--rename", "y"}, "--rename does not go with copy"},
        {{"list", "--store"}, "--store needs a value"},
        {{"verify", "--utc"}, "--utc does not go with verify"},
        {{"help", "frobnicate"}, "unknown command frobnicate"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err.rfind("zrk-store: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
    // Copying a store into itself is a wrong argument too.
    const std::string store = MakeStore("self.db");
    const Outcome self = Run({"--store", store, "copy", "--to", store});
    EXPECT_EQ(self.status, 2) << self.err;
    EXPECT_NE(self.err.find("--to names the store copied from"), std::string::npos) << self.err;
}

TEST_F(StoreCli, HelpTellsEveryCommandAndEachCommandItsOwn) {
    const Outcome all = Run({"--help"});
    EXPECT_EQ(all.status, 0);
    for (const char* text : {"list", "history MODEL", "export MODEL FILE", "import FILE", "copy --to ADDRESS", "verify",
                             "backup FILE", "Exit statuses: 0 done; 1 faults found", "2 wrong command", "3 a store"})
        EXPECT_NE(all.out.find(text), std::string::npos) << text;
    EXPECT_TRUE(all.err.empty());
    for (const char* command : {"list", "history", "export", "import", "copy", "verify", "backup"}) {
        SCOPED_TRACE(command);
        const Outcome own = Run({command, "--help"});
        EXPECT_EQ(own.status, 0);
        EXPECT_EQ(own.out.rfind(std::string("usage: zrk-store [--store ADDRESS] ") + command, 0), 0u) << own.out;
        const Outcome viaHelp = Run({"help", command});
        EXPECT_EQ(viaHelp.out, own.out);
    }
    EXPECT_NE(Run({"copy", "--help"}).out.find("--suffix TEXT"), std::string::npos);
    EXPECT_NE(Run({"import", "--help"}).out.find("--rename NEWNAME"), std::string::npos);
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zrk-store ", 0), 0u);
}

TEST_F(StoreCli, ListsTheModelsAndAModelsHistory) {
    const std::string store = MakeStore("s.db");
    const Outcome list = Run({"--store", store, "list", "--utc"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(list.err.empty()) << list.err;
    ASSERT_EQ(Lines(list.out), 3u) << list.out;
    EXPECT_EQ(list.out.rfind("id\tname\ttitle\tsaved at\tsaved by\trevisions\n", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("\n1\t甲\t标题甲\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Z\t工位-乙\t3\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\n2\t乙\t标题乙\t"), std::string::npos) << list.out;

    // By name and by identifier alike; the summary's tab does not break its line.
    const Outcome byName = Run({"--store", store, "history", "甲"});
    ASSERT_EQ(byName.status, 0) << byName.err;
    ASSERT_EQ(Lines(byName.out), 4u) << byName.out;
    EXPECT_EQ(byName.out.rfind("revision\tsaved at\tstation\tuser\trole\tsummary\n", 0), 0u);
    EXPECT_NE(byName.out.find("\n3\t"), std::string::npos);
    EXPECT_NE(byName.out.find("\t工位-乙\t" + WideToUtf8(CTemplateStore::GetOsUserName()) + "\t-\t第 3 次 保存\n"),
              std::string::npos)
        << byName.out;
    EXPECT_EQ(Run({"--store", store, "history", "1"}).out, byName.out);

    const Outcome unknown = Run({"--store", store, "history", "丙"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("the store holds no model 丙"), std::string::npos) << unknown.err;

    // The default store is the deployment's.
    fs::copy_file(store, m_deploy.Path() / "Home" / "Templates.db");
    EXPECT_EQ(Run({"list", "--utc"}).out, list.out);
}

TEST_F(StoreCli, AStoreThatCannotBeOpenedExitsWithThreeAndNothingIsMade) {
    const Outcome missing = Run({"--store", File("missing.db"), "list"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no such template store"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(File("missing.db")));
    Write(File("text.db"), "not a database at all, just text");
    const Outcome foreign = Run({"--store", File("text.db"), "verify"});
    EXPECT_EQ(foreign.status, 3);
    EXPECT_NE(foreign.err.find("is not a template store"), std::string::npos) << foreign.err;
    EXPECT_EQ(Read(File("text.db")), "not a database at all, just text");
    // A server that does not answer; the password is not shown.
    const Outcome server = Run({"--store", "postgresql://zrk:secret-pw@127.0.0.1:1/zrk?connect_timeout=2", "list"});
    EXPECT_EQ(server.status, 3);
    EXPECT_NE(server.err.find("cannot be opened"), std::string::npos) << server.err;
    EXPECT_EQ(server.err.find("secret-pw"), std::string::npos) << server.err;
}

TEST_F(StoreCli, ExportsImportsAndRefusesDamagedTruncatedAndNewerFiles) {
    const std::string store = MakeStore("s.db");
    const std::string file = File("甲.zrkx");
    const Outcome exported = Run({"--store", store, "export", "甲", file});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(exported.err.empty()) << exported.err;
    EXPECT_NE(exported.out.find("exported model 1 \"甲\" (3 revisions, 0 camera images)"), std::string::npos)
        << exported.out;

    // Into a store file made by the import.
    const std::string target = File("new.db");
    const Outcome imported = Run({"--store", target, "import", file});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("imported model 1 \"甲\" as model 1 \"甲\": 3 revisions"), std::string::npos)
        << imported.out;
    EXPECT_EQ(Run({"--store", target, "history", "甲"}).out, Run({"--store", store, "history", "甲"}).out);
    const std::string after = Run({"--store", target, "list"}).out;

    const std::string bytes = Read(file);
    std::string flipped = bytes;
    flipped[bytes.size() / 2] ^= 1;
    std::string newer = bytes;
    newer[8] = 7;
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    for (const Case& c : {Case{"damaged", flipped, "damaged"},
                          Case{"truncated", bytes.substr(0, bytes.size() - 1), "cut short"},
                          Case{"newer", newer, "format version 7, written by a newer program"}}) {
        SCOPED_TRACE(c.name);
        Write(File("bad.zrkx"), c.bytes);
        const Outcome refused = Run({"--store", target, "import", "--rename", "另一个", File("bad.zrkx")});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("import refused, nothing written"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_EQ(Run({"--store", target, "list"}).out, after);
        // Into no store yet: none is left behind.
        EXPECT_EQ(Run({"--store", File("none.db"), "import", File("bad.zrkx")}).status, 1);
        EXPECT_FALSE(fs::exists(File("none.db")));
    }
    const Outcome again = Run({"--store", target, "import", file});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("holds this model already"), std::string::npos) << again.err;
    const Outcome missing = Run({"--store", target, "import", File("missing.zrkx")});
    EXPECT_EQ(missing.status, 4);
    EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;
    const Outcome noFolder = Run({"--store", store, "export", "1", File("no/folder/x.zrkx")});
    EXPECT_EQ(noFolder.status, 4);
}

TEST_F(StoreCli, CopiesTwiceWithoutDoublesVerifiesAndBacksUp) {
    const std::string store = MakeStore("s.db");
    const std::string target = File("t.db");
    const Outcome copied = Run({"--store", store, "copy", "--to", target});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_TRUE(copied.err.empty()) << copied.err;
    EXPECT_NE(copied.out.find("copied model 1 \"甲\" as model 1 \"甲\": 3 revisions"), std::string::npos) << copied.out;
    EXPECT_NE(copied.out.find("copy: 2 copied, 0 skipped (copied before), 0 refused\n"), std::string::npos)
        << copied.out;
    const Outcome again = Run({"--store", store, "copy", "--to", target, "乙"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("skipped model 2 \"乙\": copied already as model 2 \"乙\""), std::string::npos)
        << again.out;
    EXPECT_EQ(Lines(Run({"--store", target, "list"}).out), 3u);

    const Outcome clean = Run({"--store", target, "verify"});
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, "verify: no fault in 2 models, 4 revisions, 0 images\n");
    EXPECT_TRUE(clean.err.empty()) << clean.err;

    const std::string backup = File("backup.db");
    const Outcome backedUp = Run({"--store", target, "backup", backup});
    ASSERT_EQ(backedUp.status, 0) << backedUp.err;
    EXPECT_NE(backedUp.out.find("backed up "), std::string::npos);
    EXPECT_EQ(Run({"--store", backup, "verify"}).out, clean.out);

    Sql(target, "UPDATE model_revision SET summary = 'edited' WHERE model_id = 1 AND rev = 2");
    const Outcome faults = Run({"--store", target, "verify"});
    EXPECT_EQ(faults.status, 1);
    EXPECT_NE(faults.out.find("model 1 \"甲\": revision 2: its record"), std::string::npos) << faults.out;
    EXPECT_NE(faults.out.find("verify: 1 fault in 2 models"), std::string::npos) << faults.out;
    // The backup made before keeps the history as it was.
    EXPECT_EQ(Run({"--store", backup, "verify"}).status, 0);
}

TEST_F(StoreCli, VerifyReportsAStoreFileTooDamagedToOpen) {
    const std::string store = MakeStore("s.db");
    // The first page's tree (the schema) overwritten: SQLite can read no table.
    std::string bytes = Read(store);
    ASSERT_GT(bytes.size(), 400u);
    for (size_t i = 100; i < 300; ++i)
        bytes[i] = '\xff';
    Write(store, bytes);
    const Outcome damaged = Run({"--store", store, "verify"});
    EXPECT_EQ(damaged.status, 1) << damaged.out << damaged.err;
    EXPECT_NE(damaged.out.find("store: "), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("the store cannot be opened, nothing more was checked"), std::string::npos)
        << damaged.out;
    // Other commands cannot open it at all.
    EXPECT_EQ(Run({"--store", store, "export", "1", File("x.zrkx")}).status, 3);
    EXPECT_FALSE(fs::exists(File("x.zrkx")));
}

TEST_F(StoreCli, CopiesAStationFileIntoTheServer) {
    std::string reason;
    CPgTestServer* server = SharedPgTestServer(reason);
    if (!server)
        ZRK_SKIP_WITHOUT_SERVER(reason);
    const std::string address = server->CreateDatabase("cli" + std::to_string(getpid()));
    ASSERT_FALSE(address.empty());
    const std::string store = MakeStore("s.db");
    const Outcome copied = Run({"--store", store, "copy", "--to", address});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_NE(copied.out.find("copy: 2 copied"), std::string::npos) << copied.out;
    EXPECT_EQ(copied.out.find(CPgTestServer::kPassword), std::string::npos);
    EXPECT_EQ(Run({"--store", address, "history", "甲"}).out, Run({"--store", store, "history", "甲"}).out);
    EXPECT_EQ(Run({"--store", address, "verify"}).status, 0);
    const Outcome backup = Run({"--store", address, "backup", File("server.db")});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_NE(backup.out.find("2 models"), std::string::npos) << backup.out;
    EXPECT_EQ(backup.out.find(CPgTestServer::kPassword), std::string::npos) << backup.out;
    EXPECT_EQ(Run({"--store", File("server.db"), "history", "甲"}).out, Run({"--store", store, "history", "甲"}).out);
}
