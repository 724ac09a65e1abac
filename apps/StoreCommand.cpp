#include "StoreCommand.h"

#include "datastruct/StoreTransfer.h"
#include "datastruct/TemplateStore.h"
#include "formats/CodePage.h"
#include "formats/DataFolder.h"
#include "formats/Utility.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

const char* const kCommands[] = {"list", "history", "export", "import", "copy", "verify", "backup"};

std::string U8(const std::wstring& text) {
    return WideToUtf8(text);
}

// One field of a tab-separated line: tabs and line breaks become spaces.
std::string Field(const std::wstring& text) {
    std::string s = U8(text);
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s.empty() ? "-" : s;
}

std::string Quote(const std::wstring& text) {
    return "\"" + U8(text) + "\"";
}

std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- the arguments ----

struct CArgs {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // --store, --to, --rename, --suffix
    bool help = false;
    bool version = false;
    bool utc = false;
};

int Usage(std::string& err, const std::string& why, const std::string& command = std::string()) {
    err += "zrk-store: " + why + "\n(zrk-store " + (command.empty() ? "" : command + " ") + "--help tells more)\n";
    return kStoreUsage;
}

bool ParseArgs(const std::vector<std::string>& args, CArgs& parsed, std::string& why) {
    const std::set<std::string> valued = {"--store", "--to", "--rename", "--suffix"};
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && valued.count(a)) {
            if (i + 1 >= args.size()) {
                why = a + " needs a value";
                return false;
            }
            if (parsed.values.count(a)) {
                why = a + " is given twice";
                return false;
            }
            parsed.values[a] = args[++i];
            if (parsed.values[a].empty()) {
                why = a + " needs a value that is not empty";
                return false;
            }
        } else if (options && (a == "--help" || a == "-h")) {
            parsed.help = true;
        } else if (options && a == "--version") {
            parsed.version = true;
        } else if (options && a == "--utc") {
            parsed.utc = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            why = "unknown option " + a;
            return false;
        } else if (parsed.command.empty()) {
            parsed.command = a;
        } else {
            parsed.positional.push_back(a);
        }
    }
    return true;
}

// ---- the stores ----

/// The store zrk-host would use: `config.ini`'s address, else the deployment's store when this user may write
/// there, else the user's own (an installed package), else the deployment's.
std::wstring DefaultStoreAddress() {
    if (std::wstring configured = GetConfiguredStoreAddress(); !configured.empty())
        return configured;
    const std::wstring deployment = GetExeFolder() + L"Home/Templates.db";
    if (IsWritableFolder(GetExeFolder() + L"Home", L"Templates.db"))
        return deployment;
    const std::wstring user = GetUserDataFolder();
    std::error_code ec;
    if (!user.empty() && fs::exists(fs::u8path(U8(user + L"Home/Templates.db")), ec))
        return user + L"Home/Templates.db";
    return deployment;
}

enum class OpenMode { Existing, MayCreate };

/// Opens the store at the address. A file must exist unless `mode` allows a new one (in an existing folder);
/// a file that is not an SQLite database is never touched. Returns the exit status (0: open); `created` tells
/// whether a new file was made.
int OpenStore(const std::wstring& address, OpenMode mode, CTemplateStore& store, bool& created, std::string& err,
              const char* role = "store", bool checkPages = true) {
    created = false;
    if (IsServerStoreAddress(address)) {
        if (!store.Open(address)) {
            err += std::string("zrk-store: the ") + role + " cannot be opened: " + U8(store.GetLastError()) + "\n";
            return kStoreUnreachable;
        }
        return kStoreOk;
    }
    std::error_code ec;
    const fs::path path = fs::u8path(U8(address));
    if (fs::is_directory(path, ec)) {
        err += std::string("zrk-store: the ") + role + " " + U8(address) + " is a folder, not a store file\n";
        return kStoreUnreachable;
    }
    const bool exists = fs::exists(path, ec);
    if (!exists) {
        if (mode == OpenMode::Existing) {
            err += std::string("zrk-store: no such template store: ") + U8(address) + "\n";
            return kStoreUnreachable;
        }
        const fs::path folder = fs::absolute(path, ec).parent_path();
        if (!fs::is_directory(folder, ec)) {
            err += std::string("zrk-store: the folder of the ") + role + " does not exist: " + folder.string() + "\n";
            return kStoreUnreachable;
        }
    } else {
        std::ifstream in(path, std::ios::binary);
        char header[16] = {};
        in.read(header, sizeof header);
        const bool empty = in.gcount() == 0;
        if (!empty && (in.gcount() != 16 || std::string(header, 16) != std::string("SQLite format 3\0", 16))) {
            err += std::string("zrk-store: ") + U8(address) + " is not a template store\n";
            return kStoreUnreachable;
        }
    }
    if (!store.Open(address, checkPages)) {
        err += std::string("zrk-store: the ") + role + " cannot be opened: " + U8(store.GetLastError()) + "\n";
        store.Close();
        if (!exists) {
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(fs::u8path(U8(address) + suffix), ec);
        }
        return kStoreUnreachable;
    }
    created = !exists;
    return kStoreOk;
}

