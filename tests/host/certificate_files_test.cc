// Without its certificate files the program has no WebSocket service: the
// line it prints then names the folder it read, each file that folder lacks
// and the script that makes a test set, ready to paste.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/server/certificate_files.h"
#include "tests/control/base/control_test_env.h"

namespace host_test {
namespace {

// Checks the whole text of the missing-certificates line against folders filled in different ways.
// Each row gives a folder name, the files to create in it and the names the line should list. The
// single test body builds that folder under a temporary home, asks for the line and compares it
// exactly, so a change of wording or of file order fails every row but the complete one.
struct MissingCase {
    const char* name;
    std::vector<std::string> present;  // files written into the folder
    std::string folder;                // below the test's folder
    std::string lacks;                 // what the line names, empty: no line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MissingCase; failures then show the row's name.
void PrintTo(const MissingCase& c, std::ostream* out) {
    *out << c.name;
}

class MissingCertificates : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingCertificates, TheLineNamesTheFolderEachMissingFileAndTheScript) {
    const MissingCase& c = GetParam();
    control_test::TempHome home;
    ServerConfig config;
    config.certificate_folder = home.root() + "/" + c.folder;
    // An output stream creates no directories, so the folder must exist before the loop; with no
    // files it is still there, just empty.
    std::filesystem::create_directories(config.certificate_folder);
    for (const std::string& name : c.present) {
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the line is asked for.
        std::ofstream(config.certificate_folder + "/" + name) << "-----BEGIN\n";
    }
    const std::string line = MissingCertificatesLine(config);
    if (c.lacks.empty()) {
        EXPECT_EQ(line, "");
        return;
    }
    // Only the script's argument is quoted: "my certs" gives '<root>/my certs' there, while the
    // folder named earlier in the line stays bare.
    const std::string shown = c.folder.find(' ') == std::string::npos
                                  ? config.certificate_folder
                                  : "'" + config.certificate_folder + "'";
    EXPECT_EQ(line, "lumoplayer: no WebSocket service: the certificate folder " +
                        config.certificate_folder + " lacks " + c.lacks +
                        " (scripts/make-test-certs " + shown +
                        " in the source tree makes a test set; LUMOPLAYER_CERTIFICATE_FOLDER "
                        "names another folder)");
}

// The lambda turns each row's name into the test's suffix, so names must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Folders, MissingCertificates,
    testing::Values(MissingCase{"Empty",
                                {},
                                "external",
                                "test-certificate.crt, test-private.key, server.pem, root.pem"},
                    MissingCase{"OnlyTheLocalPair",
                                {"test-certificate.crt", "test-private.key"},
                                "external",
                                "server.pem, root.pem"},
                    MissingCase{"NoCa",
                                {"test-certificate.crt", "test-private.key", "server.pem"},
                                "external",
                                "root.pem"},
                    MissingCase{"QuotedForTheShell",
                                {"root.pem"},
                                "my certs",
                                "test-certificate.crt, test-private.key, server.pem"},
                    MissingCase{
                        "Complete",
                        {"test-certificate.crt", "test-private.key", "server.pem", "root.pem"},
                        "external",
                        ""}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host_test
