// The per-user key store: text values under a key path, as the host keeps
// the plug-ins folder for installers to find. One file,
// $XDG_CONFIG_HOME/tarnbrook/registry (default ~/.config), of "[key path]"
// sections and name=value lines.
#pragma once

#include <string>
#include <string_view>

namespace tarnbrook {

inline constexpr std::string_view kProductKey = "Software\\Corvanta Software\\Tarnbrook";

// The store's text with the value set (section and line added when missing).
// CR, LF and "%" in the value are written %0D, %0A and %25 so a value is one line.
std::string SetKeyStoreValue(std::string_view storeText, std::string_view keyPath,
                             std::string_view name, std::string_view value);

// The store file's path; "" when neither XDG_CONFIG_HOME nor HOME is set.
std::string KeyStorePath();

// Writes the value under the product's key; false when it could not be written.
bool SaveRegistryText(std::string_view name, std::string_view text);

}  // namespace tarnbrook