/// Removes a store file this run made, when nothing was kept in it.
void RemoveCreatedStore(CTemplateStore& store, const std::wstring& address) {
    store.Close();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(fs::u8path(U8(address) + suffix), ec);
}

/// The model a command names: its identifier, else its name (one model only). Returns the exit status.
int ResolveModel(CTemplateStore& store, const std::string& wanted, int& id, std::string& err) {
    std::vector<CModelCatalogEntry> catalogue;
    if (!store.ListModels(catalogue)) {
        err += "zrk-store: the catalogue cannot be read: " + U8(store.GetLastError()) + "\n";
        return kStoreUnreachable;
    }
    const std::wstring text = Utf8ToWide(wanted);
    for (const CModelCatalogEntry& e : catalogue)
        if (std::to_wstring(e.m_nID) == text) {
            id = e.m_nID;
            return kStoreOk;
        }
    std::vector<int> named;
    for (const CModelCatalogEntry& e : catalogue)
        if (e.m_strName == text)
            named.push_back(e.m_nID);
    if (named.size() == 1) {
        id = named.front();
        return kStoreOk;
    }
    if (named.empty()) {
        err += "zrk-store: the store holds no model " + wanted + " (neither identifier nor name)\n";
        return kStoreRefused;
    }
    std::string ids;
    for (int n : named)
        ids += (ids.empty() ? "" : ", ") + std::to_string(n);
    err += "zrk-store: " + std::to_string(named.size()) + " models are named " + wanted + " (" + ids +
           "): give the identifier\n";
    return kStoreRefused;
}

int StatusOf(const CTransferResult& result) {
    switch (result.m_nStatus) {
    case TransferStatus::Done: return kStoreOk;
    case TransferStatus::Refused: return kStoreRefused;
    case TransferStatus::StoreFailed: return kStoreUnreachable;
    case TransferStatus::FileFailed: return kStoreFileError;
    case TransferStatus::Stopped: return kStoreRefused;
    }
    return kStoreRefused;
}

std::string Time(const std::wstring& utc, bool asUtc) {
    if (utc.empty())
        return "-";
    return asUtc ? U8(utc) + "Z" : U8(StoreTimeAsLocal(utc));
}

// ---- progress ----

class CProgress {
public:
    CProgress(const char* command, const StoreProgressLine& line) : m_command(command), m_line(line) {}
    ~CProgress() {
        if (m_line && m_bShown)
            m_line(std::string());
    }
    TransferProgress Function() {
        if (!m_line)
            return {};
        return [this](const CTransferProgress& p) {
            m_line(Format(p));
            m_bShown = true;
            return true;
        };
    }

private:
    std::string Format(const CTransferProgress& p) const {
        std::string line = m_command + ": ";
        const std::wstring stage = p.m_szStage;
        if (stage == L"file") {
            const double mb = 1024.0 * 1024.0;
            char text[96];
            std::snprintf(text, sizeof text, "%.1f of %.1f MB", p.m_nDone / mb, p.m_nTotal / mb);
            return line + "copying the store file, " + text;
        }
        const bool images = stage == L"images";
        line += std::string(images ? "image " : "model ") +
                std::to_string(std::min(p.m_nDone + 1, std::max<int64_t>(p.m_nTotal, 1))) + "/" +
                std::to_string(p.m_nTotal);
        if (!p.m_strItem.empty())
            line += " " + Quote(p.m_strItem);
        if (p.m_nRevisionTotal > 0)
            line += ", revision " + std::to_string(p.m_nRevisions) + "/" + std::to_string(p.m_nRevisionTotal);
        return line;
    }
    std::string m_command;
    const StoreProgressLine& m_line;
    bool m_bShown = false;
};

