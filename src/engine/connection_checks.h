#pragma once
#include <optional>
#include <string>

#include "settings/settings.h"

namespace kestrava {

// Why the connection settings must not be used, before anything is sent or any text is built from
// the server field; nullopt when they may. Covers a user name or password in the server field and
// active FTP over TLS (which the libcurl of our platform cannot do: it leaves an empty file).
std::optional<std::string> ConnectionRefusal(const Settings& settings);

}  // namespace kestrava
