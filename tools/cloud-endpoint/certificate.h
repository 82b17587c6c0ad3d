#pragma once
// A fresh self-signed server certificate for the loopback endpoint.

#include <filesystem>
#include <string>

namespace cloudendpoint {

// Writes cert.pem and key.pem (mode 0600) into the folder and hands back
// their texts. With an empty name the certificate is for "localhost" and
// 127.0.0.1, else for that name only. False with a reason on failure.
bool writeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& name, std::string* certPem,
                                std::string* keyPem, std::string* error);

}  // namespace cloudendpoint