// ---- the commands ----

int List(const CArgs& a, CTemplateStore& store, std::string& out, std::string& err) {
    std::vector<CModelSummary> models;
    if (!store.ListModelSummaries(0, models)) {
        err += "zrk-store: the catalogue cannot be read: " + U8(store.GetLastError()) + "\n";
        return kStoreUnreachable;
    }
    out += "id\tname\ttitle\tsaved at\tsaved by\trevisions\n";
    for (const CModelSummary& m : models)
        out += std::to_string(m.m_nID) + "\t" + Field(m.m_strName) + "\t" + Field(m.m_strTitle) + "\t" +
               Time(m.m_strSavedAt, a.utc) + "\t" + Field(m.m_strSavedBy) + "\t" + std::to_string(m.m_nRevisions) +
               "\n";
    return kStoreOk;
}

int History(const CArgs& a, CTemplateStore& store, std::string& out, std::string& err) {
    int id = 0;
    if (const int code = ResolveModel(store, a.positional[0], id, err); code != kStoreOk)
        return code;
    // The records only: the bodies are never read to list them.
    std::vector<CModelRevision> revisions;
    if (!store.ListRevisions(id, revisions)) {
        if (store.GetLastFailure() == StoreFailure::ReadOnly) {
            out += "revision\tsaved at\tstation\tuser\trole\tsummary\n";
            return kStoreOk;  // a store without the table of revisions: no history
        }
        err += "zrk-store: the history cannot be read: " + U8(store.GetLastError()) + "\n";
        return kStoreUnreachable;
    }
    out.reserve(out.size() + revisions.size() * 80);
    out += "revision\tsaved at\tstation\tuser\trole\tsummary\n";
    for (const CModelRevision& r : revisions)
        out += std::to_string(r.m_nNumber) + "\t" + Time(r.m_strSavedAt, a.utc) + "\t" + Field(r.m_strStation) + "\t" +
               Field(r.m_strUser) + "\t" + Field(r.m_strRole) + "\t" + Field(r.m_strSummary) + "\n";
    return kStoreOk;
}

int Export(const CArgs& a, CTemplateStore& store, std::string& out, std::string& err, const StoreProgressLine& line) {
    int id = 0;
    if (const int code = ResolveModel(store, a.positional[0], id, err); code != kStoreOk)
        return code;
    const std::wstring file = Utf8ToWide(a.positional[1]);
    CTransferResult result;
    {
        CProgress progress("export", line);
        result = ExportModel(store, id, file, progress.Function());
    }
    if (!result.Ok()) {
        err += (result.m_nStatus == TransferStatus::Refused ? "zrk-store: export refused, nothing written: "
                                                            : "zrk-store: export failed, nothing written: ") +
               U8(result.m_strError) + "\n";
        return StatusOf(result);
    }
    const CTransferOutcome& m = result.m_models.front();
    out += "exported model " + std::to_string(m.m_nSourceID) + " " + Quote(m.m_strName) + " (" +
           Plural(m.m_nRevisions, "revision", "revisions") + ", " + Plural(m.m_nImages, "camera image", "camera images") +
           ") to " + a.positional[1] + " (" + std::to_string(result.m_nBytes) + " bytes)\n";
    return kStoreOk;
}

