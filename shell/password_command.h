// `tarnbrook password`: sets or removes the share password. Only a salted
// hash is kept, in fileshare.ini; the password itself is never written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/server_settings.h"

namespace tarnbrook {

struct PasswordArguments {
    std::optional<std::string> home;
};

// The options after "password"; nothing (and the problem in *error) when they
// cannot be read. --help and --version are answered before, by the caller.
std::optional<PasswordArguments> ParsePasswordArguments(const std::vector<std::string>& args,
                                                        std::string* error);

enum class PasswordChange {
    Set,      // a new password's hash replaced what was there
    Removed,  // an empty password: the share is open again
    NothingToRemove,
    Failed,  // hashing or writing fileshare.ini failed; nothing changed
};

// The one place a password becomes the settings' hash: set for a non-empty
// password, removed for an empty one. The command and the window both use it.
PasswordChange ChangeSharePassword(ServerSettings& settings, std::string_view password);

// The one line that says what happened.
std::string PasswordChangeLine(PasswordChange change);

// The password in one line of input: up to its LF, a CR before it dropped.
std::string PasswordFromLine(std::string_view line);

// Loads fileshare.ini of the program folder, changes the password, writes
// the file atomically.
PasswordChange StoreSharePassword(const std::string& programFolder, std::string_view siteAddress,
                                  std::string_view password);

// Reads one line from standard input (without echo on a terminal), stores
// it and prints one line; returns the process exit code.
int RunPassword(const PasswordArguments& args);

}  // namespace tarnbrook
