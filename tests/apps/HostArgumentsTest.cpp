// zrk-host started with a password in its store address: while it connects, the process list (its
// /proc/PID/cmdline, what `ps` shows every user) carries no password.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A server that takes connections and never answers: libpq waits for it until its timeout.
struct CSilentServer {
    int fd = -1;
    int port = 0;
    CSilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 4) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
            port = ntohs(addr.sin_port);
    }
    ~CSilentServer() {
        if (fd >= 0)
            close(fd);
    }
};

std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(HostArguments, ThePasswordOfAStoreAddressLeavesTheProcessList) {
    CSilentServer server;
    ASSERT_NE(server.port, 0);
    const std::string address = "postgresql://zrk:very-secret-pw@127.0.0.1:" + std::to_string(server.port) +
                                "/zrk_templates?connect_timeout=30";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char* host = ZRK_DEPLOY_DIR "zrk-host";
        execl(host, host, "--store", address.c_str(), "--screenshot", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The program hides the password right after reading its options, then waits for the silent server.
    std::string shown;
    for (int look = 0; look < 500; ++look) {
        shown = CommandLine(child);
        if (shown.find("--store") != std::string::npos && shown.find("very-secret-pw") == std::string::npos)
            break;
        usleep(10 * 1000);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(shown.find("very-secret-pw"), std::string::npos) << shown;
    EXPECT_NE(shown.find("zrk:**************@127.0.0.1"), std::string::npos) << shown;
}