int Import(const CArgs& a, const std::wstring& address, std::string& out, std::string& err,
           const StoreProgressLine& line) {
    const std::wstring file = Utf8ToWide(a.positional[0]);
    CImportOptions options;
    if (a.values.count("--rename"))
        options.m_strRename = Utf8ToWide(a.values.at("--rename"));
    if (a.values.count("--suffix"))
        options.m_strSuffix = Utf8ToWide(a.values.at("--suffix"));
    CTemplateStore store;
    bool created = false;
    if (const int code = OpenStore(address, OpenMode::MayCreate, store, created, err); code != kStoreOk)
        return code;
    CTransferResult result;
    {
        CProgress progress("import", line);
        result = ImportFile(store, file, options, progress.Function());
    }
    if (!result.Ok()) {
        if (created)
            RemoveCreatedStore(store, address);
        err += (result.m_nStatus == TransferStatus::Refused ? "zrk-store: import refused, nothing written: "
                                                            : "zrk-store: import failed, nothing written: ") +
               U8(result.m_strError) + "\n";
        return StatusOf(result);
    }
    for (const CTransferOutcome& m : result.m_models)
        out += "imported model " + std::to_string(m.m_nSourceID) + " " + Quote(m.m_strName) + " as model " +
               std::to_string(m.m_nTargetID) + " " + Quote(m.m_strTargetName) + ": " +
               Plural(m.m_nRevisions, "revision", "revisions") + ", " +
               Plural(m.m_nImages, "camera image", "camera images") + " (" +
               Plural(m.m_nImagesWritten, "image", "images") + " new to the store)\n";
    return kStoreOk;
}

int Copy(const CArgs& a, CTemplateStore& source, const std::wstring& sourceAddress, std::string& out, std::string& err,
         const StoreProgressLine& line) {
    std::vector<int> ids;
    for (const std::string& wanted : a.positional) {
        int id = 0;
        if (const int code = ResolveModel(source, wanted, id, err); code != kStoreOk)
            return code;
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    const std::wstring targetAddress = Utf8ToWide(a.values.at("--to"));
    if (!IsServerStoreAddress(targetAddress) && !IsServerStoreAddress(sourceAddress)) {
        std::error_code ec;
        if (fs::equivalent(fs::u8path(U8(targetAddress)), fs::u8path(U8(sourceAddress)), ec) && !ec)
            return Usage(err, "--to names the store copied from", "copy");
    } else if (targetAddress == sourceAddress) {
        return Usage(err, "--to names the store copied from", "copy");
    }
    CTemplateStore target;
    bool created = false;
    if (const int code = OpenStore(targetAddress, OpenMode::MayCreate, target, created, err, "target store");
        code != kStoreOk)
        return code;
    CImportOptions options;
    if (a.values.count("--suffix"))
        options.m_strSuffix = Utf8ToWide(a.values.at("--suffix"));
    CTransferResult result;
    {
        CProgress progress("copy", line);
        result = CopyModels(source, target, ids, options, progress.Function());
    }
    int copied = 0, skipped = 0, refused = 0;
    for (const CTransferOutcome& m : result.m_models) {
        const std::string model = "model " + std::to_string(m.m_nSourceID) + " " + Quote(m.m_strName);
        switch (m.m_nKind) {
        case CTransferOutcome::Added:
            ++copied;
            out += "copied " + model + " as model " + std::to_string(m.m_nTargetID) + " " + Quote(m.m_strTargetName) +
                   ": " + Plural(m.m_nRevisions, "revision", "revisions") + ", " +
                   Plural(m.m_nImages, "camera image", "camera images") + " (" +
                   Plural(m.m_nImagesWritten, "image", "images") + " new to the target)\n";
            break;
        case CTransferOutcome::Skipped:
            ++skipped;
            out += "skipped " + model + ": " + U8(m.m_strText) + "\n";
            break;
        case CTransferOutcome::Refused:
            ++refused;
            out += "refused " + model + ": " + U8(m.m_strText) + "\n";
            err += "zrk-store: refused " + model + ": " + U8(m.m_strText) + "\n";
            break;
        }
    }
    if (created && copied == 0)
        RemoveCreatedStore(target, targetAddress);
    out += "copy: " + std::to_string(copied) + " copied, " + std::to_string(skipped) + " skipped (copied before), " +
           std::to_string(refused) + " refused\n";
    if (result.m_nStatus == TransferStatus::StoreFailed || result.m_nStatus == TransferStatus::FileFailed)
        err += "zrk-store: copy stopped: " + U8(result.m_strError) +
               "\n(the models copied so far are whole; run the copy again to finish it)\n";
    return StatusOf(result);
}

int Verify(CTemplateStore& store, std::string& out, std::string& err, const StoreProgressLine& line) {
    CVerifyReport report;
    {
        CProgress progress("verify", line);
        report = VerifyStore(store, progress.Function());
    }
    for (const std::wstring& fault : report.m_faults)
        out += U8(fault) + "\n";
    if (report.m_nStatus != TransferStatus::Done) {
        err += "zrk-store: verify could not finish: " + U8(report.m_strError) + "\n";
        return kStoreUnreachable;
    }
    out += "verify: " + (report.m_faults.empty() ? std::string("no fault") : Plural(static_cast<int64_t>(report.m_faults.size()), "fault", "faults")) +
           " in " + Plural(report.m_nModels, "model", "models") + ", " +
           Plural(report.m_nRevisions, "revision", "revisions") + ", " + Plural(report.m_nImages, "image", "images") + "\n";
    return report.m_faults.empty() ? kStoreOk : kStoreRefused;
}

int Backup(const CArgs& a, CTemplateStore& store, std::string& out, std::string& err, const StoreProgressLine& line) {
    const std::wstring file = Utf8ToWide(a.positional[0]);
    CTransferResult result;
    {
        CProgress progress("backup", line);
        result = BackupStore(store, file, progress.Function());
    }
    if (!result.Ok()) {
        err += "zrk-store: backup failed, nothing written: " + U8(result.m_strError) + "\n";
        return StatusOf(result);
    }
    out += "backed up " + U8(store.GetShownAddress()) + " to " + a.positional[0] + " (" +
           (store.IsOnServer() ? Plural(static_cast<int64_t>(result.m_models.size()), "model", "models") + ", " : "") +
           std::to_string(result.m_nBytes) + " bytes)\n";
    return kStoreOk;
}

} // namespace

