/*
 * Builds one line of output that names the certificate files IsReadable refuses and gives a
 * command to make a test set. MissingCertificatesLine joins the names MissingCertificateFiles
 * gathers and puts the folder in twice, once as it is and once as ShellWord makes it for pasting.
 */
#include "host/server/certificate_files.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "host/server/tls_contexts.h"

namespace {

// The folder as a shell takes it, so that the advice can be pasted.
std::string ShellWord(const std::string& text) {
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-+:@%=,";
    if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, the quote
        // escaped and the quoting opened again: a'b becomes 'a'\''b'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The names of the certificate files of config's folder that cannot be read.
std::vector<std::string> MissingCertificateFiles(const ServerConfig& config) {
    std::vector<std::string> missing;
    for (const std::string& path : {config.LocalCertificate(), config.LocalPrivateKey(),
                                    config.AnyAddressPem(), config.ClientCa()}) {
        if (!IsReadable(path)) {
            // Only the file name is kept, as the line gives the folder itself.
            missing.push_back(std::filesystem::path(path).filename().string());
        }
    }
    return missing;
}

}  // namespace

std::string MissingCertificatesLine(const ServerConfig& config) {
    const std::vector<std::string> missing = MissingCertificateFiles(config);
    if (missing.empty()) {
        return "";
    }
    std::string names;
    for (const std::string& name : missing) {
        names += (names.empty() ? "" : ", ") + name;
    }
    const std::string& folder = config.certificate_folder;
    return "lumoplayer: no WebSocket service: the certificate folder " + folder + " lacks " +
           names + " (scripts/make-test-certs " + ShellWord(folder) +
           " in the source tree makes a test set; LUMOPLAYER_CERTIFICATE_FOLDER names another "
           "folder)";
}
