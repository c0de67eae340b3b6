// https:// streams verify the server's certificate: a loopback TLS server
// (openssl s_server) with a certificate of its own making is refused. Were
// the certificate taken, the server's status page would be read and refused
// as no audio (BASS_ERROR_FILEFORM), so the code tells the two apart.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>

#include "tests/net/processes.h"
#include "tests/net/radio_support.h"

namespace dravius::test {
namespace {

bool accepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

TEST_F(RadioTest, HttpsRefusesACertificateNobodyVouchesFor) {
    char tmpl[] = "/tmp/dravius-tls-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, log = dir + "/openssl.log";
    pid_t make = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"},
                       log);
    ASSERT_GT(make, 0);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir + "/cert.pem"); }));
    stopProcess(make, 0);  // reaps it; signal 0 sends nothing
    pid_t server = -1;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && server < 0; ++attempt) {
        port = freePort();
        server = spawn({"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port),
                        "-cert", dir + "/cert.pem", "-key", dir + "/key.pem"},
                       log);
        if (server > 0 && !eventually([&] { return accepts(port); }, std::chrono::seconds(10))) stopProcess(server);
    }
    ASSERT_GT(server, 0) << "openssl s_server did not come up";
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    // The refusal comes with the handshake: time enough for it on a busy machine.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000);
    EXPECT_EQ(BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NETWORK);
    stopProcess(server);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dravius::test