std::string StoreUsage(const std::string& command) {
    const std::string head = "usage: zrk-store [--store ADDRESS] ";
    if (command == "list")
        return head + "list [--utc]\n"
               "The models of the store: identifier, name, title, when and by which station each was last saved, and\n"
               "how many revisions the store keeps of it; tab-separated, one model a line. Times are local (--utc:\n"
               "UTC, marked Z).\n";
    if (command == "history")
        return head + "history [--utc] MODEL\n"
               "The revisions of a model (MODEL: its identifier or name), oldest first: number, time, station,\n"
               "operating-system user, database role (on a server) and summary; tab-separated. Only the records are\n"
               "read, never the revisions' bytes.\n";
    if (command == "export")
        return head + "export MODEL FILE\n"
               "Writes the model (its identifier or name) to FILE: its saved data, the camera images it maps, and\n"
               "every revision with its record, in zrk-store's export format (a mark, the format version, lengths\n"
               "and a SHA-256 over the content). The model is read in one snapshot while stations go on working and\n"
               "is checked first (data checksum, image hashes, the chain of revisions): a damaged model is refused.\n"
               "FILE is written whole or not at all (a temporary file renamed into place).\n";
    if (command == "import")
        return head + "import [--rename NEWNAME | --suffix TEXT] FILE\n"
               "Adds the model of an export file to the store (a new store file is made when ADDRESS names none\n"
               "yet), in one transaction: its identifier where the store has it free (else the next free one), its\n"
               "images, and its history re-linked to the identifier it gets, every revision's bytes as they were.\n"
               "A damaged, truncated or newer-version file, or a model whose history does not check, is refused\n"
               "and nothing is written.\n"
               "  --rename NEWNAME  the name the model gets; without it a model whose name the store holds already\n"
               "                    is refused, and so is a model imported before\n"
               "  --suffix TEXT     a name the store holds already gets TEXT appended\n";
    if (command == "copy")
        return head + "copy --to ADDRESS [--suffix TEXT] [MODEL...]\n"
               "Copies every model of the store (or the models named, by identifier or name) with their images and\n"
               "history into the store at --to ADDRESS (an SQLite file, made when missing, or a postgresql://\n"
               "address), each model in a transaction of its own: identifiers taken there are replaced by free\n"
               "ones, histories re-linked. A model copied before (recognised by its origin: this store, its\n"
               "identifier and its newest revision) is skipped and reported, so a copy cut off half-way finishes\n"
               "when it is run again, without doubles. A model whose name the target holds already is refused\n"
               "(the others go on; exit status 1) unless --suffix TEXT is given, which is then appended to it.\n";
    if (command == "verify")
        return head + "verify\n"
               "Checks the store: the database itself (SQLite: PRAGMA integrity_check; a server: the store's mark,\n"
               "its tables and the pages the server found damaged), rows that refer to nothing, every model's data\n"
               "against its checksum, every chain of revisions, and every stored image against its hash. Prints\n"
               "each fault on a line; exit status 1 when there is any.\n";
    if (command == "backup")
        return head + "backup FILE\n"
               "A consistent copy of the whole store in the SQLite store file FILE, made while stations go on\n"
               "working and written whole or not at all. From an SQLite store: the file itself (VACUUM INTO).\n"
               "From a server: every model with its data, images and history as stored, the system parameters and\n"
               "the origins, read in one snapshot (drafts are left out). zrk-store --store FILE verify checks the\n"
               "backup; zrk-store --store FILE copy --to ADDRESS brings its models back.\n";
    return "usage: zrk-store [--store ADDRESS] COMMAND [ARGUMENT...]\n"
           "       zrk-store --help | COMMAND --help | --version\n"
           "The administrator's commands on a template store. ADDRESS is an SQLite store file or a\n"
           "postgresql://USER:PASSWORD@HOST:PORT/DATABASE address, as zrk-host --store takes it; without it, the\n"
           "store zrk-host uses (config.ini's [Store] Address, else Home/Templates.db of the deployment, or of the\n"
           "user's data folder when the deployment cannot be written).\n"
           "  list                     the models, their last save and number of revisions\n"
           "  history MODEL            the revisions of a model (MODEL: identifier or name)\n"
           "  export MODEL FILE        the model with its images and whole history into one file\n"
           "  import FILE              a model exported before (--rename NEWNAME, --suffix TEXT)\n"
           "  copy --to ADDRESS [MODEL...]  models with images and history into another store\n"
           "  verify                   database, images, data checksums and revision chains\n"
           "  backup FILE              a consistent copy of the store while stations work\n"
           "A progress line is shown on standard error when it is a terminal (copy, backup, verify, export,\n"
           "import).\n"
           "Exit statuses: 0 done; 1 faults found (verify) or refused (a damaged, truncated or newer file, a name\n"
           "taken, a history that does not check, no such model); 2 wrong command, option or argument; 3 a store\n"
           "cannot be opened, reached, read or written; 4 the file named cannot be read or written.\n";
}

int RunStore(const std::vector<std::string>& args, std::string& out, std::string& err, const StoreProgressLine& line) {
    CArgs a;
    std::string why;
    if (!ParseArgs(args, a, why))
        return Usage(err, why);
    if (a.command == "help") {
        if (a.positional.size() > 1)
            return Usage(err, "help takes one command");
        const std::string which = a.positional.empty() ? std::string() : a.positional[0];
        if (!which.empty() && std::find(std::begin(kCommands), std::end(kCommands), which) == std::end(kCommands))
            return Usage(err, "unknown command " + which);
        out += StoreUsage(which);
        return kStoreOk;
    }
    const bool known = std::find(std::begin(kCommands), std::end(kCommands), a.command) != std::end(kCommands);
    if (a.help) {
        if (!a.command.empty() && !known)
            return Usage(err, "unknown command " + a.command);
        out += StoreUsage(a.command);
        return kStoreOk;
    }
    if (a.version) {
        out += std::string("zrk-store ") + ZRK_VERSION + "\n";
        return kStoreOk;
    }
    if (a.command.empty())
        return Usage(err, "no command given (list, history, export, import, copy, verify or backup)");
    if (!known)
        return Usage(err, "unknown command " + a.command + " (list, history, export, import, copy, verify or backup)");
    // Which options and how many arguments each command takes.
    const std::map<std::string, std::pair<std::set<std::string>, std::pair<size_t, size_t>>> shape = {
        {"list", {{}, {0, 0}}},
        {"history", {{}, {1, 1}}},
        {"export", {{}, {2, 2}}},
        {"import", {{"--rename", "--suffix"}, {1, 1}}},
        {"copy", {{"--to", "--suffix"}, {0, SIZE_MAX}}},
        {"verify", {{}, {0, 0}}},
        {"backup", {{}, {1, 1}}},
    };
    const auto& [allowed, count] = shape.at(a.command);
    for (const auto& [option, value] : a.values)
        if (option != "--store" && !allowed.count(option))
            return Usage(err, option + " does not go with " + a.command, a.command);
    if (a.utc && a.command != "list" && a.command != "history")
        return Usage(err, "--utc does not go with " + a.command, a.command);
    if (a.positional.size() < count.first || a.positional.size() > count.second) {
        if (count.second == 0)
            return Usage(err, a.command + " takes no argument", a.command);
        const std::string wanted = a.command == "export" ? "MODEL and FILE"
                                   : a.command == "history" ? "MODEL"
                                                            : "FILE";
        return Usage(err, a.command + " needs " + wanted, a.command);
    }
    if (a.command == "copy" && !a.values.count("--to"))
        return Usage(err, "copy needs --to ADDRESS (the store to copy into)", "copy");
    if (a.command == "import" && a.values.count("--rename") && a.values.count("--suffix"))
        return Usage(err, "--rename and --suffix do not go together", "import");
    for (const char* file : {"export", "backup"})
        if (a.command == file) {
            const std::string& path = a.positional.back();
            std::error_code ec;
            if (fs::is_directory(fs::u8path(path), ec))
                return Usage(err, path + " is a folder: give a file name", a.command);
            const fs::path folder = fs::absolute(fs::u8path(path), ec).parent_path();
            if (!fs::is_directory(folder, ec)) {
                err += "zrk-store: the folder of " + path + " does not exist\n";
                return kStoreFileError;
            }
        }

    const std::wstring address = a.values.count("--store") ? Utf8ToWide(a.values.at("--store")) : DefaultStoreAddress();
    if (a.command == "import")
        return Import(a, address, out, err, line);

    CTemplateStore store;
    bool created = false;
    // Listing reads the catalogue or one model's records: the quick check of every page of a large file would
    // cost more than that. Verify runs the whole integrity check itself, and reports what it finds rather than
    // failing to open.
    const bool noPageCheck = a.command == "list" || a.command == "history" || a.command == "verify";
    const int code = OpenStore(address, OpenMode::Existing, store, created, err, "store", !noPageCheck);
    if (code != kStoreOk) {
        // A store file too damaged to open is a finding of verify, not a failure to reach it.
        if (a.command == "verify" && !IsServerStoreAddress(address) && store.GetLastFailure() == StoreFailure::Damaged) {
            std::vector<std::wstring> faults;
            std::wstring error;
            if (!CheckSqliteFile(address, faults, error))
                faults.push_back(L"integrity_check cannot run: " + error);
            // A foreign or newer store checks whole: it cannot be opened, which is no fault of its pages.
            if (!faults.empty()) {
                err.clear();
                out += "store: " + U8(store.GetLastError()) + "\n";
                for (const std::wstring& fault : faults)
                    out += "store: " + U8(fault) + "\n";
                out += "verify: " + Plural(static_cast<int64_t>(faults.size()) + 1, "fault", "faults") +
                       "; the store cannot be opened, nothing more was checked\n";
                return kStoreRefused;
            }
        }
        return code;
    }
    if (a.command == "list")
        return List(a, store, out, err);
    if (a.command == "history")
        return History(a, store, out, err);
    if (a.command == "export")
        return Export(a, store, out, err, line);
    if (a.command == "copy")
        return Copy(a, store, address, out, err, line);
    if (a.command == "verify")
        return Verify(store, out, err, line);
    return Backup(a, store, out, err, line);
}
